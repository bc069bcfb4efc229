// The mount service stand-in: simulated mounts behind the service channel
// and one device channel per mount, notifications to every registered
// client's pipe, a JSON log of every command, and a control socket.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CommandLog.h"
#include "ControlProtocol.h"
#include "HostChannel.h"
#include "MountConfig.h"
#include "Notifier.h"
#include "RequestText.h"
#include "SwivelrigService.h"
#include "mount/ChannelNames.h"
#include "mount/SwivelrigProtocol.h"
#include "platform/ipc/SeqPacketListener.h"
#include "platform/ipc/SeqPacketSocket.h"
#include "platform/sys/Sys.h"
#include "platform/kernel/InstanceLock.h"
#include "platform/kernel/Paths.h"
#include "platform/service/ServiceState.h"

using namespace swivelrig;

namespace {

constexpr const char* kUsage =
    "usage: swivelrig-service [--mount HANDLE:VERSION:NAME]... [--simulation FILE] [--log FILE]\n"
    "                         [--start-delay-ms N] [--echo]\n"
    "       swivelrig-service --control COMMAND\n"
    "Mounts come from --mount or, without it, from the \"mounts\" key of $VISTRELO_SIMULATION.\n"
    "--echo also serves an echo socket (for benchmarks) beside the control socket.\n";
constexpr int kExitUsage = 64;
constexpr int kExitRunning = 2;
constexpr int kExitFailure = 1;
constexpr int kMaxStartDelayMs = 600000;

// Empty when there is no runtime folder, so that no path at the root of the file system is formed.
std::string EchoPath() {
    const std::string folder = platform::RuntimeFolder();
    return folder.empty() ? std::string() : folder + "/" + kEchoSocketName;
}

// Echoes every message of every connection until the wake descriptor fires:
// the plain socket exchange that benchmarks set beside the channel's.
void ServeEcho(platform::SeqPacketListener& listener, int wakeFd) {
    std::vector<char> buffer(kPipeBufferSize);
    for (;;) {
        auto connection = listener.Accept(-1, wakeFd);
        // ECANCELED marks the wake descriptor and ends the thread; after another failed accept the
        // loop tries again.
        if (!connection) {
            if (errno == ECANCELED) return;
            continue;
        }
        for (;;) {
            const ssize_t got = connection->Receive(buffer.data(), buffer.size(), kEchoIdleMs, wakeFd);
            // A count above the buffer size means that the message didn't fit, so it can't be
            // echoed whole and the connection is dropped.
            if (got <= 0 || static_cast<std::size_t>(got) > buffer.size()) break;
            if (!connection->Send(buffer.data(), static_cast<std::size_t>(got), kControlTimeoutMs)) break;
        }
        if (errno == ECANCELED) return;
    }
}

std::string ControlPath() {
    const std::string folder = platform::RuntimeFolder();
    return folder.empty() ? std::string() : folder + "/" + kControlSocketName;
}

// The client side of ServeControl: one command, one reply, and an exit status taken from whether
// the reply starts with "ok".
int RunControl(const std::string& command) {
    std::unique_ptr<platform::SeqPacketSocket> socket;
    if (const int error = platform::SeqPacketSocket::Connect(ControlPath(), socket)) {
        std::fprintf(stderr, "swivelrig-service: no running service (%s)\n", std::strerror(error));
        return kExitFailure;
    }
    // One byte more than Receive may fill, so the reply stays zero-terminated for printf and
    // strncmp.
    std::vector<char> reply(kMaxControlCommand + 1, 0);
    if (!socket->Send(command.data(), command.size(), kControlTimeoutMs) ||
        socket->Receive(reply.data(), kMaxControlCommand, kControlTimeoutMs * 5) <= 0) {
        std::fprintf(stderr, "swivelrig-service: no reply\n");
        return kExitFailure;
    }
    std::printf("%s\n", reply.data());
    return std::strncmp(reply.data(), "ok", 2) == 0 ? 0 : kExitFailure;
}

// Joins the channels, the mount model and the notifier. Requests enter through OnRequest, called
// by the channels, and control commands through Control, called from main's loop. m_devices and
// the two flags have no lock, so OnRequest must keep away from them. The channels are declared
// after m_service and m_notifier and so are destroyed before them, which matters because their
// handlers use both.
class Service {
public:
    explicit Service(CommandLog& log) : m_log(log), m_notifier(log) {}

