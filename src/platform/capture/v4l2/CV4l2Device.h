#pragma once
#include <linux/videodev2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/v4l2/V4l2Formats.h"
#include "platform/v4l2/IV4l2System.h"

namespace platform::capture::v4l2 {

using platform::v4l2::IV4l2System;

// One capture capability of a device: a pixel format the graph takes at one
// frame size (or a stepwise range of sizes) with its frame intervals.
struct V4l2Capability {
    std::uint32_t fourcc = 0;
    GUID subtype = GUID_NULL;
    std::uint32_t minWidth = 0, maxWidth = 0, stepWidth = 1;
    std::uint32_t minHeight = 0, maxHeight = 0, stepHeight = 1;
    REFERENCE_TIME minInterval = 0, maxInterval = 0;  // 100-ns units; 0 when the device names none
};

// One user control (integer, boolean, menu or button).
struct V4l2Control {
    std::uint32_t id = 0;
    std::uint32_t type = 0;  // V4L2_CTRL_TYPE_*
    std::string name;
    std::int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
    std::uint32_t flags = 0;
    std::int32_t value = 0;  // the value when listed; buttons have none
    std::vector<std::pair<std::uint32_t, std::string>> menu;  // (menu index, name); indexes may have gaps
};

// What waiting for a frame ended with.
enum class WaitResult { Frame, Timeout, Lost, Failed };

struct DequeuedFrame {
    std::uint32_t index = 0;
    std::uint32_t bytesUsed = 0;
    std::uint32_t sequence = 0;
    std::int64_t timestampUs = 0;  // the driver's capture time
    const std::uint8_t* data = nullptr;
};

// An open V4L2 capture node. Errors are logged with the node and the
// reason, and returned as errno values (0 for success).
// Thread rule: formats, controls and streaming set-up on the graph's
// thread; WaitFrame and Requeue on the streaming thread while streaming.
// Lock rule: none inside; the kernel (or the fake) serialises the calls,
// and the owner never tears the buffers down while the streaming thread runs.
class CV4l2Device {
public:
    static constexpr std::uint32_t kBufferCount = 4;  // what common capture programs ask for
    static constexpr std::size_t kMaxCapabilities = 512;

    // Opens `path`; null (with *error set) when it cannot be opened.
    static std::unique_ptr<CV4l2Device> Open(std::shared_ptr<IV4l2System> system, const std::string& path, int* error);
    ~CV4l2Device();
    CV4l2Device(const CV4l2Device&) = delete;
    CV4l2Device& operator=(const CV4l2Device&) = delete;

    const std::string& Path() const { return m_path; }
    int QueryCapabilities(v4l2_capability* cap);
    // The formats the graph takes, at every size and interval the device lists.
    std::vector<V4l2Capability> Capabilities();
    int GetFormat(v4l2_pix_format* pix);
    // TRY_FMT with `set` false, S_FMT with it true; `pix` holds what the device chose.
    int NegotiateFormat(v4l2_pix_format* pix, bool set);
    int GetInterval(v4l2_fract* interval);
    int SetInterval(v4l2_fract* interval);

    std::vector<V4l2Control> Controls();
    int SetControl(std::uint32_t id, std::int32_t value);

    // REQBUFS, QUERYBUF and mmap every buffer, queue them all, STREAMON.
    int StartStreaming();
    WaitResult WaitFrame(int timeoutMs, DequeuedFrame* frame);
    int Requeue(std::uint32_t index);
    // STREAMOFF, unmap, REQBUFS 0; harmless when not streaming.
    void StopStreaming();

private:
    CV4l2Device(std::shared_ptr<IV4l2System> system, std::string path, int fd)
        : m_system(std::move(system)), m_path(std::move(path)), m_fd(fd) {}
    int Call(unsigned long request, void* argument, const char* what);
    void AddSizeCapabilities(std::uint32_t fourcc, const GUID& subtype, std::vector<V4l2Capability>* out);
    void IntervalsOf(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height,
                     std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>>* ranges);

    struct Mapping {
        void* address = nullptr;
        std::size_t length = 0;
    };
    const std::shared_ptr<IV4l2System> m_system;
    const std::string m_path;
    const int m_fd;
    std::vector<Mapping> m_buffers;
    bool m_streaming = false;
    bool m_requested = false;  // buffers were requested from the driver
};

}  // namespace platform::capture::v4l2
