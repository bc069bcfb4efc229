#pragma once
// What the mount service stand-in knows and answers: the simulated mounts,
// the registered clients and the mount each client is to use, and the reply
// to every request. It makes no system calls: the channels, the notification
// pipe connections and the log live around it (HostChannel, Notifier, main).
//
// Which mount a client uses: the one it registered with "&device_handle=";
// until it chose one, the first mount that is plugged in. A client left
// without a mount (none yet, or its mount was removed) is offered the next
// mount that is plugged in, unless it chose "none" (-1). A client only hears
// of its own mount, always with "use_handle" set to that mount (a client that
// used mount 0 would otherwise follow any other mount's notification, whose
// absent "use_handle" reads as 0). Choosing another mount tells the client
// "removed" for the one it leaves.
//
// Thread rule: any thread. Lock rule: m_lock around all state; Handle and the
// plug operations never call out while holding it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MountConfig.h"

namespace swivelrig {

// Where simulated mounts may move (degrees) and zoom (percent).
inline constexpr float kPanLimit = 170.0f;
inline constexpr float kTiltLimit = 60.0f;
inline constexpr int kZoomMax = 100;
inline constexpr int kMaxZoomStepSize = 10;
inline constexpr int kMaxZoomSpeed = 8;
inline constexpr int kMaxPanTiltStepSize = 5;
inline constexpr int kMaxDescriptionPadding = 4000;
// A mount of version "1.9" runs its zoom from "zoom=in" or "zoom=out" until
// "zoom=stop": one step at the start and one more every interval.
inline constexpr std::uint64_t kZoomRunStepMs = 100;
inline constexpr const char* kRunningZoomVersion = "1.9";

struct Notification {
    std::string client;    // "name,pid"
    std::string pipeName;  // the Windows pipe name of the client
    std::string text;
};

struct MountState {
    MountConfig config;
    float x = 0, y = 0;
    int z = 0;
    bool autoFocus = false;
    bool recording = false;
    int zoomStepSize = 1;
    int zoomSpeed = 1;
    int panTiltStepSize = 1;
    bool led = false, buffering = false, digitalZoom = false;
    std::string zoomMotion = "stop", focusMotion = "stop";
    // A running zoom ("1.9"): z = zoomRunBase + zoomRunDirection * zoomStepSize
    // per kZoomRunStepMs since zoomRunSince, within 0..kZoomMax.
    int zoomRunDirection = 0;
    int zoomRunBase = 0;
    std::uint64_t zoomRunSince = 0;
    std::string status = "initialized";
};

class SwivelrigService {
public:
    // The reply to one request text. `deviceHandle` is the mount of the
    // device channel the request came on, or nullopt for the service channel.
    std::string Handle(const std::string& request, std::optional<int> deviceHandle,
                       std::vector<Notification>* notifications);

    // A mount arrives (false when its handle is taken or it is invalid) or leaves.
    bool Plug(const MountConfig& mount, std::vector<Notification>* notifications, std::string* error);
    bool Remove(int handle, std::vector<Notification>* notifications);

    // The milliseconds the zoom runs are measured in (a steady clock by
    // default); set before the first request.
    void SetClock(std::function<std::uint64_t()> nowMs) { m_clock = std::move(nowMs); }

    std::vector<int> Handles() const;
    // The mount as it is now (a running zoom brought up to date).
    std::optional<MountState> Mount(int handle);

    // Faults for tests: replies without "result"; descriptions padded with
    // a "pad" key of this many characters.
    std::atomic<bool> omitResult{false};
    std::atomic<int> descriptionPadding{0};

private:
    struct Client {
        std::string pipeName;
        std::optional<int> chosen;  // set once the client chose (-1: none)
        int assigned = -1;          // the mount it is told about; -1 none
    };

    std::string Answer(const std::string& request, std::optional<int> deviceHandle,
                       std::vector<Notification>* notifications);
    std::string Register(const std::string& param, const std::string* deviceHandle,
                         std::vector<Notification>* notifications);
    std::string SendDescriptions(const std::string& param, const std::string* client,
                                 std::vector<Notification>* notifications);
    std::string DeviceCommand(MountState& mount, const std::string& command, const std::string& param);
    std::string Description(const MountState& mount) const;
    void Notify(const std::string& key, const Client& client, const MountState& mount, const std::string& status,
                std::vector<Notification>* notifications) const;
    MountState* FindMount(int handle);
    // Brings a running zoom's z up to now; with `stop` the run ends there.
    void SettleZoom(MountState& mount, bool stop);

    std::function<std::uint64_t()> m_clock = SteadyMs;
    static std::uint64_t SteadyMs();

    mutable std::mutex m_lock;
    std::vector<MountState> m_mounts;          // m_lock, in plug order
    std::map<std::string, Client> m_clients;   // m_lock, by "name,pid"
};

}  // namespace swivelrig
