#include "mount/CSwivelrigSvcSvrClient.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mount/ChannelNames.h"
#include "mount/MountClient.h"
#include "mount/ReplyDecimal.h"
#include "mount/SupportAddress.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/service/ServiceState.h"

using namespace swivelrig;

namespace {

constexpr const char* kUseDeviceRegister = "CSwivelrigSvcSvrClient::use_device:register_client";
constexpr const char* kUseDeviceSend = "CSwivelrigSvcSvrClient::use_device:register_client_send_device_description";

unsigned ThreadId() { return static_cast<unsigned>(syscall(SYS_gettid)); }

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The first pass measures and uses up its argument list, so the second needs a separate one.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

bool IsOk(const CBuffer& reply) {
    std::string result;
    return reply.GetValue(kKeyResult, result) && result == kResultOk;
}

// Copies with a terminator: "1.75" into 4 bytes gives "1.7". A null or zero-sized buffer is
// skipped, which lets GetNextDevice run without one.
void CopyCut(const std::string& text, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

}  // namespace

CSwivelrigSvcSvrClient::CSwivelrigSvcSvrClient(ClientTimings timings) : m_timings(timings) {}

CSwivelrigSvcSvrClient::~CSwivelrigSvcSvrClient() {
    // Comes before the locks: the worker may be waiting for one of them in WatchService, and
    // joining it while holding that lock would hang.
    StopThread();
    {
        std::lock_guard<std::timed_mutex> guard(m_deviceLock);
        m_deviceChannel.Close();
    }
    std::lock_guard<std::timed_mutex> guard(m_serviceLock);
    m_serviceChannel.Close();
}

std::string CSwivelrigSvcSvrClient::RegistrationText() const {
    // The thread id is the caller's, so two threads get different texts. Reconnect runs on the
    // worker and so needs the copy Connect stored.
    return Format(kRegistrationFormat, m_clientName.c_str(), static_cast<unsigned>(getpid()), ThreadId());
}

std::string CSwivelrigSvcSvrClient::NotificationPipe() const { return m_thread ? m_thread->PipeName() : std::string(); }

CSwivelrigSvcSvrClient::Channel CSwivelrigSvcSvrClient::MoveChannel() const {
    return m_useDeviceChannel ? Channel::Device : Channel::Service;
}

bool CSwivelrigSvcSvrClient::Request(Channel channel, const std::string& command, const std::string& param,
                                     CBuffer& reply) {
    std::string fullParam = param;
    if (!m_useDeviceChannel) {
        if (!fullParam.empty()) fullParam += "&";
        fullParam += kDeviceHandleKey + std::to_string(m_usedHandle.load());
    }
    CBuffer request;
    request.Append(Format(kRequestFormat, kPrefix, command.c_str(), fullParam.c_str()).c_str());
    // Waiting for the channel lock and for the "Free" mutex share one limit:
    // another thread's exchange must not stretch this one's wait.
    platform::Clock& clock = platform::ProgramClock();
    const platform::Clock::TimePoint deadline = clock.After(std::chrono::milliseconds(kTransactTimeoutMs));
    std::timed_mutex& lock = channel == Channel::Service ? m_serviceLock : m_deviceLock;
    ServiceChannel& target = channel == Channel::Service ? m_serviceChannel : m_deviceChannel;
    bool done = false;
    int error = ETIMEDOUT;
    if (clock.RetryUntil(deadline, [&](platform::Clock::SteadyLimit limit) { return lock.try_lock_until(limit); })) {
        done = target.Transact(request, reply, deadline);
        if (!done) error = target.LastError();
        lock.unlock();
    }
    if (!done) {
        if (error == ETIMEDOUT) CheckServiceAfterTimeout();
        reply.Reset();
        reply.Append(kNoCommunication);
        errno = error;
    }
    return done;
}

void CSwivelrigSvcSvrClient::ForgetService() {
    m_serviceGone = true;
    {
        std::lock_guard<std::timed_mutex> guard(m_serviceLock);
        m_serviceChannel.Close();
    }
    {
        std::lock_guard<std::timed_mutex> guard(m_deviceLock);
        m_deviceChannel.Close();
    }
    // The service says nothing on its way out, so the windows hear it from
    // here, as if the mount were resetting: its moves would be lost until the
    // new service's "initialized" makes it ready again.
    const int used = m_usedHandle;
    if (used >= 0) NotifyWindows(CSwivelrigClientThread::StatusCode(kStatusResetting), used);
}

// Tells a slow service from a vanished one: while the recorded process still runs, the channels
// stay open. Otherwise they are closed, and registering again is left to WatchService.
void CSwivelrigSvcSvrClient::CheckServiceAfterTimeout() {
    platform::ServiceInstance connected;
    {
        std::lock_guard<std::mutex> guard(m_watchLock);
        connected = m_service;
    }
    if (connected.pid == 0 || m_serviceGone) return;
    const platform::ServiceInstance now = platform::QueryServiceInstance(kServiceName);
    if (now.state == platform::SERVICE_RUNNING && now.SameProcess(connected)) return;
    platform::OutputDebugString("CSwivelrigSvcSvrClient: the mount service went away\n");
    ForgetService();
}

void CSwivelrigSvcSvrClient::WatchService() {
    platform::ServiceInstance connected;
    {
        std::lock_guard<std::mutex> guard(m_watchLock);
        connected = m_service;
    }
    if (connected.pid == 0) return;  // never connected
    const platform::ServiceInstance now = platform::QueryServiceInstance(kServiceName);
    const bool running = now.state == platform::SERVICE_RUNNING;
    // Even the same running process needs work while m_serviceGone is set: after a failed
    // Reconnect, m_service already names it but the channels are closed.
    if (running && !m_serviceGone && now.SameProcess(connected)) return;
    if (!m_serviceGone) {
        platform::OutputDebugString("CSwivelrigSvcSvrClient: the mount service went away\n");
        ForgetService();
    }
    if (running) Reconnect(now);
}

// Runs on the worker. m_serviceGone stays set until a registration succeeds, so after false the
// next WatchService tries again.
bool CSwivelrigSvcSvrClient::Reconnect(const platform::ServiceInstance& service) {
    std::string registration;
    std::optional<int> chosen;
    {
        std::lock_guard<std::mutex> guard(m_watchLock);
        // Set first: a time-out on a channel of the old service now finds nothing to forget.
        m_service = service;
        registration = m_registration;
        chosen = m_registeredHandle;
    }
    {
        std::lock_guard<std::timed_mutex> guard(m_serviceLock);
        if (!m_serviceChannel.Open(ServiceChannelName())) return false;  // not ready yet: the next watch tries again
    }
    // The same registration text as at the start, so the service serves the
    // same pipe, and the mount this client chose, if it chose one.
    CBuffer reply;
    const std::string withMount =
        chosen ? registration + "&" + kDeviceHandleKey + std::to_string(*chosen) : std::string();
    bool registered = chosen && Request(Channel::Service, kRegisterClient, withMount, reply) && IsOk(reply);
    // Used when no mount was chosen or the service refused it; this registration counts once the
    // exchange succeeds, and its result key is not read.
    if (!registered) registered = Request(Channel::Service, kRegisterClient, registration, reply);
    if (!registered) {
        std::lock_guard<std::timed_mutex> guard(m_serviceLock);
        m_serviceChannel.Close();
        return false;
    }
    m_serviceGone = false;
    platform::DebugTracef("CSwivelrigSvcSvrClient: registered again with the mount service (pid %d)\n", service.pid);
    CBuffer ignored;
    Request(Channel::Service, kRegisterSendDescription, reply.GetString(), ignored);
    // The mount in use gets its channel from the new service at once; the
    // service's notifications confirm it or take it away.
    const int used = m_usedHandle;
    if (used >= 0) SetDeviceUsed(used, true);
    return true;
}

bool CSwivelrigSvcSvrClient::WaitForRunningService() {
    std::uint32_t state = platform::QueryServiceState(kServiceName);
    for (int i = 0; i < m_timings.servicePollCount &&
                    (state == platform::SERVICE_STOPPED || state == platform::SERVICE_START_PENDING);
         ++i) {
        platform::ProgramClock().SleepFor(std::chrono::milliseconds(m_timings.servicePollMs));
        state = platform::QueryServiceState(kServiceName);
    }
    state = platform::QueryServiceState(kServiceName);
    if (state != platform::SERVICE_RUNNING) {
        platform::DebugTracef("CSwivelrigSvcSvrClient::Connect: service state 0x%X\n", state);
        return false;
    }
    return true;
}

void CSwivelrigSvcSvrClient::StopThread() {
    if (!m_thread) return;
    m_thread->PostCommand(ThreadATL::kCommandStop);
    if (!m_thread->WaitForEnd(m_timings.threadCheckMs, m_timings.stopChecks))
        // No thread can be cut off safely here; every wait of the loop also
        // watches the command queue, so the join below is short.
        platform::OutputDebugString("CSwivelrigSvcSvrClient: notification thread slow to stop\n");
    // Destroying the thread object joins the worker, so no callback into this client can follow.
    // The caller must not be the worker or hold a lock the worker may want.
    m_thread.reset();
}

bool CSwivelrigSvcSvrClient::Connect(const char* clientName, int /*flag*/) {
    m_connectProblem.clear();
    const auto fail = [this](std::string why) {
        m_connectProblem = std::move(why);
        return false;
    };
    if (!WaitForRunningService()) return fail("the service is not running");
    const platform::ServiceInstance service = platform::QueryServiceInstance(kServiceName);
    {
        std::lock_guard<std::timed_mutex> guard(m_serviceLock);
        if (!m_serviceChannel.Open(ServiceChannelName()))
            return fail(std::string("its command channel cannot be opened: ") +
                        std::strerror(m_serviceChannel.LastError()));
    }
    StopThread();
    m_serviceGone = false;
    std::string name = clientName && *clientName ? clientName : kDefaultClientName;
    name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '&' || c == ','; }), name.end());
    m_clientName = name;
    const std::string registration = RegistrationText();
    const std::string pipe = NotificationPipeName(registration);
    CBuffer reply;
    if (!Request(Channel::Service, kRegisterClient, registration, reply))
        return fail("it did not answer the registration");
    {
        std::lock_guard<std::mutex> guard(m_watchLock);
        m_service = service;
        m_registration = registration;
        m_registeredHandle.reset();
    }
    std::string result;
    if (!reply.GetValue(kKeyResult, result)) return true;
    if (result != kResultOk) return fail("it refused the registration (" + result + ")");
    auto thread = std::make_unique<CSwivelrigClientThread>(pipe, *this);
    bool started = false;
    try {
        thread->Start();
        thread->PostCommand(ThreadATL::kCommandCreate);
        started = thread->WaitForState(ThreadATL::kThreadRunning, m_timings.threadCheckMs, m_timings.startChecks);
    } catch (const ThreadATL::CThreadException&) {
        started = false;
    }
    if (!started) {
        platform::OutputDebugString("ERROR: Unable to start client thread\n");
        return fail("the thread that receives its notifications did not start");
    }
    m_thread = std::move(thread);
    CBuffer ignored;
    return Request(Channel::Service, kRegisterSendDescription, reply.GetString(), ignored);
}

