#pragma once
// A notification pipe served by a worker thread with a command queue: the
// loop waits for either a command or a connection and handles them in turn.
//
// Thread rule: Start/PostCommand from any thread; the pipe only on the worker.
// Lock rule: the queue is CThread's; the pipe needs none.
#include <cstdint>
#include <string>

#include "mount/CPipeCommunicator.h"
#include "mount/CThread.h"

class CPipeCommunicatorThread : public CPipeCommunicator, public ThreadATL::CThread {
public:
    explicit CPipeCommunicatorThread(std::string pipeName) : m_pipeName(std::move(pipeName)) {}
    ~CPipeCommunicatorThread() override;

    const std::string& PipeName() const { return m_pipeName; }

protected:
    // The loop of the worker; returns after command 7.
    void RunPipeLoop();
    // Called when the pipe cannot be created (command 2).
    virtual void OnPipeCreateFailed(int error) = 0;
    // While the pipe listens, OnWatch runs on the worker about every
    // WatchIntervalMs (0: never), between connections and commands.
    virtual std::uint32_t WatchIntervalMs() const { return 0; }
    virtual void OnWatch() {}

private:
    std::string m_pipeName;
};
