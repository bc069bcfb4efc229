// vistrelo-vcam: installs or removes the virtual camera for the current user,
// shows its state, and reads it as a webcam application would.
//
// Exit codes: 0 done; 1 failed; 2 bad arguments; 3 not installed; 4 every
// reader slot taken.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FrameFormats.h"
#include "platform/registry/Registry.h"
#include "platform/sys/Sys.h"
#include "platform/vcam/VcamInstall.h"
#include "platform/vcam/VcamReader.h"
#include "platform/vcam/VcamSegment.h"

using namespace platform::vcam;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotInstalled = 3;
constexpr int kExitReadersFull = 4;

constexpr int kDefaultFrameTimeoutMs = 10000;
constexpr long kMaxFrameCount = 1000000;
constexpr long kMaxTimeoutMs = 3600 * 1000;
constexpr const char* kFramePattern = "%s/frame-%06ld.ppm";
// Waits are cut into slices so that a reader without a time limit stays
// interruptible and notices a removal.
constexpr int kWaitSliceMs = 1000;
// Nothing announces a new installation, so a reader whose camera was removed looks this often.
constexpr auto kReinstallPoll = std::chrono::milliseconds(250);
constexpr const char* kWaitingForWriter = "waiting for a process to feed the virtual camera";
constexpr const char* kWaitingForInstall = "the virtual camera was removed; waiting for it to be installed again";

constexpr const char* kUsage =
    "usage: vistrelo-vcam install\n"
    "       vistrelo-vcam remove\n"
    "       vistrelo-vcam status\n"
    "       vistrelo-vcam read --frames N --out DIR [--timeout MS]\n"
    "       vistrelo-vcam read --stream [--frames N] [--timeout MS]\n"
    "\n"
    "read --frames writes DIR/frame-000001.ppm and so on (binary PPM, RGB, top-down).\n"
    "read --stream writes YUV4MPEG2 (4:4:4, \"C444\") to standard output, e.g. for\n"
    "`vistrelo-vcam read --stream | ffplay -`. --timeout is how long to wait for each\n"
    "new frame (default 10000 ms with --frames alone; 0, for ever, with --stream).\n"
    "Only frames of a live feed count; a reader whose camera is removed and\n"
    "installed again attaches anew. The stream states the feed's frame rate.\n"
    "status lists each output with its readers: the shared memory (\"readers\"), each\n"
    "v4l2loopback device fed (\"loopback device: /dev/videoN, readers: R\"; eight at\n"
    "most, any more only counted) and the PipeWire camera node (\"pipewire node\").\n"
    "Exit codes: 0 done, 1 failed, 2 bad arguments, 3 not installed, 4 no reader slot free.\n";

int Usage(const char* problem) {
    std::fprintf(stderr, "vistrelo-vcam: %s\n%s", problem, kUsage);
    return kExitUsage;
}

int Fail(int code, const std::string& text) {
    std::fprintf(stderr, "vistrelo-vcam: %s\n", text.c_str());
    return code;
}

int ExitFor(VcamError error) {
    if (error == VcamError::NotInstalled) return kExitNotInstalled;
    if (error == VcamError::ReaderTableFull) return kExitReadersFull;
    return kExitFailed;
}

bool ParseCount(const char* text, long limit, long* value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed < 0 || parsed > limit) return false;
    *value = parsed;
    return true;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// The error in words; for the registry, which file and why.
std::string Explained(VcamError error, platform::ErrorCode registryError) {
    std::string text = VcamErrorText(error);
    if (error == VcamError::RegistryFailed)
        text += std::string(": ") + platform::RegistryFilePath() + ": " + platform::RegistryErrorText(registryError);
    return text;
}

int Install() {
    platform::ErrorCode registryError = platform::ERROR_SUCCESS;
    const VcamError error = InstallVirtualCamera(&registryError);
    if (error != VcamError::None)
        return Fail(ExitFor(error), "cannot install: " + Explained(error, registryError));
    std::printf("installed the %s virtual camera for this user (shared memory %s)\n", kVirtualCameraFriendlyName,
                SegmentNameForUser().c_str());
    return kExitOk;
}

int Remove() {
    platform::ErrorCode registryError = platform::ERROR_SUCCESS;
    const VcamError error = RemoveVirtualCamera(&registryError);
    if (error != VcamError::None)
        return Fail(ExitFor(error), "cannot remove: " + Explained(error, registryError));
    std::printf("removed the %s virtual camera for this user\n", kVirtualCameraFriendlyName);
    return kExitOk;
}