bool CSwivelrigSvcSvrClient::BeginDeviceList() {
    if (GetDeviceCount() == -1) return false;
    m_enumerationIndex = 0;
    return true;
}

bool CSwivelrigSvcSvrClient::RestartDeviceList() {
    m_enumerationIndex = 0;
    return true;
}

// Asks for the id at the current index, then for that id's description. The index moves on only
// after a complete answer, so a failed call leaves the position and the version buffer untouched.
int CSwivelrigSvcSvrClient::GetNextDevice(char* version, std::size_t versionSize) {
    CBuffer reply;
    if (!Request(Channel::Service, kGetDeviceId, std::to_string(m_enumerationIndex.load()), reply)) return -1;
    std::string result, deviceId;
    if (reply.GetValue(kKeyResult, result)) {
        if (result != kResultOk || !reply.GetValue(kKeyDeviceId, deviceId)) return -1;
    }
    CBuffer description;
    Request(Channel::Service, kGetDeviceDescription, deviceId, description);
    std::string versionText, name, handle;
    if (!IsOk(description) || !description.GetValue(kKeyVersion, versionText) ||
        !description.GetValue(kKeyExtendedName, name) || !description.GetValue(kKeyHandle, handle))
        return -1;
    CopyCut(versionText, version, versionSize);
    ++m_enumerationIndex;
    return ReplyDecimal(handle);
}

