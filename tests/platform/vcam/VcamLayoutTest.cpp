// The shared memory is read by other processes (webcam readers, the status
// tool, older or newer builds of this program), so its layout is pinned here
// byte for byte; a change must come with a new kLayoutVersion.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#include "platform/vcam/VcamLayout.h"

using namespace platform::vcam;

namespace {

// One pinned number; offset also takes a sizeof, as in the slot size and header size rows.
struct Field {
    const char* name;
    std::size_t offset, expected;
};

TEST(VcamLayout, ControlBlockOffsetsArePinned) {
    const Field fields[] = {
        {"magic", offsetof(ControlBlock, magic), 0},
        {"layoutVersion", offsetof(ControlBlock, layoutVersion), 4},
        {"segmentBytes", offsetof(ControlBlock, segmentBytes), 8},
        {"driverVersion", offsetof(ControlBlock, driverVersion), 16},
        {"admission", offsetof(ControlBlock, admission), 20},
        {"readers", offsetof(ControlBlock, readers), 32},
        {"maxReaders", offsetof(ControlBlock, maxReaders), 36},
        {"currentWidth", offsetof(ControlBlock, currentWidth), 40},
        {"currentHeight", offsetof(ControlBlock, currentHeight), 44},
        {"framesWritten", offsetof(ControlBlock, framesWritten), 48},
        {"frameSignal", offsetof(ControlBlock, frameSignal), 56},
        {"writerPid", offsetof(ControlBlock, writerPid), 60},
        {"holder", offsetof(ControlBlock, holder), 64},
        {"slots", offsetof(ControlBlock, slots), 1088},
        {"feed", offsetof(ControlBlock, feed), 1144},
        {"frameInterval", offsetof(ControlBlock, frameInterval), 1152},
        {"retired", offsetof(ControlBlock, retired), 1160},
        {"loopbackReaders", offsetof(ControlBlock, loopbackReaders), 1164},
        {"pipewireReaders", offsetof(ControlBlock, pipewireReaders), 1168},
        {"pipewirePublished", offsetof(ControlBlock, pipewirePublished), 1172},
        {"loopbackDevices", offsetof(ControlBlock, loopbackDevices), 1176},
        {"loopback", offsetof(ControlBlock, loopback), 1180},
        {"loopback entry size", sizeof(LoopbackEntry), 8},
        {"frames", offsetof(ControlBlock, frames), 1280},
        {"slot pid", offsetof(ReaderSlot, pid), 0},
        {"slot size", sizeof(ReaderSlot), 8},
        {"frame version", offsetof(FrameHeader, version), 0},
        {"frame sequence", offsetof(FrameHeader, sequence), 8},
        {"frame width", offsetof(FrameHeader, width), 16},
        {"frame height", offsetof(FrameHeader, height), 20},
        {"frame bytes", offsetof(FrameHeader, bytes), 24},
        {"frame format", offsetof(FrameHeader, format), 28},
        {"frame feed", offsetof(FrameHeader, feed), 32},
        {"frame captureTime", offsetof(FrameHeader, captureTime), 40},
        {"frame header size", sizeof(FrameHeader), 64},
        {"control block size", sizeof(ControlBlock), 1536},
    };
    for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;
}

TEST(VcamLayout, FrameAreaAndLocksArePinned) {
    EXPECT_EQ(kMagic, 0x4D414356u);
    EXPECT_EQ(kLayoutVersion, 2u);
    EXPECT_EQ(kMaxReaders, 7);
    EXPECT_EQ(kFrameBuffers, 4);
    // One 1920 x 1080 frame at 3 bytes a pixel.
    EXPECT_EQ(kMaxFrameBytes, 6220800u);
    // The control block ends at 1536, so it fits in the first 4096 bytes and the frames do not
    // overlap it.
    EXPECT_EQ(kFrameAreaOffset, 4096u);
    // 6220800 / 4096 is 1518.75, so a frame takes 1519 pages, or 6221824 bytes.
    EXPECT_EQ(kFrameStride, 6221824u);  // the largest frame rounded up to whole pages
    EXPECT_EQ(FrameOffset(0), 4096u);
    EXPECT_EQ(FrameOffset(3), 4096u + 3 * 6221824u);
    EXPECT_EQ(kSegmentBytes, 4096u + 4 * 6221824u);
    // Byte locks exclude each other only when all processes lock the same byte, so these positions
    // are as much a part of the layout as the offsets.
    EXPECT_EQ(kControlLockByte, 0);
    EXPECT_EQ(kWriterLockByte, 1);
    EXPECT_EQ(kReaderLockByte, 8);
    EXPECT_EQ(kFormatBgr24BottomUp, 1u);
    // Every shared counter must be lock-free for atomic_ref across processes.
    EXPECT_TRUE(std::atomic_ref<std::uint64_t>::is_always_lock_free);
    EXPECT_TRUE(std::atomic_ref<std::uint32_t>::is_always_lock_free);
    // atomic_ref needs an address aligned for its type; a mapping starts on a page boundary, so an
    // aligned offset is enough.
    EXPECT_EQ(offsetof(ControlBlock, framesWritten) % 8, 0u);
    EXPECT_EQ(offsetof(ControlBlock, frameSignal) % 4, 0u);
    EXPECT_EQ(offsetof(ControlBlock, feed) % 8, 0u);
    EXPECT_EQ(offsetof(ControlBlock, frameInterval) % 8, 0u);
    // These offsets count from the header, which is itself aligned because the array starts at
    // 1280 and each header is 64 bytes, both multiples of 8.
    EXPECT_EQ(offsetof(FrameHeader, feed) % 8, 0u);
    EXPECT_EQ(offsetof(FrameHeader, captureTime) % 8, 0u);
}

}  // namespace