    bool Start(const std::vector<MountConfig>& mounts) {
        int error = 0;
        // The service channel comes before the mounts, so it exists by the time a notification
        // about one of them can reach a client.
        m_serviceChannel = HostChannel::Create(
            ServiceChannelName(), [this](const std::string& request, std::uint32_t length) {
                return OnRequest(request, length, std::nullopt);
            }, &error);
        if (!m_serviceChannel) {
            std::fprintf(stderr, "swivelrig-service: cannot create the service channel: %s\n", std::strerror(error));
            return false;
        }
        for (const auto& mount : mounts) {
            std::string reason;
            // The first mount refused ends the start. Those already plugged in stay until main
            // calls Stop, which it also does after a failed start.
            if (!Plug(mount, &reason)) {
                std::fprintf(stderr, "swivelrig-service: mount %d: %s\n", mount.handle, reason.c_str());
                return false;
            }
        }
        return true;
    }

    void Stop() {
        // Drops the channels while the model and the notifier are still alive. The notifier ends
        // later, with this object, after trying what is still queued.
        m_devices.clear();
        m_serviceChannel.reset();
    }

    // Creates the mount's channel first, then adds the mount to the model and queues the
    // notifications last, so a client told about a mount finds its channel in place. A request
    // that comes in before the model knows the mount is answered with no_device.
    bool Plug(const MountConfig& mount, std::string* reason) {
        if (m_devices.count(mount.handle)) {
            *reason = "handle " + std::to_string(mount.handle) + " is plugged in already";
            return false;
        }
        // The model checks this again, but testing here avoids creating a channel for a mount that
        // would be refused.
        if (!ValidateMount(mount, reason)) return false;
        int error = 0;
        const int handle = mount.handle;
        auto channel = HostChannel::Create(
            DeviceChannelName(handle), [this, handle](const std::string& request, std::uint32_t length) {
                return OnRequest(request, length, handle);
            }, &error);
        if (!channel) {
            *reason = std::string("cannot create the device channel: ") + std::strerror(error);
            return false;
        }
        // A mount plugged in while the no_done fault is on has to behave like the ones already
        // there.
        channel->withholdDone = m_withholdDone;
        m_devices[handle] = std::move(channel);
        std::vector<Notification> notifications;
        if (!m_service.Plug(mount, &notifications, reason)) {
            // The model can still refuse, for example when the limit of mounts is reached; the
            // channel must not stay without a mount.
            m_devices.erase(handle);
            return false;
        }
        m_notifier.Queue(std::move(notifications));
        return true;
    }

    std::string Control(const std::string& text) {
        // Written before the command runs, so commands that fail are in the log as well.
        m_log.Write({{"kind", "control"}, {"command", text}});
        std::istringstream words(text);
        std::string verb;
        words >> verb;
        if (verb == "plug") {
            MountConfig mount;
            std::string handle, version, name;
            words >> handle >> version;
            // Takes the rest of the line, so names may contain spaces. "plug 3 - Basic rig"
            // becomes "3::Basic rig" for the parser; the "-" is needed because an empty version
            // can't be written as a word.
            std::getline(words >> std::ws, name);
            std::string reason;
            if (!ParseMountArgument(handle + ":" + (version == "-" ? "" : version) + ":" + name, &mount, &reason) ||
                !Plug(mount, &reason))
                return "error: " + reason;
            return "ok";
        }
        if (verb == "remove") {
            int handle = -1;
            if (!(words >> handle)) return "error: remove HANDLE";
            std::vector<Notification> notifications;
            // The model forgets the mount before its channel goes, so a request arriving in
            // between gets no_device. An unknown handle ends here and leaves the channels
            // untouched.
            if (!m_service.Remove(handle, &notifications)) return "error: no mount " + std::to_string(handle);
            m_notifier.Queue(std::move(notifications));
            m_devices.erase(handle);
            return "ok";
        }
        if (verb == "handles") {
            // Gives "ok 0,3" for two mounts and "ok " with nothing after it for none.
            std::string list;
            for (int handle : m_service.Handles()) list += (list.empty() ? "" : ",") + std::to_string(handle);
            return "ok " + list;
        }
        if (verb == "fault") return Fault(words);
        if (verb == "stop") {
            // Sets the flag only. main's loop tests it after ServeControl has returned, so the
            // "ok" is sent before the shutdown begins.
            m_stopRequested = true;
            return "ok";
        }
        return "error: unknown command";
    }

    bool stopRequested() const { return m_stopRequested; }

private:
    // Runs for service and device channels alike; device is empty for the service channel. The
    // reply doesn't wait for notifications, as Queue just hands them to the notifier's thread.
    std::string OnRequest(const std::string& request, std::uint32_t length, std::optional<int> device) {
        std::vector<Notification> notifications;
        const std::string reply = m_service.Handle(request, device, &notifications);
        const RequestText pairs(request);
        nlohmann::json entry = {{"kind", "request"}, {"channel", device ? "device" : "service"},
                                {"length", length}, {"request", request}, {"reply", reply}};
        if (device) entry["handle"] = *device;
        if (const std::string* command = pairs.Find("command")) entry["command"] = *command;
        // The whole param as the client sent it, further pairs included.
        const std::size_t param = request.find("&param=");
        if (param != std::string::npos) entry["param"] = request.substr(param + 7);
        m_log.Write(entry);
        m_notifier.Queue(std::move(notifications));
        return reply;
    }

