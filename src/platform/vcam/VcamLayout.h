#pragma once
// The byte layout of the virtual camera's shared memory. Two or more
// processes map it at once (the program writing, up to seven webcam readers,
// the status tool), so every offset is fixed here and pinned by tests; a
// change of layout must bump kLayoutVersion.
//
//   0      control block (ControlBlock, below)
//   4096   frame buffer 0, then buffers 1..kFrameBuffers-1, each kFrameStride bytes
//
// Frames are stored as the capture graph delivers them, as their header's
// `format` says: 24 bits per pixel in blue, green, red order, rows bottom-up,
// each row exactly width x 3 bytes; or YUY2 (Y0 U Y1 V a pixel pair, even
// width), rows top-down, each row width x 2 bytes. Readers hand out BGR.
// A buffer is sized for the larger, BGR.
//
// Fields marked "atomic" are only touched through std::atomic_ref. The
// frame buffers follow a per-buffer sequence lock: `version` is odd while the
// writer fills the buffer; a reader that sees it change retries.
//
// Each writer is one feed: opening a writer and closing it both bump `feed`,
// and every frame carries the feed that wrote it, so a frame is current only
// while its feed is the control block's and the writer lock is held. A frame
// left behind by a writer that closed or died is never handed out as new.
// Removing the camera sets `retired` before the name goes, so attached
// readers learn that nobody will write to this segment again.
//
// Locks are open-file-description locks on single bytes of the segment (they
// die with the process that holds them, whatever it was doing):
//   kControlLockByte  serialises initialisation and control requests
//   kWriterLockByte   held by the one writer
//   kReaderLockByte+i held by the reader in slot i
#include <cstddef>
#include <cstdint>

#include "platform/vcam/DriverProtocol.h"

namespace platform::vcam {

inline constexpr std::uint32_t kMagic = 0x4D414356u;  // "VCAM" in memory order
inline constexpr std::uint32_t kLayoutVersion = 2;

inline constexpr int kMaxReaders = 7;
inline constexpr int kFrameBuffers = 4;
inline constexpr std::uint32_t kMaxFrameWidth = 1920;
inline constexpr std::uint32_t kMaxFrameHeight = 1080;
inline constexpr std::uint32_t kBytesPerPixel = 3;
inline constexpr std::uint32_t kMaxFrameBytes = kMaxFrameWidth * kMaxFrameHeight * kBytesPerPixel;

inline constexpr std::size_t kPageBytes = 4096;
inline constexpr std::size_t kFrameAreaOffset = kPageBytes;
inline constexpr std::size_t kFrameStride = (kMaxFrameBytes + kPageBytes - 1) / kPageBytes * kPageBytes;
inline constexpr std::size_t kSegmentBytes = kFrameAreaOffset + kFrameBuffers * kFrameStride;

inline constexpr off_t kControlLockByte = 0;
inline constexpr off_t kWriterLockByte = 1;
inline constexpr off_t kReaderLockByte = 8;

// The format of a stored frame.
inline constexpr std::uint32_t kFormatBgr24BottomUp = 1;
inline constexpr std::uint32_t kFormatYuy2TopDown = 2;

// The bytes of a stored frame, 0 for an unknown format or an odd YUY2 width.
inline constexpr std::uint32_t StoredFrameBytes(std::uint32_t format, std::uint32_t width, std::uint32_t height) {
    if (format == kFormatBgr24BottomUp) return width * height * kBytesPerPixel;
    if (format == kFormatYuy2TopDown && width % 2 == 0) return width * height * 2;
    return 0;
}

// Loopback devices the control block names one by one; a writer feeding more
// counts them all in `loopbackDevices` but lists only these.
inline constexpr int kMaxListedLoopbackDevices = 8;

struct ReaderSlot {
    std::int32_t pid;  // of the reader while its slot lock is held; stale otherwise
    std::uint32_t reserved;
};

struct FrameHeader {
    std::uint64_t version;   // atomic; odd while the buffer is written
    std::uint64_t sequence;  // atomic; the frame's number, from 1
    std::uint32_t width;     // atomic
    std::uint32_t height;    // atomic
    std::uint32_t bytes;     // atomic; StoredFrameBytes(format, width, height)
    std::uint32_t format;    // atomic
    std::uint64_t feed;      // atomic; the feed that wrote the frame
    std::int64_t captureTime;  // atomic; 100 ns units, on the feed's own clock
    std::uint8_t reserved[16];
};

struct LoopbackEntry {
    std::int32_t videoNumber;  // atomic; N of /dev/videoN, -1 when the path has no number
    std::uint32_t readers;     // atomic; applications reading that device
};

struct ControlBlock {
    std::uint32_t magic;
    std::uint32_t layoutVersion;
    std::uint64_t segmentBytes;
    std::uint32_t driverVersion;
    std::uint32_t admission[3];   // under the control lock
    std::uint32_t readers;        // atomic; live readers at the last count
    std::uint32_t maxReaders;
    std::uint32_t currentWidth;   // atomic; size of the newest frame
    std::uint32_t currentHeight;  // atomic
    std::uint64_t framesWritten;  // atomic; also the sequence number of the newest frame
    std::uint32_t frameSignal;    // atomic; futex word, bumped after every frame
    std::int32_t writerPid;       // atomic; 0 without a writer
    char holder[kTextBytes];      // under the control lock; zero-terminated
    ReaderSlot slots[kMaxReaders];
    std::uint64_t feed;           // atomic; the current feed, bumped when a writer opens and when it closes
    std::int64_t frameInterval;   // atomic; the current feed's time per frame in 100 ns units, 0 when unknown
    std::uint32_t retired;        // atomic; nonzero once the camera was removed
    // atomic; applications reading the writer's v4l2loopback devices, set by
    // the writer (zero is what writers without loopback devices leave here)
    std::uint32_t loopbackReaders;
    // atomic; applications reading the writer's PipeWire camera node, set
    // the same way
    std::uint32_t pipewireReaders;
    // atomic; nonzero while the writer's PipeWire camera node is published
    std::uint32_t pipewirePublished;
    // atomic; the loopback devices the writer feeds now, set the same way;
    // the first kMaxListedLoopbackDevices of them stand in `loopback`
    std::uint32_t loopbackDevices;
    LoopbackEntry loopback[kMaxListedLoopbackDevices];
    std::uint8_t reserved[36];
    FrameHeader frames[kFrameBuffers];
};

static_assert(sizeof(FrameHeader) == 64);
static_assert(sizeof(ControlBlock) <= kFrameAreaOffset);
static_assert(offsetof(ControlBlock, frames) % 64 == 0);

inline constexpr std::size_t FrameOffset(int buffer) {
    return kFrameAreaOffset + static_cast<std::size_t>(buffer) * kFrameStride;
}

}  // namespace platform::vcam
