#pragma once
// The Dashboard as far as the feed has one: a window on a message-loop thread
// of its own that the web server's control API talks to. It answers the image
// request with a grab of the graph's current output frame, applies the remote
// zoom and pan to the feed's digital zoom, and reports in one line each what
// the full Dashboard would do with the commands nothing is wired to yet
// (focus, recording).
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/kernel/Event.h"
#include "platform/message/Window.h"
#include "remote/RemoteStatus.h"

class dshow;

// The digital zoom and pan that the frame callback reads on the streaming thread.
// Thread rule: written by the Dashboard thread, read by the streaming thread.
// Lock rule: none; each value is an atomic of its own, and a frame that sees a
// new zoom with an old pan only draws one frame from the old centre.
struct FeedView {
    std::atomic<float> zoom{1.0f};
    std::atomic<int> panX{0}, panY{0};
};

// Thread rule: constructed and destroyed on the main thread; the window lives
// on the Dashboard thread, where the graph's grab is called.
// Lock rule: none of its own; the status store locks itself, and the grab is
// ordered by the graph's frame event.
class FeedDashboard {
public:
    using Say = std::function<void(const std::string&)>;

    // `graph` must outlive the Dashboard; `say` prints one line, from the Dashboard thread.
    FeedDashboard(dshow& graph, FeedView& view, Say say);
    ~FeedDashboard();
    FeedDashboard(const FeedDashboard&) = delete;
    FeedDashboard& operator=(const FeedDashboard&) = delete;

private:
    platform::LRESULT Proc(platform::UINT message, platform::WPARAM first, platform::LPARAM second);
    platform::LRESULT AnswerImage(unsigned char* buffer);
    void Button(platform::WPARAM kind, platform::LPARAM id);
    void PanTilt(platform::WPARAM mode, platform::LPARAM direction);
    void SetZoom(float zoom);

    dshow& m_graph;
    FeedView& m_view;
    Say m_say;
    remote::RemoteStatus m_status;  // Dashboard thread only
    platform::Event m_ready{platform::Event::ResetMode::Manual};
    platform::HWND m_hwnd = nullptr;
    std::thread m_thread;
};