    // Takes "service" or a decimal handle and returns null for anything else. The channel stays
    // owned by this object, so the pointer must not be kept past a remove.
    HostChannel* ChannelOf(const std::string& which) {
        if (which == "service") return m_serviceChannel.get();
        char* end = nullptr;
        const long handle = std::strtol(which.c_str(), &end, 10);
        // The empty text needs its own test, because strtol stops at its end and *end alone would
        // look like a full match.
        if (which.empty() || *end) return nullptr;
        const auto found = m_devices.find(static_cast<int>(handle));
        return found == m_devices.end() ? nullptr : found->second.get();
    }

    std::string Fault(std::istringstream& words) {
        std::string fault, argument;
        words >> fault >> argument;
        if (fault == "no_done" || fault == "no_result") {
            if (argument != "on" && argument != "off") return "error: fault " + fault + " on|off";
            const bool on = argument == "on";
            if (fault == "no_result") {
                // Set in the model, so it changes the replies on the service channel and the
                // device channels together.
                m_service.omitResult = on;
            } else {
                // Kept here for mounts plugged in later, then applied to the channels that exist
                // now. m_serviceChannel is not null, since main serves control commands only after
                // Start has succeeded.
                m_withholdDone = on;
                m_serviceChannel->withholdDone = on;
                for (auto& [handle, channel] : m_devices) channel->withholdDone = on;
            }
        } else if (fault == "pad") {
            char* end = nullptr;
            const long padding = std::strtol(argument.c_str(), &end, 10);
            // Padding outside 0..4000 is refused here, as the model appends whatever positive
            // number it is given.
            if (argument.empty() || *end || padding < 0 || padding > kMaxDescriptionPadding)
                return "error: fault pad 0.." + std::to_string(kMaxDescriptionPadding);
            m_service.descriptionPadding = static_cast<int>(padding);
        } else if (fault == "abandon_mutex" || fault == "hold_mutex" || fault == "release_mutex") {
            HostChannel* channel = ChannelOf(argument);
            if (!channel) return "error: no channel " + argument;
            if (fault == "abandon_mutex" && !channel->AbandonMutex()) return "error: mutex not taken";
            if (fault == "hold_mutex" && !channel->HoldMutex()) return "error: mutex not taken";
            // Unlike the other two, a release has no failure to report and is answered with ok.
            if (fault == "release_mutex") channel->ReleaseHeldMutex();
        } else {
            return "error: unknown fault";
        }
        // Reached only by a fault that was applied; the errors above return earlier and leave just
        // the "control" entry.
        m_log.Write({{"kind", "fault"}, {"fault", fault}, {"argument", argument}});
        return "ok";
    }

    CommandLog& m_log;
    SwivelrigService m_service;
    Notifier m_notifier;
    std::unique_ptr<HostChannel> m_serviceChannel;
    std::map<int, std::unique_ptr<HostChannel>> m_devices;
    bool m_withholdDone = false;
    bool m_stopRequested = false;
};

bool ReadFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}

// Waits up to timeoutMs for SIGTERM/SIGINT on `signals`; true when one came.
bool WaitSignal(int signals, int timeoutMs) {
    pollfd fd{signals, POLLIN, 0};
    const auto ready = platform::sys::Poll(&fd, 1, timeoutMs);
    return ready && ready.value() > 0;
}

