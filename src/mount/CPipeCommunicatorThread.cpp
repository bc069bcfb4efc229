#include "mount/CPipeCommunicatorThread.h"

#include <poll.h>

#include "platform/ipc/SysCalls.h"

CPipeCommunicatorThread::~CPipeCommunicatorThread() {
    // The worker must be gone before the pipe it uses.
    PostCommand(ThreadATL::kCommandStop);
    Join();
}

void CPipeCommunicatorThread::RunPipeLoop() {
    for (;;) {
        pollfd fds[2] = {{CommandEventFd(), POLLIN, 0}, {PipeFd(), POLLIN, 0}};
        const int ready = platform::sys::Poll(fds, m_pipe ? 2 : 1, -1);
        if (ready < 0) break;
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
