/*
 * Answers protocol requests from an in-memory model of mounts and clients. RequestText splits the
 * request, Answer checks prefix and command, then handles a service-wide command or passes the
 * mount it found to DeviceCommand; Handle may strip the result from the finished reply.
 * Notifications are not sent here: Notify appends them to the caller's vector, to be delivered
 * once m_lock is released. Answer, Plug, Remove, Handles and Mount take m_lock, which is not
 * recursive, so the helpers they call rely on it being held. The z of a running zoom is computed
 * on demand, so SettleZoom has to run before z is read.
 */
#include "SwivelrigService.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "RequestText.h"
#include "mount/ChannelNames.h"
#include "mount/SwivelrigProtocol.h"

namespace swivelrig {
namespace {

constexpr const char* kReplyOk = "result=ok";
constexpr const char* kErrInvalidPrefix = "result=error&reason=invalid_prefix";
constexpr const char* kErrNoCommand = "result=error&reason=no_command";
constexpr const char* kErrUnknownCommand = "result=error&reason=unknown_command";
constexpr const char* kErrNoDevice = "result=error&reason=no_device";
constexpr const char* kErrInvalidParam = "result=error&reason=invalid_param";
constexpr const char* kErrNotSupported = "result=error&reason=not_supported";
constexpr const char* kErrInvalidRegistration = "result=error&reason=invalid_registration";
constexpr const char* kErrUnknownClient = "result=error&reason=unknown_client";
constexpr const char* kKeyClient = "client";
constexpr const char* kKeyCommand = "command";
constexpr const char* kKeyParam = "param";
constexpr const char* kKeyDeviceHandle = "device_handle";

// Accepts a decimal number that fills the whole text and lies within low..high, both included. On
// failure *value is left alone, and "5x" fails because parsing stops at the x.
bool ParseInt(const std::string& text, long low, long high, int* value) {
    if (text.empty() || text.size() > 12) return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // The range test comes before the cast to int, so the bounds passed in must themselves fit an
    // int.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    *value = static_cast<int>(parsed);
    return true;
}

bool ParseFloat(const std::string& text, float* value) {
    if (text.empty() || text.size() > 64) return false;
    char* end = nullptr;
    errno = 0;
    const float parsed = std::strtof(text.c_str(), &end);
    // strtof also reads "inf" and "nan"; letting them through would put values into a mount's
    // position that clamping cannot be relied on to repair.
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

// Splits at the first comma, so "10,20,30" fails: the second part "20,30" is not a whole number
// text. *x may already be written when y fails, so callers parse into locals.
bool ParsePair(const std::string& text, float* x, float* y) {
    const std::size_t comma = text.find(',');
    return comma != std::string::npos && ParseFloat(text.substr(0, comma), x) && ParseFloat(text.substr(comma + 1), y);
}

bool ParseOnOff(const std::string& text, bool* on) {
    if (text != "on" && text != "off") return false;
    *on = text == "on";
    return true;
}

// "name,pid,tid" -> the client's key "name,pid".
bool RegistrationKey(const std::string& registration, std::string* key) {
    // Searches from the right so that a name may contain commas itself. For "Cam,12,34" second is
    // 6 and first is 3, which gives pid 12, tid 34 and the key "Cam,12".
    const std::size_t second = registration.rfind(',');
    if (second == std::string::npos || second == 0) return false;
    const std::size_t first = registration.rfind(',', second - 1);
    if (first == std::string::npos || first == 0) return false;
    int pid = 0, tid = 0;
    // The pid and tid are parsed only to check them; the key keeps the pid as it was written.
    if (!ParseInt(registration.substr(first + 1, second - first - 1), 1, 0x7FFFFFFF, &pid) ||
        !ParseInt(registration.substr(second + 1), 1, 0x7FFFFFFF, &tid))
        return false;
    *key = registration.substr(0, second);
    return true;
}

std::string Format(const char* format, double a, double b) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

// Turns "result=ok&handle=3" into "handle=3" and a bare "result=ok" into an empty text. Error
// replies lose their first pair the same way and keep the reason.
std::string WithoutResult(const std::string& reply) {
    const std::string key = std::string(kKeyResult) + "=";
    if (reply.compare(0, key.size(), key) != 0) return reply;
    const std::size_t amp = reply.find('&');
    return amp == std::string::npos ? std::string() : reply.substr(amp + 1);
}

}  // namespace

std::uint64_t SwivelrigService::SteadyMs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

std::string SwivelrigService::Handle(const std::string& request, std::optional<int> deviceHandle,
                                     std::vector<Notification>* notifications) {
    // Answer has released m_lock by the time the reply is cut; omitResult is atomic because it is
    // read here without the lock.
    std::string reply = Answer(request, deviceHandle, notifications);
    return omitResult ? WithoutResult(reply) : reply;
}

// The pointer goes into m_mounts, so it is good only while m_lock is held and until a mount is
// added or erased.
MountState* SwivelrigService::FindMount(int handle) {
    for (auto& mount : m_mounts)
        if (mount.config.handle == handle) return &mount;
    return nullptr;
}

std::string SwivelrigService::Answer(const std::string& request, std::optional<int> deviceHandle,
                                     std::vector<Notification>* notifications) {
    const RequestText pairs(request);
    const std::string* prefix = pairs.Find(kKeyPrefix);
    if (!prefix || *prefix != kPrefix) return kErrInvalidPrefix;
    const std::string* command = pairs.Find(kKeyCommand);
    if (!command || command->empty()) return kErrNoCommand;
    const std::string* paramPair = pairs.Find(kKeyParam);
    std::string param = paramPair ? *paramPair : std::string();
    const std::string* deviceKey = pairs.Find(kKeyDeviceHandle);
    // A param that is itself only "device_handle=N" (an empty param that the
    // client completed) names the mount and leaves the command without param.
    std::optional<std::string> inner;
    const std::string innerKey = std::string(kKeyDeviceHandle) + "=";
    if (param.compare(0, innerKey.size(), innerKey) == 0) {
        // "param=device_handle=3" arrives here as the value "device_handle=3", since pairs are
        // split at their first "=". inner becomes "3" and the param is empty.
        inner = param.substr(innerKey.size());
        param.clear();
        // A device_handle pair of its own wins over the one inside param. The pointer refers to
        // inner, which is declared outside this block so that it lives until the command is
        // answered.
        if (!deviceKey) deviceKey = &*inner;
    }

    std::lock_guard<std::mutex> guard(m_lock);
    // On a device channel the channel decides the mount: a device_handle in the text is not looked
    // at, and the service-wide commands below are not reached.
    if (deviceHandle) {
        MountState* mount = FindMount(*deviceHandle);
        if (!mount) return kErrNoDevice;
        return DeviceCommand(*mount, *command, param);
    }
    if (*command == kGetDeviceCount) return "result=ok&device_count=" + std::to_string(m_mounts.size());
    if (*command == kGetDeviceId) {
        int index = 0;
        // Text that is no index in 0..64 is an invalid param, while a well-formed index past the
        // last mount is no_device. With two mounts, "2" gives no_device and "65" gives
        // invalid_param.
        if (!ParseInt(param, 0, static_cast<long>(kMaxMounts), &index)) return kErrInvalidParam;
        if (static_cast<std::size_t>(index) >= m_mounts.size()) return kErrNoDevice;
        return "result=ok&device_id=" + std::to_string(m_mounts[index].config.handle);
    }
    if (*command == kGetDeviceDescription) {
        int handle = 0;
        // The handle may come as the param or, when that is empty, as the device_handle found
        // above.
        if (!ParseInt(param.empty() && deviceKey ? *deviceKey : param, -1, kMaxMountHandle, &handle))
            return kErrInvalidParam;
        MountState* mount = FindMount(handle);
        if (!mount) return kErrNoDevice;
        // Description prints the stored z, so a running zoom has to be brought up to date first.
        SettleZoom(*mount, false);
        return Description(*mount);
    }
    if (*command == kRegisterClient) return Register(param, deviceKey, notifications);
    if (*command == kRegisterSendDescription) return SendDescriptions(param, pairs.Find(kKeyClient), notifications);
    // The service channel takes device commands too, provided the request names the mount. This
    // stays after the registration command, for which device_handle means a choice and not a
    // target.
    if (deviceKey) {
        int handle = 0;
        if (!ParseInt(*deviceKey, -1, kMaxMountHandle, &handle)) return kErrInvalidParam;
        MountState* mount = FindMount(handle);
        if (!mount) return kErrNoDevice;
        return DeviceCommand(*mount, *command, param);
    }
    return kErrUnknownCommand;
}

std::string SwivelrigService::Register(const std::string& param, const std::string* deviceHandle,
                                       std::vector<Notification>* notifications) {
    std::string key;
    if (!RegistrationKey(param, &key)) return kErrInvalidRegistration;
    // Has to be read before the next line, because operator[] creates the entry for a client not
    // seen yet.
    const bool known = m_clients.count(key) != 0;
    Client& client = m_clients[key];
    if (!deviceHandle) {
        // A fresh registration (the client's start): its pipe carries this text.
        client.pipeName = NotificationPipeName(param);
        // A client that has chosen keeps its mount when it registers afresh; others get the first
        // mount in plug order. No notification goes out here, so the client learns its mount from
        // SendDescriptions or a later Plug.
        if (!client.chosen) client.assigned = m_mounts.empty() ? -1 : m_mounts.front().config.handle;
        return std::string(kReplyOk) + "&" + kKeyClient + "=" + key;
    }
    // A known client keeps the pipe name from its earlier registration; only a client that starts
    // with a choice takes the name from this text.
    if (!known) client.pipeName = NotificationPipeName(param);
    int handle = 0;
    if (!ParseInt(*deviceHandle, -1, kMaxMountHandle, &handle)) return kErrInvalidParam;
    // A handle refused here or above leaves the client's earlier choice and assignment as they
    // were. -1 skips the lookup, as it stands for no mount.
    if (handle >= 0 && !FindMount(handle)) return kErrNoDevice;
    if (client.assigned >= 0 && client.assigned != handle) {
        // If the mount being left is already unplugged there is nothing to find, and no second
        // "removed" is sent.
        if (const MountState* left = FindMount(client.assigned)) Notify(key, client, *left, "removed", notifications);
    }
    client.chosen = handle;
    client.assigned = handle;
    return std::string(kReplyOk) + "&" + kKeyClient + "=" + key;
}

std::string SwivelrigService::SendDescriptions(const std::string& param, const std::string* clientKey,
                                               std::vector<Notification>* notifications) {
    std::string key;
    // A client pair is used as the key directly; without one the key is derived from the
    // registration text in param.
    if (clientKey) {
        key = *clientKey;
    } else if (!RegistrationKey(param, &key)) {
        return kErrInvalidRegistration;
    }
    const auto found = m_clients.find(key);
    if (found == m_clients.end()) return kErrUnknownClient;
    // A client without a plugged-in mount still gets an ok reply, just no notification.
    if (const MountState* mount = FindMount(found->second.assigned))
        Notify(key, found->second, *mount, mount->status, notifications);
    return kReplyOk;
}

void SwivelrigService::Notify(const std::string& key, const Client& client, const MountState& mount,
                              const std::string& status, std::vector<Notification>* notifications) const {
    // Callers may pass null when they don't want notifications.
    if (!notifications || client.pipeName.empty()) return;
    const std::string handle = std::to_string(mount.config.handle);
    // "handle" goes before "use_handle": a reader that searches for "handle="
    // takes the first match.
    notifications->push_back({key, client.pipeName,
                              std::string(kKeyPrefix) + "=" + kPrefix + "&" + kKeyHandle + "=" + handle + "&" +
                                  kKeyUseHandle + "=" + handle + "&" + kKeyVersion + "=" + mount.config.version +
                                  "&" + kKeyStatus + "=" + status});
}

// Prints the state as stored and in a fixed order. z, focus, zoom and recording are left out for a
// mount without a camcorder port.
std::string SwivelrigService::Description(const MountState& mount) const {
    // "x" and "y" come early: a plain search for "x=" must not meet a longer key first.
    std::string text = std::string(kReplyOk) + "&handle=" + std::to_string(mount.config.handle) +
                       Format("&x=%f&y=%f", mount.x, mount.y);
    if (HasCamcorderPort(mount.config.version)) {
        text += "&z=" + std::to_string(mount.z) + "&auto_focus=" + OnOff(mount.autoFocus) +
                "&zoom_step_size=" + std::to_string(mount.zoomStepSize) +
                "&zoom_speed=" + std::to_string(mount.zoomSpeed) + "&recording=" + OnOff(mount.recording);
    }
    text += "&version=" + mount.config.version + "&extended_name=" + mount.config.extendedName +
            "&status=" + mount.status + "&led=" + OnOff(mount.led) + "&buffering=" + OnOff(mount.buffering) +
            "&pan_tilt_step_size=" + std::to_string(mount.panTiltStepSize) +
            "&digital_zoom=" + OnOff(mount.digitalZoom);
    // Read once into a local, since the atomic may change between the test and its use.
    const int padding = descriptionPadding;
    if (padding > 0) text += "&pad=" + std::string(static_cast<std::size_t>(padding), 'x');
    return text;
}

std::string SwivelrigService::DeviceCommand(MountState& mount, const std::string& command, const std::string& param) {
    const bool port = HasCamcorderPort(mount.config.version);
    // Done before the command is looked at, so that each branch below sees the z of this moment.
    SettleZoom(mount, false);
    if (command == kGetDeviceDescription) return Description(mount);
    if (command == kMoveTo || command == kMoveBy) {
        float x = 0, y = 0;
        if (!ParsePair(param, &x, &y)) return kErrInvalidParam;
        // A relative move is added to the present position and then clamped like an absolute one:
        // at x 160, "20,0" aims for 180 and ends at 170. The reply carries the clamped values, not
        // the requested ones.
        if (command == kMoveBy) {
            x += mount.x;
            y += mount.y;
        }
        mount.x = std::clamp(x, -kPanLimit, kPanLimit);
        mount.y = std::clamp(y, -kTiltLimit, kTiltLimit);
        return std::string(kReplyOk) + Format("&x=%f&y=%f", mount.x, mount.y);
    }
    if (command == "flushbuffer") return kReplyOk;
    bool on = false;
    int number = 0;
    // The nested conditional below picks which of the three fields is assigned, so a further
    // on/off command needs a place both here and there.
    if (command == "led" || command == "buffering" || command == "digital_zoom") {
        if (!ParseOnOff(param, &on)) return kErrInvalidParam;
        (command == "led" ? mount.led : command == "buffering" ? mount.buffering : mount.digitalZoom) = on;
        return kReplyOk;
    }
    if (command == "pan_tilt_step_size") {
        if (!ParseInt(param, 1, kMaxPanTiltStepSize, &number)) return kErrInvalidParam;
        mount.panTiltStepSize = number;
        return kReplyOk;
    }
    const bool camcorder = command == "zoom" || command == "focus" || command == "auto_focus" ||
                           command == "LANC_toggle_auto_focus" || command == "LANC_toggle_record" ||
                           command == "zoom_step_size" || command == "LANC_zoom_speed";
    // The name is checked before the port, so an unknown command is reported as unknown on any
    // mount, and not_supported is kept for camcorder commands on a mount without a port.
    if (!camcorder) return kErrUnknownCommand;
    if (!port) return kErrNotSupported;
    if (command == "zoom") {
        if (param != "in" && param != "out" && param != "home" && param != "stop" && param != "stop_after_1_step")
            return kErrInvalidParam;
        // Every run has made its first step at its start, so "stop after one step" stops at once.
        SettleZoom(mount, true);
        // The first step is taken at once and held within 0..100: at z 98 with step size 5, "in"
        // gives 100.
        if (param == "in") mount.z = std::min(kZoomMax, mount.z + mount.zoomStepSize);
        else if (param == "out") mount.z = std::max(0, mount.z - mount.zoomStepSize);
        else if (param == "home") mount.z = 0;
        if (param == "in" || param == "out") {
            // Other versions with a port make just the single step above. For a running zoom the
            // base already includes that step, so the time counts further steps only.
            if (mount.config.version == kRunningZoomVersion) {
                mount.zoomRunDirection = param == "in" ? 1 : -1;
                mount.zoomRunBase = mount.z;
                mount.zoomRunSince = m_clock();
            }
        }
        mount.zoomMotion = param;
        return kReplyOk;
    }
    if (command == "focus") {
        if (param != "near" && param != "far" && param != "stop") return kErrInvalidParam;
        mount.focusMotion = param;
        return kReplyOk;
    }
    if (command == "auto_focus") {
        if (!ParseOnOff(param, &on)) return kErrInvalidParam;
        mount.autoFocus = on;
        return kReplyOk;
    }
    if (command == "LANC_toggle_auto_focus") {
        mount.autoFocus = !mount.autoFocus;
        return kReplyOk;
    }
    if (command == "LANC_toggle_record") {
        mount.recording = !mount.recording;
        return kReplyOk;
    }
    if (command == "zoom_step_size") {
        if (!ParseInt(param, 1, kMaxZoomStepSize, &number)) return kErrInvalidParam;
        // A running zoom goes on with the new step from here.
        if (mount.zoomRunDirection != 0) {
            // SettleZoom multiplies the whole elapsed time by the present step size, so the run is
            // restarted from here. From base 10 with step 2, z is 16 after 350 ms; with a new step
            // of 5 it is 21 another 100 ms later. Without the restart the four steps would count
            // as 20 and give 30.
            mount.zoomRunBase = mount.z;
            mount.zoomRunSince = m_clock();
        }
        mount.zoomStepSize = number;
        return kReplyOk;
    }
    // LANC_zoom_speed is the one command left at this point; a further camcorder command needs its
    // own branch above.
    if (!ParseInt(param, 1, kMaxZoomSpeed, &number)) return kErrInvalidParam;
    mount.zoomSpeed = number;
    return kReplyOk;
}

bool SwivelrigService::Plug(const MountConfig& config, std::vector<Notification>* notifications, std::string* error) {
    if (!ValidateMount(config, error)) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    if (FindMount(config.handle)) {
        *error = "handle " + std::to_string(config.handle) + " is plugged in already";
        return false;
    }
    if (m_mounts.size() >= kMaxMounts) {
        *error = "too many mounts";
        return false;
    }
    MountState state;
    state.config = config;
    m_mounts.push_back(state);
    for (auto& [key, client] : m_clients) {
        // The client is skipped if it has another mount that is still plugged in. A client whose
        // mount 3 was removed still has 3 assigned, but FindMount(3) is null, so it is offered
        // mount 5 when that arrives.
        const bool hasMount = client.assigned >= 0 && client.assigned != config.handle && FindMount(client.assigned);
        const bool choseNone = client.chosen && *client.chosen < 0;
        // A client already assigned to this very handle is told in any case, which covers its
        // mount being plugged in again.
        if (client.assigned != config.handle && (hasMount || choseNone)) continue;
        client.assigned = config.handle;
        // The client gets the three stages as separate notifications in this order, although the
        // state itself starts as "initialized".
        for (const char* status : {"arrived", "initializing", "initialized"})
            Notify(key, client, state, status, notifications);
    }
    return true;
}

bool SwivelrigService::Remove(int handle, std::vector<Notification>* notifications) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = std::find_if(m_mounts.begin(), m_mounts.end(),
                                 [&](const MountState& mount) { return mount.config.handle == handle; });
    if (it == m_mounts.end()) return false;
    // Copied before the erase, since Notify still needs the mount's handle and version afterwards.
    MountState gone = *it;
    m_mounts.erase(it);
    // assigned keeps the old handle on purpose of the lookup in Plug: the same handle returning is
    // offered to this client again, and another one can take its place.
    for (auto& [key, client] : m_clients)
        if (client.assigned == handle) Notify(key, client, gone, "removed", notifications);
    return true;
}

// Computes z from the base and start time and not from the last z, so repeated calls don't add up.
// The run goes on at either limit until it is stopped.
void SwivelrigService::SettleZoom(MountState& mount, bool stop) {
    if (mount.zoomRunDirection == 0) return;
    const std::uint64_t now = m_clock();
    // The comparison keeps the unsigned subtraction from wrapping when the clock is not past the
    // start.
    const std::uint64_t steps = now > mount.zoomRunSince ? (now - mount.zoomRunSince) / kZoomRunStepMs : 0;
    // Limited to 100 in 64 bits before the cast, so a run left alone for long cannot overflow the
    // int. With base 40, direction -1, step size 3 and 450 ms, 4 steps reach 12 and z becomes 28.
    const std::uint64_t reach = std::min<std::uint64_t>(steps * static_cast<std::uint64_t>(mount.zoomStepSize), kZoomMax);
    const int moved = static_cast<int>(reach) * mount.zoomRunDirection;
    mount.z = std::clamp(mount.zoomRunBase + moved, 0, kZoomMax);
    if (stop) mount.zoomRunDirection = 0;
}

std::vector<int> SwivelrigService::Handles() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<int> handles;
    for (const auto& mount : m_mounts) handles.push_back(mount.config.handle);
    return handles;
}

// Returns a copy, so the caller can read it without the lock. Not const, because settling the zoom
// writes z.
std::optional<MountState> SwivelrigService::Mount(int handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    MountState* mount = FindMount(handle);
    if (!mount) return std::nullopt;
    SettleZoom(*mount, false);
    return *mount;
}

}  // namespace swivelrig
