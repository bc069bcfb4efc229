#include "mount/CPipeCommunicatorThread.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "platform/kernel/DebugTrace.h"
#include "platform/sys/Sys.h"

CPipeCommunicatorThread::~CPipeCommunicatorThread() {
    // The worker must be gone before the pipe it uses.
    PostCommand(ThreadATL::kCommandStop);
    Join();
}

void CPipeCommunicatorThread::RunPipeLoop() {
    using Clock = std::chrono::steady_clock;
    const std::uint32_t watchMs = WatchIntervalMs();
    auto nextWatch = Clock::now() + std::chrono::milliseconds(watchMs);
    for (;;) {
        const bool watching = watchMs > 0 && m_pipe;
        int timeout = -1;
        if (watching) {
            // Rounded up: a wait cut to the millisecond below ends early, and
            // the loop would spin through zero-length polls until the watch is due.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextWatch - Clock::now()).count();
            timeout = static_cast<int>(std::max<decltype(left)>(left, 0));
        }
        pollfd fds[2] = {{CommandEventFd(), POLLIN, 0}, {PipeFd(), POLLIN, 0}};
        if (platform::TracedFailure("mount", platform::sys::Poll(fds, m_pipe ? 2 : 1, timeout))) break;
        if (watching && Clock::now() >= nextWatch) {
            OnWatch();
            nextWatch = Clock::now() + std::chrono::milliseconds(watchMs);
        }
        // Queued commands go first, so a connection is served with an empty
        // queue and only a new command (a stop) cuts its waits short.
        int command = 0;
        if (!TakeCommand(&command)) {
            if (!m_pipe || !(fds[1].revents & POLLIN)) continue;
            command = ThreadATL::kCommandPipeSignalled;
        }
        switch (command) {
        case ThreadATL::kCommandCreate:
            if (CreatePipe(m_pipeName)) {
                PostCommand(ThreadATL::kCommandRun);
            } else {
                OnPipeCreateFailed(LastError());
                PostCommand(ThreadATL::kCommandStop);
            }
            break;
        case ThreadATL::kCommandRun:
            if (GetState() != ThreadATL::kThreadPaused) SetState(ThreadATL::kThreadRunning);
            break;
        case ThreadATL::kCommandPipeSignalled: ServeConnection(CommandEventFd()); break;
        default: break;
        }
        if (command == ThreadATL::kCommandStop) break;
    }
    ClosePipe();
}
