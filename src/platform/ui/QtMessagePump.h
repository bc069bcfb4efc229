#pragma once
// Serves the GUI thread's message queue from Qt's event loop.
//
// The queue's wake hook (called from any thread when a post, a send or a timer
// change arrives) queues one call onto the GUI thread; that call handles what
// is ready (ThreadQueue::ProcessPending) and arms a single-shot QTimer for the
// next window timer. When WM_QUIT is taken, QCoreApplication::exit ends the Qt
// loop with the quit code.
//
// Thread rule: create, use and destroy it on the GUI thread, after the
// QApplication exists and before it goes. One pump per thread.
#include <atomic>
#include <memory>

class QObject;
class QTimer;

namespace platform {

class ThreadQueue;

class QtMessagePump {
public:
    QtMessagePump();
    ~QtMessagePump();
    QtMessagePump(const QtMessagePump&) = delete;
    QtMessagePump& operator=(const QtMessagePump&) = delete;

    // Handles what is ready now; the pump calls it by itself when woken.
    void Pump();

private:
    ThreadQueue& m_queue;
    std::unique_ptr<QObject> m_context;  // receives the queued calls; lives on the GUI thread
    std::unique_ptr<QTimer> m_timer;     // single shot, for the next window timer
    std::atomic<bool> m_scheduled{false};  // a queued call is on its way
};

}  // namespace platform