// Handles one connection with one command and one reply, on main's thread. A client that connects
// and stays silent holds up the loop for up to kControlTimeoutMs.
void ServeControl(platform::SeqPacketListener& listener, Service& service) {
    auto connection = listener.Accept(0);
    if (!connection) return;
    std::vector<char> command(kMaxControlCommand + 1, 0);
    const ssize_t got = connection->Receive(command.data(), kMaxControlCommand, kControlTimeoutMs);
    if (got <= 0) return;
    // Has to be tested before the string is built: the buffer holds only kMaxControlCommand
    // received bytes, and a larger count would read past them.
    const std::string reply = static_cast<std::size_t>(got) > kMaxControlCommand
                                  ? std::string("error: command too long")
                                  : service.Control(std::string(command.data(), static_cast<std::size_t>(got)));
    // The result is not looked at, since the command has taken effect whether or not the client is
    // still there.
    connection->Send(reply.data(), reply.size(), kControlTimeoutMs);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<MountConfig> mounts;
    bool mountsGiven = false;
    std::string simulation = std::getenv(kSimulationVariable) ? std::getenv(kSimulationVariable) : "";
    std::string logPath;
    int startDelayMs = 0;
    bool echo = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--control" && hasValue) return RunControl(argv[++i]);
        if (arg == "--mount" && hasValue) {
            MountConfig mount;
            std::string reason;
            if (!ParseMountArgument(argv[++i], &mount, &reason)) {
                std::fprintf(stderr, "swivelrig-service: --mount %s: %s\n", argv[i], reason.c_str());
                return kExitUsage;
            }
            mounts.push_back(mount);
            mountsGiven = true;
        } else if (arg == "--simulation" && hasValue) {
            simulation = argv[++i];
        } else if (arg == "--log" && hasValue) {
            logPath = argv[++i];
        } else if (arg == "--echo") {
            echo = true;
        } else if (arg == "--start-delay-ms" && hasValue) {
            startDelayMs = std::atoi(argv[++i]);
            if (startDelayMs < 0 || startDelayMs > kMaxStartDelayMs) return kExitUsage;
        } else {
            std::fputs(kUsage, arg == "--help" ? stdout : stderr);
            return arg == "--help" ? 0 : kExitUsage;
        }
    }
    if (!mountsGiven && !simulation.empty()) {
        std::string text, reason;
        if (!ReadFile(simulation, &text) || !ParseMountsJson(text, &mounts, &reason)) {
            std::fprintf(stderr, "swivelrig-service: %s: %s\n", simulation.c_str(),
                         reason.empty() ? "cannot be read" : reason.c_str());
            return kExitUsage;
        }
    }
    const std::string runtime = platform::RuntimeFolder();
    if (runtime.empty()) {
        std::fprintf(stderr, "swivelrig-service: no runtime folder\n");
        return kExitFailure;
    }
    std::unique_ptr<platform::InstanceLock> instance;
    if (platform::InstanceLock::Create(kInstanceLockName, instance) != platform::ERROR_SUCCESS) {
        std::fprintf(stderr, "swivelrig-service: already running for %s\n", runtime.c_str());
        return kExitRunning;
    }
    // Signals arrive through a descriptor: every thread blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    CommandLog log;
    if (logPath.empty()) logPath = runtime + "/" + kDefaultLogName;
    if (!log.Open(logPath)) {
        std::fprintf(stderr, "swivelrig-service: cannot open the log %s\n", logPath.c_str());
        return kExitFailure;
    }
    platform::PublishServiceState(kServiceName, platform::SERVICE_START_PENDING);
    log.Write({{"kind", "state"}, {"state", "start_pending"}, {"pid", getpid()}});
    if (startDelayMs > 0 && WaitSignal(signals, startDelayMs)) {
        platform::PublishServiceState(kServiceName, platform::SERVICE_STOPPED);
        return 0;
    }
    int exitCode = 0;
    {
        Service service(log);
        std::unique_ptr<platform::SeqPacketListener> control;
        if (const int error = platform::SeqPacketListener::Listen(ControlPath(), control)) {
            std::fprintf(stderr, "swivelrig-service: control socket: %s\n", std::strerror(error));
            exitCode = kExitFailure;
        } else if (!service.Start(mounts)) {
            exitCode = kExitFailure;
        } else {
            std::unique_ptr<platform::SeqPacketListener> echoListener;
            std::thread echoThread;
            if (echo && platform::SeqPacketListener::Listen(EchoPath(), echoListener) == 0)
                echoThread = std::thread([&] { ServeEcho(*echoListener, signals); });
            platform::PublishServiceState(kServiceName, platform::SERVICE_RUNNING);
            log.Write({{"kind", "state"}, {"state", "running"}, {"pid", getpid()}});
            while (!service.stopRequested()) {
                pollfd fds[2] = {{signals, POLLIN, 0}, {control->fd(), POLLIN, 0}};
                if (!platform::sys::Poll(fds, 2, -1) || (fds[0].revents & POLLIN)) break;
                if (fds[1].revents & POLLIN) ServeControl(*control, service);
            }
            if (echoThread.joinable()) {
                // The signal stays pending on the descriptor, which wakes the echo thread;
                // a "stop" command raises one for it.
                if (service.stopRequested()) kill(getpid(), SIGTERM);
                echoThread.join();
            }
        }
        service.Stop();
    }
    platform::PublishServiceState(kServiceName, platform::SERVICE_STOPPED);
    log.Write({{"kind", "state"}, {"state", "stopped"}, {"pid", getpid()}});
    return exitCode;
}