// The two special handles return before m_usedHandle is set here. With registerClient false the
// device channel opens at once; with true the service is told, and the channel opens when its
// notification reaches SetDeviceUsed.
bool CSwivelrigSvcSvrClient::use_device(int handle, bool registerClient) {
    if (handle == kHandleNothing) return true;
    if (handle == kHandleSelectRig) {
        ShowSelectRig(*this);
        return true;
    }
    m_usedHandle = handle;
    if (!registerClient) return SetDeviceUsed(handle, true);
    CBuffer reply;
    const std::string param = RegistrationText() + "&" + kDeviceHandleKey + std::to_string(handle);
    if (!Request(Channel::Service, kRegisterClient, param, reply)) {
        platform::OutputDebugString(FormatErrorText(kUseDeviceRegister, errno) + "\n");
        return false;
    }
    std::string result;
    const bool hasResult = reply.GetValue(kKeyResult, result);
    if (hasResult && result != kResultOk) return false;
    {
        // Registered again with this mount when the service restarts.
        std::lock_guard<std::mutex> guard(m_watchLock);
        m_registeredHandle = handle;
    }
    if (!hasResult) return true;
    CBuffer ignored;
    if (!Request(Channel::Service, kRegisterSendDescription, reply.GetString(), ignored)) {
        platform::OutputDebugString(FormatErrorText(kUseDeviceSend, errno) + "\n");
        return false;
    }
    return true;
}

