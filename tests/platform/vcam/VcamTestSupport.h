#pragma once
// Helpers for tests of the virtual camera: an installed camera that is
// removed again (with its shared memory) when the test ends, raw driver
// requests built by hand, frame patterns that reveal a torn copy, and child
// processes that talk to the test over pipes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcam/DriverProtocol.h"
#include "platform/vcam/VcamControlDevice.h"
#include "platform/vcam/VcamInstall.h"

namespace vcamtest {

using namespace platform::vcam;

inline void Put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }  // the tests run little-endian
inline std::uint32_t Get32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A triple request written field by field from the documented offsets.
inline std::array<std::uint8_t, 40> RawTriple(std::uint32_t id, std::uint32_t flags, std::uint32_t a = 0,
                                              std::uint32_t b = 0, std::uint32_t c = 0) {
    std::array<std::uint8_t, 40> r{};
    const std::uint8_t set[16] = {0xD8, 0x3C, 0xBF, 0x4B, 0xFD, 0x18, 0x70, 0x44,
                                  0x98, 0xF2, 0x01, 0x2D, 0x81, 0x83, 0x80, 0x05};
    std::memcpy(r.data(), set, 16);
    Put32(r.data() + 16, id);
    Put32(r.data() + 20, flags);
    Put32(r.data() + 24, a);
    Put32(r.data() + 28, b);
    Put32(r.data() + 32, c);
    return r;
}

inline std::vector<std::uint8_t> RawText(std::uint32_t id, std::uint32_t flags, const std::string& text) {
    std::vector<std::uint8_t> r(1048, 0);
    const auto head = RawTriple(id, flags);
    std::memcpy(r.data(), head.data(), 24);
    std::memcpy(r.data() + 24, text.data(), std::min<std::size_t>(text.size(), 1024));
    return r;
}

template <typename Buffer>
platform::ErrorCode Send(IDriverDevice& device, Buffer& buffer, std::uint32_t* returned) {
    return device.DeviceIoControl(IOCTL_KS_PROPERTY, buffer.data(), static_cast<std::uint32_t>(buffer.size()),
                                  buffer.data(), static_cast<std::uint32_t>(buffer.size()), returned);
}

// Opens or closes the admission the way the program does.
inline bool SetAdmission(const std::string& segment, bool open) {
    auto device = VcamControlDevice::Open(segment);
    if (!device) return false;
    auto r = open ? RawTriple(0, 2, kAdmissionValues[0], kAdmissionValues[1], kAdmissionValues[2]) : RawTriple(0, 2);
    std::uint32_t returned = 0;
    return Send(*device, r, &returned) == platform::ERROR_SUCCESS;
}

// Installs the camera for the test's private user folders and removes it
// (unlinking the shared memory) afterwards.
class InstalledCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InstallVirtualCamera(), VcamError::None);
        ASSERT_TRUE(FindVirtualCamera(&camera));
    }
    void TearDown() override { RemoveVirtualCamera(); }
    InstalledCamera camera;
};

// Frame `sequence` has a size of its own and every byte set to one value, so
// a copy that mixes two frames, or a size from another frame, shows.
inline int PatternWidth(std::uint64_t sequence) { return 64 + static_cast<int>(sequence % 5) * 16; }
inline int PatternHeight(std::uint64_t sequence) { return 48 + static_cast<int>(sequence % 3) * 8; }
inline std::uint8_t PatternByte(std::uint64_t sequence) { return static_cast<std::uint8_t>(sequence * 37 + 11); }
inline void FillPattern(std::uint64_t sequence, std::vector<std::uint8_t>* frame, int width, int height) {
    frame->assign(static_cast<std::size_t>(width) * height * 3, PatternByte(sequence));
}
inline bool MatchesPattern(std::uint64_t sequence, const std::uint8_t* data, std::size_t bytes, bool checkSize,
                           std::uint32_t width, std::uint32_t height) {
    if (checkSize && (width != static_cast<std::uint32_t>(PatternWidth(sequence)) ||
                      height != static_cast<std::uint32_t>(PatternHeight(sequence))))
        return false;
    const std::uint8_t want = PatternByte(sequence);
    for (std::size_t i = 0; i < bytes; ++i)
        if (data[i] != want) return false;
    return true;
}

// A forked child that runs `body` with a pipe to report to the parent;
// killed (if still running) and reaped when the object goes.
class Child {
public:
    explicit Child(const std::function<int(int reportFd)>& body) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            _exit(body(fds[1]));
        }
        close(fds[1]);
        m_report = fds[0];
    }
    ~Child() {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_report >= 0) close(m_report);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    // The next report of the child (blocks until it writes or exits); false at its end.
    template <typename T>
    bool Read(T* value) {
        std::size_t got = 0;
        auto* out = reinterpret_cast<std::uint8_t*>(value);
        while (got < sizeof(T)) {
            const ssize_t n = read(m_report, out + got, sizeof(T) - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    // The exit status as waitpid gives it.
    int Wait() {
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
        return status;
    }

private:
    pid_t m_pid = -1;
    int m_report = -1;
    bool m_reaped = false;
};

template <typename T>
inline void Report(int fd, const T& value) {
    const ssize_t n = write(fd, &value, sizeof value);
    (void)n;
}

}  // namespace vcamtest
