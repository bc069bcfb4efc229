#include "support/PipeWireSession.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/ChildProcess.h"

namespace test {
namespace {

constexpr const char* kSystemWirePlumberConfig = "/usr/share/wireplumber";
constexpr int kStopLimitMs = 10000;

bool Exists(const std::string& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0;
}

bool OnPath(const char* program) {
    return ChildProcess::Run("/bin/sh", {"-c", std::string("command -v ") + program}).code == 0;
}

}  // namespace

PipeWireSession::PipeWireSession() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    m_runtime = runtime ? runtime : "";
    // The bus of this session only; libpipewire's clients find the daemon by XDG_RUNTIME_DIR.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_runtime + "/bus").c_str(), 1);
    unsetenv("PIPEWIRE_REMOTE");
    unsetenv("PIPEWIRE_RUNTIME_DIR");
    unsetenv("DISPLAY");
    setenv("XDG_STATE_HOME", m_state.str().c_str(), 1);
    // The portal's permission store, which WirePlumber asks at its start,
    // keeps its database here rather than in the user's own.
    setenv("XDG_DATA_HOME", m_data.str().c_str(), 1);
    // WirePlumber reads only this folder once it is named: the system's
    // configuration, with the monitors of real devices turned off before
    // 90-enable-all.lua enables what is left.
    std::error_code error;
    std::filesystem::copy(kSystemWirePlumberConfig, m_wireplumberConfig.path(),
                          std::filesystem::copy_options::recursive, error);
    std::ofstream(m_wireplumberConfig.path() / "main.lua.d" / "60-no-devices.lua")
        << "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n";
    std::ofstream(m_wireplumberConfig.path() / "bluetooth.lua.d" / "60-no-devices.lua")
        << "bluez_monitor.enabled = false\n";
    setenv("WIREPLUMBER_CONFIG_DIR", m_wireplumberConfig.str().c_str(), 1);
}

PipeWireSession::~PipeWireSession() {
    StopDaemon(SIGTERM);
    if (m_bus) {
        m_bus->Signal(SIGTERM);
        m_bus->WaitExit(kStopLimitMs);
    }
}

bool PipeWireSession::Installed() {
    return OnPath("dbus-daemon") && OnPath("pipewire") && OnPath("wireplumber") && OnPath("pw-cli") &&
           OnPath("gst-launch-1.0") && Exists(kSystemWirePlumberConfig);
}

bool PipeWireSession::Fail(const std::string& text) {
    m_problem = text;
    return false;
}

bool PipeWireSession::Start() {
    if (m_runtime.empty()) return Fail("no XDG_RUNTIME_DIR");
    if (!m_bus) {
        const std::string socket = m_runtime + "/bus";
        m_bus = std::make_unique<ProgramProcess>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket});
        if (!WaitUntil([&] { return Exists(socket) || m_bus->Exited(); }, kPipeWireStartLimitMs) || m_bus->Exited())
            return Fail("dbus-daemon did not start: " + m_bus->Output());
    }
    // A daemon that was killed leaves its socket behind; only the new one's counts.
    const std::string socket = m_runtime + "/pipewire-0";
    unlink(socket.c_str());
    m_daemon = std::make_unique<ProgramProcess>(std::vector<std::string>{"pipewire"});
    const bool listening = WaitUntil(
        [&] {
            return m_daemon->Exited() ||
                   (Exists(socket) && ChildProcess::Run("/bin/sh", {"-c", "exec pw-cli info 0"}).out.find(
                                          "PipeWire:Interface:Core") != std::string::npos);
        },
        kPipeWireStartLimitMs);
    if (!listening || m_daemon->Exited()) return Fail("pipewire did not start: " + m_daemon->Output());
    m_wireplumber = std::make_unique<ProgramProcess>(std::vector<std::string>{"wireplumber"});
    // Its second client exports the objects it made: the policy is loaded by then.
    const bool linked = WaitUntil(
        [&] {
            return m_wireplumber->Exited() ||
                   ChildProcess::Run("/bin/sh", {"-c", "exec pw-cli ls Client"}).out.find("WirePlumber [export]") != std::string::npos;
        },
        kPipeWireStartLimitMs);
    if (!linked || m_wireplumber->Exited()) return Fail("wireplumber did not start: " + m_wireplumber->Output());
    return true;
}

void PipeWireSession::StopDaemon(int signal) {
    for (auto* process : {&m_wireplumber, &m_daemon}) {
        if (!*process) continue;
        (*process)->Signal(signal);
        (*process)->WaitExit(kStopLimitMs);
        process->reset();
    }
}

}  // namespace test
