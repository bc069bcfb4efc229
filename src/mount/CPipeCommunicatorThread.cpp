#include "mount/CPipeCommunicatorThread.h"

#include <poll.h>

#include <chrono>

#include "platform/kernel/Clock.h"
#include "platform/kernel/DebugTrace.h"

CPipeCommunicatorThread::~CPipeCommunicatorThread() {
    // The worker must be gone before the pipe it uses.
    PostCommand(ThreadATL::kCommandStop);
    Join();
}

void CPipeCommunicatorThread::RunPipeLoop() {
    platform::Clock& clock = platform::ProgramClock();
    const std::uint32_t watchMs = WatchIntervalMs();
    auto nextWatch = clock.After(std::chrono::milliseconds(watchMs));
    for (;;) {
        const bool watching = watchMs > 0 && m_pipe;
        pollfd fds[2] = {{CommandEventFd(), POLLIN, 0}, {PipeFd(), POLLIN, 0}};
        const auto until = watching ? nextWatch : platform::Clock::kNever;
        if (platform::TracedFailure("mount", clock.PollUntil(fds, m_pipe ? 2 : 1, until))) break;
        if (watching && clock.Now() >= nextWatch) {
            OnWatch();
            nextWatch = clock.After(std::chrono::milliseconds(watchMs));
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
