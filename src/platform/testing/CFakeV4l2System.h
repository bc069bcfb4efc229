#pragma once
// A kernel with V4L2 devices for the tests of capture and of the loopback
// output alike. Capture devices have the formats, sizes, intervals and
// controls a test gives, memory-mapped buffers the test fills with
// PushFrame, and unplugging, after which every call on an open descriptor
// fails with ENODEV and poll reports POLLERR | POLLHUP, as the kernel does.
// Loopback devices answer as v4l2loopback does as far as the output uses it
// (QUERYCAP, the output format, the frame interval, the usage event,
// whole-frame writes, streaming through mapped buffers, openers, removal),
// and keep every frame written or queued for the test to read back.
#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/capture/CameraMotionControls.h"
#include "platform/v4l2/IV4l2System.h"

namespace platform::testing {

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

// The pan, tilt and zoom controls of a camera that moves itself, in one form,
// with the ranges common conference cameras report: pan and tilt in arc
// seconds (+-36000 and +-18000, a degree a step), zoom 100..500. Relative
// controls are write-only, as the kernel's are.
std::vector<FakeControl> FakeMotionControls(capture::MotionForm form, bool panTilt = true, bool zoom = true);

// A capture device.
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

// A v4l2loopback output device: what it is, and what it saw.
struct FakeLoopbackDevice {
    std::string path, name, card;
    std::uint32_t caps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::uint32_t version = (0u << 16) | (12u << 8) | 7u;  // the module's: 0.12.7 (QUERYCAP says the kernel's)
    std::set<std::uint32_t> refusedFormats;                 // S_FMT answers EBUSY for these
    bool clampSize = false;                                 // S_FMT answers a size of its own (640x480)
    int otherOpeners = 0;
    int generation = 0;  // a device added again at the same path is another device
    std::uint32_t maxBuffers = 2;           // REQBUFS grants no more (v4l2loopback's default max_buffers)
    std::map<unsigned long, int> failures;  // an ioctl request and the errno the device answers it with

    int opens = 0;
    bool open = false;
    bool subscribed = false;
    v4l2_pix_format format{};
    v4l2_fract timePerFrame{};
    std::vector<std::vector<std::uint8_t>> frames;  // by write() and by QBUF, in order
    std::size_t framesQueued = 0;                     // of them, the ones that came by QBUF
    std::vector<std::uint32_t> queuedIndices;         // the buffer of each QBUF
    std::vector<v4l2_buffer> queuedBuffers;           // what each QBUF said
    // The sequence a reader's DQBUF gives each frame: write() frames are numbered
    // by the module; 0.12.x hands out 0 for queued ones, whatever QBUF said.
    std::vector<std::uint32_t> readSequences;
    std::uint32_t writtenSequence = 0;
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> buffers;  // the streaming buffers' memory
    std::deque<std::uint32_t> doneBuffers;  // queued, for DQBUF to hand back oldest first
    bool streaming = false;
    bool holdBuffers = false;               // DQBUF answers EAGAIN: every reader is behind
    std::deque<std::uint32_t> usageEvents;  // counts the module will send
};

// Thread rule: any thread.
// Lock rule: m_lock guards everything; Poll waits on m_changed without holding it.
class CFakeV4l2System : public v4l2::IV4l2System {
public:
    // Capture devices.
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
    v4l2_pix_format CurrentFormat(const std::string& node) const;
    v4l2_fract CurrentInterval(const std::string& node) const;
    std::int32_t ControlValue(const std::string& node, std::uint32_t id) const;
    int ButtonPresses(const std::string& node, std::uint32_t id) const;
    // Every control value the device took, in order, as (id, value).
    std::vector<std::pair<std::uint32_t, std::int32_t>> ControlWrites(const std::string& node) const;
    // The next ioctl `request` on the device fails with `error`.
    void FailNext(const std::string& node, unsigned long request, int error);
    // Every open of the device fails with `error` (0: opens work again),
    // as for a camera another program holds or a user may not read.
    void FailOpens(const std::string& node, int error);

    // Loopback devices. Adds one; its card equals its name unless a test
    // changes it (before the device is used, or through Change).
    FakeLoopbackDevice& Add(const std::string& path, const std::string& name);
    // The module went away: the node disappears and every call on it fails with ENODEV.
    void Remove(const std::string& path);
    template <typename Edit>
    void Change(const std::string& path, Edit change) {
        std::lock_guard<std::mutex> guard(m_lock);
        change(m_loopbacks.at(path));
    }
    // A copy of the device's state (empty path once removed).
    FakeLoopbackDevice Device(const std::string& path) const;
    std::size_t FrameCount(const std::string& path) const { return Device(path).frames.size(); }

    // Descriptors handed out and not closed, and mappings not undone, of every device.
    std::size_t OpenDescriptors() const;
    std::size_t Mappings() const;

    std::vector<v4l2::V4l2Node> ListNodes() override;
    std::vector<std::string> StableLinks(const std::string& node) override;
    int Open(const std::string& path) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    long Write(int fd, const void* data, std::size_t length) override;
    void* Mmap(int fd, std::size_t length, long offset, int* error) override;
    int Munmap(void* address, std::size_t length) override;
    int Poll(int fd, short events, int timeoutMs) override;
    int CountOtherOpeners(const std::string& path) override;

private:
    struct Buffer {
        std::vector<std::uint8_t> memory;
        enum class Where { Dequeued, Queued, Done } where = Where::Dequeued;
        std::uint32_t bytesUsed = 0, flags = 0, sequence = 0;
        timeval timestamp{};
    };
    struct CaptureDevice {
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
        std::vector<std::pair<std::uint32_t, std::int32_t>> writes;
        std::map<unsigned long, int> failures;
        int openError = 0;  // what every open answers; 0: opens work
        int openCount = 0;
    };
    // An open descriptor: of a capture device, or of a loopback device by path and generation.
    struct Descriptor {
        CaptureDevice* capture = nullptr;
        std::string loopbackPath;
        int generation = 0;
    };
    struct Mapping {
        std::size_t length = 0;
        // A loopback mapping keeps its memory, as the kernel's does, when the device goes away.
        std::shared_ptr<std::vector<std::uint8_t>> kept;
    };

    CaptureDevice* Find(const std::string& node);
    const CaptureDevice* Find(const std::string& node) const;
    CaptureDevice* CaptureOf(int fd);          // null when the descriptor is not open on a capture device
    FakeLoopbackDevice* LoopbackOf(int fd);     // null when it is not open on a loopback device still there
    // Adjusts `pix` to what the device can do, as TRY_FMT does.
    void Negotiate(const CaptureDevice& device, v4l2_pix_format* pix) const;
    const FakeFrameSize* SizeOf(const CaptureDevice& device, std::uint32_t fourcc, std::uint32_t w,
                                std::uint32_t h) const;
    int CaptureIoctl(int fd, CaptureDevice& device, unsigned long request, void* argument);
    int LoopbackIoctl(FakeLoopbackDevice& device, unsigned long request, void* argument);
    void* CaptureMmap(CaptureDevice& device, std::size_t length, long offset, int* error);
    void* LoopbackMmap(FakeLoopbackDevice& device, std::size_t length, long offset, int* error);
    void FreeBuffers(CaptureDevice& device);

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<CaptureDevice>> m_devices;
    std::map<std::string, FakeLoopbackDevice> m_loopbacks;
    std::map<int, Descriptor> m_descriptors;
    std::map<void*, Mapping> m_mappings;
    int m_nextFd = 100;
    int m_generation = 0;
};

}  // namespace platform::testing
