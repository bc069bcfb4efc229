#pragma once
// The mount client: talks to the mount service through the shared service
// channel and the used mount's device channel, and keeps the notification
// pipe thread that follows the service's notifications.
//
// A service that stops or restarts under a connected client: the
// notification thread sees it in the service's published state; the client
// then closes both channels, so every exchange fails at once while the
// service is away, and tells its windows that the mount in use is resetting,
// so that nobody steers a mount that cannot hear; when a new service runs it
// opens the new channels and registers its pipe and its mount again, as at its
// start, and the new service's notifications make the mount ready again.
//
// Thread rule: any thread may call any operation; Connect and the destructor
// from the owner thread while no other thread calls in; WatchService on the
// notification thread.
// Lock rule: m_serviceLock around each service-channel exchange and its open
// and close; m_deviceLock around each device-channel exchange and around
// SetDeviceUsed; m_slotLock around the window slots; m_watchLock around what
// a reconnection needs; never two at once. An exchange waits for its channel
// lock and the "Free" mutex within one kTransactTimeoutMs.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mount/CSwivelrig.h"
#include "mount/CSwivelrigClientThread.h"
#include "mount/ClientTimings.h"
#include "mount/ServiceChannel.h"
#include "mount/SwivelrigProtocol.h"
#include "platform/service/ServiceState.h"
#include "support/CBuffer.h"

class CSwivelrigSvcSvrClient : public CSwivelrig {
public:
    explicit CSwivelrigSvcSvrClient(swivelrig::ClientTimings timings = {});
    ~CSwivelrigSvcSvrClient() override;

    bool Connect(const char* clientName, int flag) override;
    bool BeginDeviceList() override;
    bool RestartDeviceList() override;
    int GetNextDevice(char* version = nullptr, std::size_t versionSize = 0) override;
    bool use_device(int handle, bool registerClient) override;
    bool MoveTo(float x, float y) override;
    bool MoveBy(float dx, float dy) override;
    bool SendCommand(const char* text) override;
    bool GetPosition(float& x, float& y) override;
    bool GetStatus(char* buffer) override;
    void ReservedA(int value) override;
    void ReservedB(int value) override;
    bool ReservedC() override;
    void Release() override;
    int GetUsedHandle() override;
    bool GetDeviceDescription(int handle, char* buffer) override;
    int GetDeviceCount() override;
    bool RegisterWindow(platform::HWND window, platform::UINT message, int slot) override;
    void SetUseDeviceChannel(bool use) override;

    // The exchange behind the slots on the service channel, reply included
    // (the made-up no-communication text when it failed): for diagnostics.
    bool ServiceRequest(const std::string& command, const std::string& param, CBuffer& reply) {
        return Request(Channel::Service, command, param, reply);
    }

    // Called by use_device and by the notification thread.
    bool SetDeviceUsed(int handle, bool arrival);
    // The window and message of a slot; false for a slot out of range.
    bool GetWindowSlot(int slot, platform::HWND* window, platform::UINT* message);
    // Posts (status code, handle) to every window of the slots.
    void NotifyWindows(int code, int handle);

    const std::string& ClientName() const { return m_clientName; }
    // Why the last Connect failed, in words for the user; empty after one that worked.
    const std::string& ConnectProblem() const { return m_connectProblem; }
    // "%s,%u,%u" of the client name, this process and the calling thread.
    std::string RegistrationText() const;
    bool HasNotificationThread() const { return m_thread != nullptr; }
    bool IsDeviceChannelOpen();
    // The pipe the notification thread serves (empty without a thread).
    std::string NotificationPipe() const;

    // Notices a service that stopped or was replaced since Connect and
    // follows it (see above). The notification thread calls it.
    void WatchService();

private:
    enum class Channel { Service, Device };

    // One command: param completed with the device handle when the device
    // channel is not used, the request text built, the exchange made. On a
    // failed exchange the reply is the made-up no-communication text.
    bool Request(Channel channel, const std::string& command, const std::string& param, CBuffer& reply);
    Channel MoveChannel() const;
    void StopThread();
    bool WaitForRunningService();
    // Closes both channels: exchanges fail at once until the service is back.
    void ForgetService();
    // After an exchange that timed out: is the service it was meant for gone?
    void CheckServiceAfterTimeout();
    bool Reconnect(const platform::ServiceInstance& service);

    const swivelrig::ClientTimings m_timings;
    std::atomic<int> m_enumerationIndex{-1};
    std::atomic<int> m_usedHandle{swivelrig::kNoHandle};
    std::atomic<bool> m_useDeviceChannel{true};
    std::string m_clientName;  // set by Connect on the owner thread
    std::string m_connectProblem;  // set by Connect on the owner thread
    std::unique_ptr<CSwivelrigClientThread> m_thread;
    platform::HWND m_windows[swivelrig::kWindowSlots] = {};   // m_slotLock
    platform::UINT m_messages[swivelrig::kWindowSlots] = {};  // m_slotLock
    swivelrig::ServiceChannel m_serviceChannel;  // m_serviceLock
    swivelrig::ServiceChannel m_deviceChannel;   // m_deviceLock
    std::timed_mutex m_serviceLock;
    std::timed_mutex m_deviceLock;
    std::mutex m_slotLock;
    std::mutex m_watchLock;
    platform::ServiceInstance m_service;        // m_watchLock: the one the channels belong to; pid 0 before Connect
    std::string m_registration;                 // m_watchLock: R of the last Connect
    std::optional<int> m_registeredHandle;      // m_watchLock: the mount of the last use_device with register
    std::atomic<bool> m_serviceGone{false};
};
