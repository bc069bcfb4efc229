#pragma once
// One command channel to the mount service: the mapped view with its "Exec"
// and "Done" events and "Free" mutex, opened by name (the service creates
// them), and the exchange of one request for one reply on it.
//
// Error model: Open and Transact return true/false; a failed Transact leaves
// the reply untouched and errno-style detail in LastError.
// Thread rule: Transact may run on several threads at once (the "Free" mutex
// orders them); Open and Close need the caller to keep exchanges out (the
// client's channel lock).
// Lock rule: none of its own; the "Free" mutex across threads and processes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "mount/SwivelrigProtocol.h"
#include "platform/ipc/SharedEvent.h"
#include "platform/ipc/SharedMemory.h"
#include "platform/ipc/SharedMutex.h"
#include "support/CBuffer.h"

namespace swivelrig {

class ServiceChannel {
public:
    ServiceChannel() = default;
    ~ServiceChannel() { Close(); }
    ServiceChannel(const ServiceChannel&) = delete;
    ServiceChannel& operator=(const ServiceChannel&) = delete;

    bool Open(const std::string& channelName);
    void Close();
    bool IsOpen() const { return m_open; }

    // One exchange: the request text (without its terminator) in, the reply
    // text out. Fails at once when closed, at `freeBy` on the program clock
    // without the "Free" mutex (the end of the caller's 1000 ms) or after
    // 1000 ms without "Done".
    bool Transact(const CBuffer& request, CBuffer& reply, platform::Clock::TimePoint freeBy);
    bool Transact(const CBuffer& request, CBuffer& reply) {
        return Transact(request, reply, platform::ProgramClock().After(std::chrono::milliseconds(kTransactTimeoutMs)));
    }

    int LastError() const { return m_lastError; }

private:
    std::unique_ptr<platform::SharedMemory> m_view;
    std::unique_ptr<platform::SharedEvent> m_done;
    std::unique_ptr<platform::SharedEvent> m_exec;
    std::unique_ptr<platform::SharedMutex> m_free;
    bool m_open = false;
    int m_lastError = 0;
};

}  // namespace swivelrig
