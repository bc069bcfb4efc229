#pragma once
// The service's end of one command channel: it creates the four objects,
// and a worker answers each request that "Exec" announces and signals "Done".
// Destroying it stops the worker and removes the four names.
//
// Thread rule: create and destroy on the main thread; the worker calls the
// handler. Lock rule: the faults are atomics; m_holdLock guards the holder thread.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/ipc/SharedEvent.h"
#include "platform/ipc/SharedMemory.h"
#include "platform/ipc/SharedMutex.h"

namespace swivelrig {

// How often an idle worker looks at its stop flag (it is also woken at once).
inline constexpr std::uint32_t kWorkerWaitMs = 1000;

class HostChannel {
public:
    // request text and its length field -> reply text
    using Handler = std::function<std::string(const std::string& request, std::uint32_t length)>;

    static std::unique_ptr<HostChannel> Create(const std::string& channelName, Handler handler, int* error);
    ~HostChannel();

    // Faults: answer without signalling "Done".
    std::atomic<bool> withholdDone{false};
    // A thread takes the "Free" mutex and ends without releasing it.
    bool AbandonMutex();
    // A thread takes the "Free" mutex and keeps it until ReleaseHeldMutex (or
    // the process dies). True once it holds it.
    bool HoldMutex();
    void ReleaseHeldMutex();

private:
    HostChannel(std::string name, Handler handler) : m_name(std::move(name)), m_handler(std::move(handler)) {}
    void Serve();

    std::string m_name;
    Handler m_handler;
    std::unique_ptr<platform::SharedEvent> m_exec, m_done;
    std::unique_ptr<platform::SharedMutex> m_free;
    std::unique_ptr<platform::SharedMemory> m_view;
    std::atomic<bool> m_stop{false};
    std::thread m_worker;
    std::mutex m_holdLock;
    std::condition_variable m_holdChanged;
    bool m_holdRelease = false;  // m_holdLock
    std::thread m_holder;        // m_holdLock
};

}  // namespace swivelrig