bool CSwivelrigSvcSvrClient::MoveTo(float x, float y) {
    CBuffer reply;
    return Request(MoveChannel(), kMoveTo, Format(kMoveFormat, static_cast<double>(x), static_cast<double>(y)), reply);
}

bool CSwivelrigSvcSvrClient::MoveBy(float dx, float dy) {
    CBuffer reply;
    return Request(MoveChannel(), kMoveBy, Format(kMoveFormat, static_cast<double>(dx), static_cast<double>(dy)),
                   reply);
}

bool CSwivelrigSvcSvrClient::SendCommand(const char* text) {
    const std::string whole = text ? text : "";
    // Splits at the first equals sign: "a=b=c" sends command a with parameter b=c. A text without
    // one is a command with an empty parameter.
    const std::size_t equals = whole.find('=');
    const std::string command = equals == std::string::npos ? whole : whole.substr(0, equals);
    const std::string param = equals == std::string::npos ? std::string() : whole.substr(equals + 1);
    CBuffer reply;
    return Request(MoveChannel(), command, param, reply);
}

// Asks over the device channel whatever m_useDeviceChannel says. x and y are written after both
// keys were found, so a failure leaves them unchanged.
bool CSwivelrigSvcSvrClient::GetPosition(float& x, float& y) {
    CBuffer reply;
    Request(Channel::Device, kGetDeviceDescription, "", reply);
    std::string xText, yText;
    if (!IsOk(reply) || !reply.GetValue(kKeyX, xText) || !reply.GetValue(kKeyY, yText)) return false;
    x = std::strtof(xText.c_str(), nullptr);
    y = std::strtof(yText.c_str(), nullptr);
    return true;
}

bool CSwivelrigSvcSvrClient::GetStatus(char* buffer) { return GetDeviceDescription(m_usedHandle, buffer); }

