#pragma once
// The client's notification pipe: the service connects, writes one
// notification and reads the reply. The thread makes the client follow the
// mount the service designates and posts each status to the registered windows.
//
// Thread rule: constructed and stopped by the client's owner thread; the
// message handler runs on the worker. Lock rule: none of its own; the client's
// SetDeviceUsed and window slots lock themselves.
#include <string>

#include "mount/CPipeCommunicatorThread.h"
#include "support/CBuffer.h"

class CSwivelrigSvcSvrClient;

// Status texts of notifications and the codes posted for them.
struct SwivelrigStatusCode {
    const char* status;
    int code;
};
inline constexpr SwivelrigStatusCode kSwivelrigStatusCodes[] = {
    {"arrived", 0}, {"initializing", 1}, {"initialized", 2}, {"failed", 3}, {"resetting", 4}, {"removed", 5},
};

class CSwivelrigClientThread : public CPipeCommunicatorThread {
public:
    CSwivelrigClientThread(const std::string& pipeName, CSwivelrigSvcSvrClient& client);
    ~CSwivelrigClientThread() override;

    void MessageHandler(CBuffer& buffer) override;

    // -1 for an unknown status.
    static int StatusCode(const std::string& status);

protected:
    void ThreadHandler() override;
    void OnPipeCreateFailed(int error) override;
    // The worker also watches for a stopped or restarted service.
    std::uint32_t WatchIntervalMs() const override;
    void OnWatch() override;

private:
    CSwivelrigSvcSvrClient& m_client;
};
