#pragma once
// One v4l2loopback device that the virtual camera feeds.
//
// Facts of the module this relies on (Debian 12 ships 0.12.7):
// - each write() is one whole frame, which the kernel copies into the
//   module's buffers; streaming output with MMAP buffers spares that copy;
// - 0.12.7 numbers the frames that come by write() but hands readers
//   sequence 0 for every buffer queued by QBUF, whatever the writer put
//   there (v4l2-ctl --verbose reads 0.00 fps), so it is fed by write();
//   QUERYCAP's version is no help there (0.12.7 leaves the kernel's in it,
//   6.1.197 in the rig), but the usage event below is new in 0.13: a
//   module that takes its subscription is fed through mapped buffers;
// - an output buffer is done as soon as it is queued, and DQBUF hands back
//   at once the buffer queued last (vidioc_dqbuf takes the tail of
//   outbufs_list), the one readers are about to map;
// - with exclusive_caps=1 the device reports OUTPUT until a writer attaches
//   and CAPTURE afterwards; in 0.12.7 a device whose writer has left shows
//   neither and refuses a new format until the module is reloaded;
// - from 0.13 a private event counts the readers that stream from it
//   (kClientUsageEvent); earlier versions tell nothing, so the processes that
//   hold it open are counted instead.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcam/loopback/LoopbackConverter.h"
#include "platform/v4l2/IV4l2System.h"

namespace platform::vcam {

using v4l2::IV4l2System;
using v4l2::V4l2Node;

// V4L2_EVENT_PRIVATE_START + 0x08E00000 + 1; no public header defines it.
inline constexpr std::uint32_t kClientUsageEvent = 0x08000000u + 0x08E00000u + 1u;
// The first module version that sends kClientUsageEvent (KERNEL_VERSION(0, 13, 0)).
inline constexpr std::uint32_t kFirstUsageEventVersion = (0u << 16) | (13u << 8) | 0u;
// The frame rate announced when the graph does not know its own.
inline constexpr std::int64_t kDefaultFrameInterval = 333333;  // 100 ns units: 30 frames a second

// Streaming buffers asked for; 0.12.7 grants no more than its max_buffers (2 by default).
inline constexpr std::uint32_t kMmapBufferCount = 4;

// How an output learns how many applications read it.
enum class LoopbackUsage { Events, Openers };
// How frames reach the device: into its own buffers, or copied in by write().
enum class LoopbackTransfer { Mmap, Write };

// Thread rule: one thread at a time (the feed's thread).
// Lock rule: none; the descriptor and the buffers are its own.
class LoopbackOutput {
public:
    // Opens `node`, checks that its card is the node's name, sets the format at the picture's size (YUYV, else
    // I420 when the device refuses YUYV) and the frame interval,
    // subscribes to the usage event where the module has it, and maps the
    // device's buffers where the module sends the usage event, which the
    // modules that keep queued frames' numbers do (write() elsewhere, or
    // when it refuses them). Null with *why set
    // when the device cannot be fed.
    static std::unique_ptr<LoopbackOutput> Open(std::shared_ptr<IV4l2System> system, const V4l2Node& node,
                                                platform::FramePixels pixels, int width, int height,
                                                std::int64_t frameInterval, std::string* why);
    ~LoopbackOutput();
    LoopbackOutput(const LoopbackOutput&) = delete;
    LoopbackOutput& operator=(const LoopbackOutput&) = delete;

    // Sends one picture (the layout and size given at Open) as a frame: 0,
    // or -errno of the failed device call (-EIO for a short write). The
    // caller numbers its pictures: one whose `sequence` is that of the frame
    // sent last is not converted again, the last frame goes out once more
    // (so readers never starve while the camera pauses). A frame the device
    // has no free buffer for is skipped, which is no error. A mapped frame
    // carries the next of this output's frame numbers and, the first time a
    // picture goes out, `captured` (the moment the picture was handed over;
    // none: now) as its time; a repeat carries the time it is queued.
    int WriteFrame(const std::uint8_t* picture, std::uint64_t sequence,
                   std::chrono::steady_clock::time_point captured = {});
    // Refreshes the reader count: events are taken as they come, openers are
    // counted only when `countOpeners` (the scan is not free). The count.
    int UpdateReaders(bool countOpeners);

    int Readers() const { return m_readers; }
    LoopbackUsage Usage() const { return m_usage; }
    const V4l2Node& Node() const { return m_node; }
    const LoopbackFrameLayout& Layout() const { return m_converter.Layout(); }
    LoopbackFormat Format() const { return m_format; }
    LoopbackTransfer Transfer() const { return m_buffers.empty() ? LoopbackTransfer::Write : LoopbackTransfer::Mmap; }
    std::uint64_t FramesWritten() const { return m_framesWritten; }
    std::uint64_t FramesSkipped() const { return m_framesSkipped; }

private:
    struct MappedBuffer {
        std::uint8_t* data = nullptr;
        std::size_t length = 0;
        bool owned = true;             // not queued, or handed back by DQBUF
        std::uint64_t queuedAt = 0;    // m_framesWritten when last queued; 0 never
    };

    LoopbackOutput(std::shared_ptr<IV4l2System> system, V4l2Node node, int fd, LoopbackFormat format,
                   platform::FramePixels pixels, int width, int height, LoopbackUsage usage);
    // Requests, maps and starts the streaming buffers; false with *why when
    // the device refuses any step (nothing is left mapped then).
    bool StartStreaming(std::string* why);
    void StopStreaming();
    // 1 when the frame went out, 0 when it was skipped, or -errno.
    int SendMapped(const std::uint8_t* picture, bool fresh, std::chrono::steady_clock::time_point captured);
    int SendWritten(const std::uint8_t* picture, bool fresh);
    // Dequeues what the device has finished with: 0, or -errno of a failure other than "none yet".
    int Reclaim();

    const std::shared_ptr<IV4l2System> m_system;
    const V4l2Node m_node;
    const int m_fd;
    const LoopbackFormat m_format;
    LoopbackConverter m_converter;
    const LoopbackUsage m_usage;
    std::vector<MappedBuffer> m_buffers;  // empty when frames go by write()
    int m_lastBuffer = -1;                // holds the frame sent last
    bool m_haveFrame = false;
    std::uint64_t m_sentSequence = 0;
    // Readers that count drops read the buffers' sequence numbers, which
    // v4l2loopback from 0.13 passes on as queued.
    std::uint32_t m_queuedSequence = 0;
    std::chrono::steady_clock::time_point m_lastStamp{};  // of the frame queued last
    int m_readers = 0;
    std::uint64_t m_framesWritten = 0;
    std::uint64_t m_framesSkipped = 0;
};

}  // namespace platform::vcam