void CSwivelrigSvcSvrClient::ReservedA(int) {}
void CSwivelrigSvcSvrClient::ReservedB(int) {}
bool CSwivelrigSvcSvrClient::ReservedC() { return true; }

// The object must come from new and must not be touched afterwards. The destructor joins the
// worker, so the worker must not call this.
void CSwivelrigSvcSvrClient::Release() { delete this; }

int CSwivelrigSvcSvrClient::GetUsedHandle() { return m_usedHandle; }

bool CSwivelrigSvcSvrClient::GetDeviceDescription(int handle, char* buffer) {
    CBuffer reply;
    Request(Channel::Service, kGetDeviceDescription, std::to_string(handle), reply);
    std::string result;
    if (!reply.GetValue(kKeyResult, result)) {
        platform::OutputDebugString("ParseValue failed!");
        return false;
    }
    if (result != kResultOk) return false;
    CopyCut(reply.GetString(), buffer, kDescriptionSize);
    return true;
}

int CSwivelrigSvcSvrClient::GetDeviceCount() {
    CBuffer reply;
    Request(Channel::Service, kGetDeviceCount, "", reply);
    std::string count;
    if (!IsOk(reply) || !reply.GetValue(kKeyDeviceCount, count)) return -1;
    return ReplyDecimal(count);
}

bool CSwivelrigSvcSvrClient::RegisterWindow(platform::HWND window, platform::UINT message, int slot) {
    if (slot < 0 || slot >= kWindowSlots) return false;
    {
        // Stored before the request, so a notification that follows it finds the window; a failed
        // request leaves the slot filled. A null window makes MessageHandler skip the slot.
        std::lock_guard<std::mutex> guard(m_slotLock);
        m_windows[slot] = window;
        m_messages[slot] = message;
    }
    CBuffer reply;
    if (!Request(Channel::Service, kRegisterSendDescription, RegistrationText(), reply)) {
        platform::OutputDebugString(FormatErrorText(kUseDeviceSend, errno) + "\n");
        return false;
    }
    return true;
}

void CSwivelrigSvcSvrClient::SetUseDeviceChannel(bool use) { m_useDeviceChannel = use; }

// The device lock is held for the whole switch, so an exchange in progress on that channel ends
// first. A removal or a negative handle leaves the channel closed and returns true; false means
// the new one did not open.
bool CSwivelrigSvcSvrClient::SetDeviceUsed(int handle, bool arrival) {
    platform::DebugTracef("SET DEVICE USED: %d, arrival: %d\n", handle, arrival ? 1 : 0);
    std::lock_guard<std::timed_mutex> guard(m_deviceLock);
    m_usedHandle = handle;
    m_deviceChannel.Close();
    if (handle >= 0 && arrival) return m_deviceChannel.Open(DeviceChannelName(handle));
    return true;
}

bool CSwivelrigSvcSvrClient::GetWindowSlot(int slot, platform::HWND* window, platform::UINT* message) {
    if (slot < 0 || slot >= kWindowSlots) return false;
    // One lock covers both values, so a window is not paired with another registration's message.
    std::lock_guard<std::mutex> guard(m_slotLock);
    *window = m_windows[slot];
    *message = m_messages[slot];
    return true;
}

void CSwivelrigSvcSvrClient::NotifyWindows(int code, int handle) {
    for (int slot = 0; slot < kWindowSlots; ++slot) {
        platform::HWND window = nullptr;
        platform::UINT message = 0;
        if (!GetWindowSlot(slot, &window, &message) || !window) continue;
        platform::DebugTracef("Notifying client window %d\n", slot);
        platform::PostMessage(window, message, static_cast<platform::WPARAM>(code), static_cast<platform::LPARAM>(handle));
    }
}

bool CSwivelrigSvcSvrClient::IsDeviceChannelOpen() {
    std::lock_guard<std::timed_mutex> guard(m_deviceLock);
    return m_deviceChannel.IsOpen();
}
