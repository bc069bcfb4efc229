#include "platform/ui/QtMessagePump.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include "platform/message/ThreadQueue.h"

namespace platform {

QtMessagePump::QtMessagePump()
    : m_queue(ThreadQueue::Current()), m_context(std::make_unique<QObject>()),
      m_timer(std::make_unique<QTimer>()) {
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer.get(), &QTimer::timeout, m_context.get(), [this] { Pump(); });
    // Runs under the message layer's lock on any thread: only schedules.
    m_queue.SetWakeHook([this] {
        if (!m_scheduled.exchange(true))
            QMetaObject::invokeMethod(m_context.get(), [this] { Pump(); }, Qt::QueuedConnection);
    });
    // Whatever arrived before the pump existed.
    if (!m_scheduled.exchange(true))
        QMetaObject::invokeMethod(m_context.get(), [this] { Pump(); }, Qt::QueuedConnection);
}

QtMessagePump::~QtMessagePump() {
    m_queue.SetWakeHook({});  // no call is scheduled after this returns
    m_timer.reset();
    m_context.reset();  // drops queued calls not yet delivered
}

void QtMessagePump::Pump() {
    m_scheduled = false;  // a wake from now on schedules another call
    const int nextMs = m_queue.ProcessPending();
    int code = 0;
    if (m_queue.QuitRequested(&code)) QCoreApplication::exit(code);
    if (nextMs >= 0)
        m_timer->start(nextMs);
    else
        m_timer->stop();
}

}  // namespace platform
