#pragma once
#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "platform/capture/v4l2/IV4l2System.h"

namespace platform::capture::v4l2 {

// One frame size of a fake format: a discrete size with its own frame
// intervals, or a stepwise range (then `stepwise` holds the steps).
struct FakeFrameSize {
    std::uint32_t width = 0, height = 0;  // discrete; the largest for a stepwise range
    std::optional<v4l2_frmsize_stepwise> stepwise;
    std::vector<v4l2_fract> intervals;  // discrete intervals, fastest first
    std::optional<v4l2_frmival_stepwise> intervalRange;  // used instead of `intervals` when set
};

struct FakeFormat {
    std::uint32_t fourcc = 0;
    std::string description;
    std::vector<FakeFrameSize> sizes;
};

struct FakeControl {
    std::uint32_t id = 0;
    std::uint32_t type = V4L2_CTRL_TYPE_INTEGER;
    std::string name;
    std::int64_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
    std::uint32_t flags = 0;
    std::map<std::uint32_t, std::string> menu;  // menu index -> name; missing indexes are gaps
    std::int32_t value = 0;
};

struct FakeV4l2Device {
    std::string node;                // "/dev/video0"
    std::vector<std::string> links;  // what StableLinks answers for it
    std::string card = "Fake Camera", driver = "fake", busInfo = "usb-0000:00:14.0-1";
    std::uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::vector<FakeFormat> formats;
    std::vector<FakeControl> controls;
    std::uint32_t rowPadding = 0;  // bytes a row carries beyond its pixels (packed formats only)
    std::uint32_t maxBuffers = 8;
};

// A kernel with V4L2 devices that tests register and drive: formats, sizes,
// intervals and controls as given, memory-mapped buffers the test fills
// with PushFrame, and unplugging, after which every call on an open
// descriptor fails with ENODEV and poll reports POLLERR | POLLHUP, as the
// kernel does.
// Thread rule: any thread.
// Lock rule: m_lock guards everything; Poll waits on m_changed without holding it.
class CFakeV4l2System : public IV4l2System {
public:
    void Add(FakeV4l2Device device);
    // Unplugs the device: gone from the listing, its open descriptors dead.
    void Unplug(const std::string& node);

    // Fills the oldest queued buffer of the streaming device with `bytes`
    // (bytesused is their size unless `bytesUsed` says otherwise). False when
    // the device does not stream or no buffer is queued (the frame is lost).
    bool PushFrame(const std::string& node, const std::vector<std::uint8_t>& bytes,
                   std::optional<std::uint32_t> bytesUsed = {}, std::uint32_t flags = 0);
    bool IsStreaming(const std::string& node) const;
    std::size_t QueuedBuffers(const std::string& node) const;
    std::size_t OpenDescriptors(const std::string& node) const;
    std::size_t Mappings() const;
    v4l2_pix_format CurrentFormat(const std::string& node) const;
    v4l2_fract CurrentInterval(const std::string& node) const;
    std::int32_t ControlValue(const std::string& node, std::uint32_t id) const;
    int ButtonPresses(const std::string& node, std::uint32_t id) const;
    // The next ioctl `request` on the device fails with `error`.
    void FailNext(const std::string& node, unsigned long request, int error);

    std::vector<std::string> ListVideoNodes() override;
    std::vector<std::string> StableLinks(const std::string& node) override;
    int Open(const std::string& path) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    void* Mmap(int fd, std::size_t length, long offset, int* error) override;
    int Munmap(void* address, std::size_t length) override;
    int Poll(int fd, short events, int timeoutMs) override;

private:
    struct Buffer {
        std::vector<std::uint8_t> memory;
        enum class Where { Dequeued, Queued, Done } where = Where::Dequeued;
        std::uint32_t bytesUsed = 0, flags = 0, sequence = 0;
        timeval timestamp{};
    };
    struct Device {
        FakeV4l2Device spec;
        bool unplugged = false;
        v4l2_pix_format format{};
        v4l2_fract interval{1, 30};
        int bufferOwner = -1;  // the descriptor that holds the buffers
        bool streaming = false;
        std::vector<Buffer> buffers;
        std::vector<std::size_t> queueOrder;  // indexes of queued buffers, oldest first
        std::vector<std::size_t> doneOrder;   // filled buffers waiting for DQBUF
        std::uint32_t sequence = 0;
        std::map<std::uint32_t, int> presses;
        std::map<unsigned long, int> failures;
        int openCount = 0;
    };

    Device* Find(const std::string& node);
    const Device* Find(const std::string& node) const;
    Device* ByDescriptor(int fd);  // null when the descriptor is not open
    // Adjusts `pix` to what the device can do, as TRY_FMT does.
    void Negotiate(const Device& device, v4l2_pix_format* pix) const;
    const FakeFrameSize* SizeOf(const Device& device, std::uint32_t fourcc, std::uint32_t w, std::uint32_t h) const;
    int DeviceIoctl(int fd, Device& device, unsigned long request, void* argument);
    void FreeBuffers(Device& device);

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Device>> m_devices;
    std::map<int, Device*> m_descriptors;
    int m_nextFd = 1000;
    std::map<void*, std::size_t> m_mappings;
};

}  // namespace platform::capture::v4l2