int Status() {
    InstalledCamera camera;
    if (!FindVirtualCamera(&camera)) return Fail(kExitNotInstalled, VcamErrorText(VcamError::NotInstalled));
    std::unique_ptr<VcamSegment> segment;
    if (const VcamError error = VcamSegment::Open(camera.segmentName, &segment); error != VcamError::None)
        return Fail(ExitFor(error), VcamErrorText(error));
    const VcamStatus s = segment->ReadStatus();
    std::printf("device: %s (%s)\n", camera.friendlyName.c_str(), camera.devicePath.c_str());
    std::printf("driver version: %u\n", s.driverVersion);
    std::printf("holder: %s\n", s.holder.empty() ? "(none)" : s.holder.c_str());
    std::printf("readers: %u of %u\n", s.readers, s.maxReaders);
    std::printf("loopback readers: %u\n", s.loopbackReaders);
    if (s.loopbackDeviceCount == 0) std::printf("loopback device: (none)\n");
    for (const LoopbackEntry& device : s.loopbackDevices) {
        if (device.videoNumber >= 0)
            std::printf("loopback device: /dev/video%d, readers: %u\n", device.videoNumber, device.readers);
        else
            std::printf("loopback device: (no /dev/video number), readers: %u\n", device.readers);
    }
    if (s.loopbackDeviceCount > s.loopbackDevices.size())
        std::printf("loopback devices not listed: %zu\n", s.loopbackDeviceCount - s.loopbackDevices.size());
    std::printf("pipewire node: %s\n", s.pipewirePublished ? "vistrelo (published)" : "(not published)");
    std::printf("pipewire readers: %u\n", s.pipewireReaders);
    if (s.width && s.height)
        std::printf("current size: %ux%u\n", s.width, s.height);
    else
        std::printf("current size: (none)\n");
    std::printf("frames written: %llu\n", static_cast<unsigned long long>(s.framesWritten));
    std::printf("writer: %s\n", s.writerPid ? ("process " + std::to_string(s.writerPid)).c_str() : "(none)");
    std::printf("admission: %s\n", s.admissionOpen ? "open" : "closed");
    return kExitOk;
}

struct ReadOptions {
    bool stream = false;
    long frames = -1;  // -1: until stopped (stream only)
    std::string out;
    long timeoutMs = -1;
};

void Note(const char* text) { std::fprintf(stderr, "vistrelo-vcam: %s\n", text); }

// Why a frame did not come; the caller waits on for these.
bool IsWaitable(VcamError error) {
    return error == VcamError::TimedOut || error == VcamError::NoWriter || error == VcamError::Overtaken ||
           error == VcamError::Damaged || error == VcamError::Removed;
}

// One reader that follows the camera: when it is removed, the reader lets go
// and attaches to the next installation.
class FollowingReader {
public:
    VcamError Attach() {
        InstalledCamera camera;
        if (!FindVirtualCamera(&camera)) return VcamError::NotInstalled;
        return VcamReader::Attach(camera.segmentName, &m_reader);
    }

    // Waits up to timeoutMs (0: for ever) for a frame newer than the last one handed out.
    VcamError Next(long timeoutMs, bool sayWhenWaiting, std::vector<std::uint8_t>* pixels, FrameInfo* info) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        bool toldWaiting = false;
        VcamError why = VcamError::TimedOut;
        for (;;) {
            long slice = kWaitSliceMs;
            if (timeoutMs > 0) {
                const long left = static_cast<long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count());
                if (left <= 0) return why;
                slice = std::min(slice, left);
            }
            if (!m_reader) {
                if (Attach() == VcamError::None) {
                    m_last = 0;  // a new segment counts from 1 again
                    continue;
                }
                std::this_thread::sleep_for(std::min(kReinstallPoll, std::chrono::milliseconds(slice)));
                continue;
            }
            if (sayWhenWaiting && !toldWaiting && !m_reader->Segment().WriterAlive()) {
                Note(kWaitingForWriter);
                toldWaiting = true;
            }
            why = m_reader->ReadNext(m_last, static_cast<int>(slice), pixels, info);
            if (why == VcamError::None) {
                m_last = info->sequence;
                return why;
            }
            if (!IsWaitable(why)) return why;
            if (why == VcamError::Removed) {
                m_reader.reset();  // frees the slot in the old segment
                Note(kWaitingForInstall);
            }
        }
    }

