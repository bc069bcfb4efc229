#pragma once
// One v4l2loopback device that the virtual camera feeds.
//
// Facts of the module this relies on (Debian 12 ships 0.12.7):
// - each write() is one whole frame; streaming output would need MMAP;
// - with exclusive_caps=1 the device reports OUTPUT until a writer attaches
//   and CAPTURE afterwards; in 0.12.7 a device whose writer has left shows
//   neither and refuses a new format until the module is reloaded;
// - from 0.13 a private event counts the readers that stream from it
//   (kClientUsageEvent); earlier versions tell nothing, so the processes that
//   hold it open are counted instead.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/vcam/loopback/IV4l2System.h"
#include "platform/vcam/loopback/LoopbackConverter.h"

namespace platform::vcam {

// V4L2_EVENT_PRIVATE_START + 0x08E00000 + 1; no public header defines it.
inline constexpr std::uint32_t kClientUsageEvent = 0x08000000u + 0x08E00000u + 1u;
// The first module version that sends kClientUsageEvent (KERNEL_VERSION(0, 13, 0)).
inline constexpr std::uint32_t kFirstUsageEventVersion = (0u << 16) | (13u << 8) | 0u;
// The frame rate announced when the graph does not know its own.
inline constexpr std::int64_t kDefaultFrameInterval = 333333;  // 100 ns units: 30 frames a second

// How an output learns how many applications read it.
enum class LoopbackUsage { Events, Openers };

// Thread rule: one thread at a time (the feed's thread).
// Lock rule: none; the descriptor and the buffers are its own.
class LoopbackOutput {
public:
    // Opens `node`, checks that its card is the node's name, sets the format at the picture's size (YUYV, else
    // I420 when the device refuses YUYV) and the frame interval, and
    // subscribes to the usage event where the module has it. Null with
    // *why set when the device cannot be fed.
    static std::unique_ptr<LoopbackOutput> Open(std::shared_ptr<IV4l2System> system, const V4l2Node& node,
                                                int width, int height, std::int64_t frameInterval, std::string* why);
    ~LoopbackOutput();
    LoopbackOutput(const LoopbackOutput&) = delete;
    LoopbackOutput& operator=(const LoopbackOutput&) = delete;

    // Converts one picture (BGR, bottom-up, the size given at Open) and
    // writes it: 0, or -errno of the failed write (-EIO for a short one).
    int WriteFrame(const std::uint8_t* bgrBottomUp);
    // Writes the last converted frame again, so readers never starve while
    // the camera pauses; 0 before the first frame.
    int Rewrite();
    // Refreshes the reader count: events are taken as they come, openers are
    // counted only when `countOpeners` (the scan is not free). The count.
    int UpdateReaders(bool countOpeners);

    int Readers() const { return m_readers; }
    LoopbackUsage Usage() const { return m_usage; }
    const V4l2Node& Node() const { return m_node; }
    const LoopbackFrameLayout& Layout() const { return m_converter.Layout(); }
    LoopbackFormat Format() const { return m_format; }
    std::uint64_t FramesWritten() const { return m_framesWritten; }

private:
    LoopbackOutput(std::shared_ptr<IV4l2System> system, V4l2Node node, int fd, LoopbackFormat format, int width,
                   int height, LoopbackUsage usage);
    int WriteConverted();

    const std::shared_ptr<IV4l2System> m_system;
    const V4l2Node m_node;
    const int m_fd;
    const LoopbackFormat m_format;
    LoopbackConverter m_converter;
    const LoopbackUsage m_usage;
    bool m_haveFrame = false;
    int m_readers = 0;
    std::uint64_t m_framesWritten = 0;
};

}  // namespace platform::vcam
