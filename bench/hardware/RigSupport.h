#pragma once
// What the benchmarks in the hardware rig's virtual machine share: starting
// and ending the processes they measure and reading their processor time,
// the program's settings in its registry, vivid's name, a fresh loopback
// device, the mount service stand-in and private user folders.
#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/vcam/VcamInstall.h"

extern char** environ;

namespace rig {

using Clock = std::chrono::steady_clock;

constexpr const char* kCamera = "/dev/video0";
constexpr const char* kLoopback = "/dev/video10";
constexpr auto kStartLimit = std::chrono::seconds(120);

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

[[noreturn]] inline void Fail(const std::string& why) {
    std::fprintf(stderr, "rig bench: %s\n", why.c_str());
    std::exit(1);
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline int Xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do r = ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

// The argument vector posix_spawn takes; it points into `argv`.
inline std::vector<char*> SpawnArguments(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// Runs a command to its end; its exit status.
inline int Run(const std::vector<std::string>& argv) {
    std::vector<char*> args = SpawnArguments(argv);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text ? text : "");
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// A relay process, ended with SIGTERM (then SIGKILL) when the turn is over.
class Relay {
public:
    explicit Relay(const std::vector<std::string>& argv, const std::string& log) {
        std::vector<char*> args = SpawnArguments(argv);
        posix_spawn_file_actions_t io;
        posix_spawn_file_actions_init(&io);
        posix_spawn_file_actions_addopen(&io, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&io, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&io, 1, 2);
        if (posix_spawnp(&m_pid, args[0], &io, nullptr, args.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&io);
    }
    ~Relay() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        const auto until = Clock::now() + std::chrono::seconds(30);
        int status;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (Clock::now() > until) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    pid_t pid() const { return m_pid; }
    bool Alive() const { return m_pid > 0 && kill(m_pid, 0) == 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

    // User plus system time of the process so far, in milliseconds.
    double CpuMs() const { return StatCpuMs("/proc/" + std::to_string(m_pid) + "/stat"); }

    // The same per thread name (threads of one name summed), to show where
    // the time goes.
    std::map<std::string, double> ThreadCpuMs() const {
        std::map<std::string, double> byName;
        const std::string tasks = "/proc/" + std::to_string(m_pid) + "/task";
        DIR* dir = opendir(tasks.c_str());
        if (!dir) return byName;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const std::string task = tasks + "/" + entry->d_name;
            std::string name = ReadText(task + "/comm");
            while (!name.empty() && name.back() == '\n') name.pop_back();
            byName[name] += StatCpuMs(task + "/stat");
        }
        closedir(dir);
        return byName;
    }

private:
    static double StatCpuMs(const std::string& path) {
        std::ifstream stat(path);
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double ticks = 0;
        // After the name: state is field 3; utime and stime are 14 and 15.
        for (int index = 3; index <= 15 && fields >> field; ++index)
            if (index == 14 || index == 15) ticks += std::stod(field);
        return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    pid_t m_pid = -1;
};


inline void WriteBytes(const char* path, const char* name, platform::DWORD type,
                       const std::vector<std::uint8_t>& bytes) {
    platform::HKEY key = nullptr;
    if (platform::RegCreateKeyEx(platform::HKEY_CURRENT_USER, path, platform::KEY_ALL_ACCESS, &key, nullptr) !=
        platform::ERROR_SUCCESS)
        Fail(std::string("cannot open the key ") + path);
    platform::RegSetValueEx(key, name, type, bytes.data(), static_cast<platform::DWORD>(bytes.size()));
    platform::RegCloseKey(key);
}

inline void WriteDword(const char* path, const char* name, std::uint32_t value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    WriteBytes(path, name, platform::REG_DWORD, {bytes, bytes + sizeof value});
}


inline std::string CameraCard() {
    const int fd = open(kCamera, O_RDWR | O_CLOEXEC);
    if (fd < 0) Fail(std::string("cannot open ") + kCamera);
    v4l2_capability caps{};
    Xioctl(fd, VIDIOC_QUERYCAP, &caps);
    close(fd);
    return reinterpret_cast<const char*>(caps.card);
}

inline void ReloadLoopback() {
    // v4l2loopback 0.12.7 with exclusive_caps=1 takes no new writer once one
    // has left, so each turn gets a fresh device.
    Run({"modprobe", "-r", "v4l2loopback"});
    std::vector<std::string> load = {"modprobe", "v4l2loopback"};
    for (auto& w : Words(std::getenv("RIG_LOOPBACK_OPTIONS"))) load.push_back(w);
    if (Run(load) != 0) Fail("cannot load v4l2loopback");
    const auto until = Clock::now() + kStartLimit;
    while (access(kLoopback, R_OK | W_OK) != 0)
        if (Clock::now() > until) Fail("the loopback device did not come");
}

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}


// The mount service stand-in, which the program registers with when it
// starts; it serves no mount.
inline std::unique_ptr<Relay> StartMountService(const std::string& program) {
    const std::string folder = program.substr(0, program.rfind('/'));
    const std::string service = folder + "/../../tools/swivelrig-service/swivelrig-service";
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string simulation = runtime + "/simulation.json";
    std::ofstream(simulation) << R"({"devices": [], "mounts": []})";
    setenv("VISTRELO_SIMULATION", simulation.c_str(), 1);
    const std::string log = runtime + "/service.log";
    auto process = std::make_unique<Relay>(std::vector<std::string>{service, "--log", log}, runtime + "/service.out");
    const auto until = Clock::now() + kStartLimit;
    while (ReadText(log).find("\"running\"") == std::string::npos) {
        if (Clock::now() > until) Fail("the mount service did not start: " + ReadText(runtime + "/service.out"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return process;
}

inline void PrivateFolders() {
    char base[] = "/tmp/rig-bench.XXXXXX";
    if (!mkdtemp(base)) Fail("cannot make a private folder");
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"}) {
        const std::string dir = std::string(base) + "/" + name;
        mkdir(dir.c_str(), 0700);
        setenv(name, dir.c_str(), 1);
    }
}

// "median (low-high)" in the given format of three numbers.
inline std::string MedianRange(const std::vector<double>& values, const char* format) {
    char text[96];
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::snprintf(text, sizeof text, format, Median(values), *low, *high);
    return std::string(text);
}

// What every benchmark of the machine does first: checks that it runs there,
// makes private user folders and the shared-memory virtual camera, and
// returns the camera's name, by which the program is given it.
inline std::string PrepareMachine(int argc, const char* usage) {
    if (argc < 2) Fail(usage);
    if (!std::getenv("RIG_LOOPBACK_OPTIONS")) Fail("not inside the rig's virtual machine");
    PrivateFolders();
    if (platform::vcam::InstallVirtualCamera() != platform::vcam::VcamError::None)
        Fail("cannot install the shared-memory virtual camera");
    return CameraCard();
}

}  // namespace rig