private:
    std::unique_ptr<VcamReader> m_reader;
    std::uint64_t m_last = 0;
};

int Read(const ReadOptions& options) {
    FollowingReader reader;
    if (const VcamError error = reader.Attach(); error != VcamError::None)
        return Fail(ExitFor(error), VcamErrorText(error));
    const long timeout = options.timeoutMs >= 0 ? options.timeoutMs : options.stream ? 0 : kDefaultFrameTimeoutMs;
    std::vector<std::uint8_t> pixels, chunk;
    std::uint32_t streamWidth = 0, streamHeight = 0;
    for (long n = 1; options.frames < 0 || n <= options.frames; ++n) {
        FrameInfo info;
        const VcamError error = reader.Next(timeout, options.stream, &pixels, &info);
        if (error == VcamError::TimedOut)
            return Fail(kExitFailed, "no new frame arrived within " + std::to_string(timeout) + " ms");
        if (error != VcamError::None) return Fail(ExitFor(error), VcamErrorText(error));
        const int width = static_cast<int>(info.width), height = static_cast<int>(info.height);
        if (!options.stream) {
            char path[4096];
            std::snprintf(path, sizeof path, kFramePattern, options.out.c_str(), n);
            if (!WriteFile(path, MakePpm(pixels.data(), width, height)))
                return Fail(kExitFailed, std::string("cannot write ") + path + ": " + std::strerror(errno));
            std::printf("%s %dx%d frame %llu\n", path, width, height, static_cast<unsigned long long>(info.sequence));
            continue;
        }
        chunk.clear();
        if (streamWidth == 0) {
            streamWidth = info.width;
            streamHeight = info.height;
            const std::string header = MakeStreamHeader(width, height, RateOfInterval(info.frameInterval));
            chunk.insert(chunk.end(), header.begin(), header.end());
        } else if (info.width != streamWidth || info.height != streamHeight) {
            // A YUV4MPEG2 stream has one size; a resized camera ends it.
            return Fail(kExitFailed, "the frame size changed from " + std::to_string(streamWidth) + "x" +
                                         std::to_string(streamHeight) + " to " + std::to_string(width) + "x" +
                                         std::to_string(height) + "; the stream ends");
        }
        AppendStreamFrame(pixels.data(), width, height, &chunk);
        if (!platform::sys::WriteAll(STDOUT_FILENO, chunk.data(), chunk.size(), "standard output")) {
            if (errno == EPIPE) return kExitOk;  // the viewer closed the stream
            return Fail(kExitFailed, std::string("cannot write the stream: ") + std::strerror(errno));
        }
    }
    return kExitOk;
}

int ParseRead(int argc, char** argv) {
    ReadOptions options;
    bool framesGiven = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--stream") {
            options.stream = true;
        } else if (arg == "--frames") {
            if (!ParseCount(value, kMaxFrameCount, &options.frames) || options.frames < 1)
                return Usage("--frames needs a number from 1 to 1000000");
            framesGiven = true;
            ++i;
        } else if (arg == "--out") {
            if (!value || !*value) return Usage("--out needs a folder");
            options.out = value;
            ++i;
        } else if (arg == "--timeout") {
            if (!ParseCount(value, kMaxTimeoutMs, &options.timeoutMs))
                return Usage("--timeout needs milliseconds from 0 to 3600000");
            ++i;
        } else {
            return Usage(("unknown argument '" + arg + "'").c_str());
        }
    }
    if (options.stream && !options.out.empty()) return Usage("--stream and --out exclude each other");
    if (!options.stream) {
        if (!framesGiven || options.out.empty()) return Usage("read needs --frames N --out DIR, or --stream");
        struct stat info {};
        if (stat(options.out.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return Usage(("'" + options.out + "' is not a folder").c_str());
    }
    return Read(options);
}

}  // namespace

int main(int argc, char** argv) {
    // A closed viewer shows up as EPIPE from write, not as a fatal signal.
    signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return Usage("no command given");
    const std::string command = argv[1];
    if (command == "read") return ParseRead(argc, argv);
    if (argc > 2) return Usage(("'" + command + "' takes no arguments").c_str());
    if (command == "install") return Install();
    if (command == "remove") return Remove();
    if (command == "status") return Status();
    if (command == "--help" || command == "help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    return Usage(("unknown command '" + command + "'").c_str());
}
