// The virtual camera's control block and frame headers as a reader checks
// them: any bytes in the first page of the shared memory, written by a
// faulty or hostile feeder of the same user, while a writer holds (or does
// not hold) its lock. A reader must hand out only a whole, plausible frame
// of the live feed, and must never spin on a header that makes no sense.
// Input: a flag byte, eight bytes of the sequence a reader waits beyond,
// then the page.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcam/ByteLock.h"
#include "platform/vcam/VcamReader.h"
#include "platform/vcam/VcamSegment.h"

using namespace platform::vcam;

namespace {

constexpr std::uint8_t kRawIdentity = 0x01;  // leave magic, layout and size as the input has them
constexpr std::uint8_t kWriterLocked = 0x02;
// Far more than a reader needs when it gives up at once; a reader that spins
// on a damaged header never comes back.
constexpr auto kPromptReturn = std::chrono::seconds(2);

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Feeder {
    std::string name;
    std::unique_ptr<VcamSegment> segment;  // the writer's own description, for its lock
    bool locked = false;
};

Feeder& TheFeeder() {
    static Feeder* feeder = [] {
        auto* made = new Feeder;
        made->name = "/vistrelo-fuzz-vcam-" + std::to_string(getpid());
        if (VcamSegment::Open(made->name, &made->segment) != VcamError::None) __builtin_trap();
        std::atexit([] { UnlinkSegment(TheFeeder().name); });
        return made;
    }();
    return *feeder;
}

void SetWriterLock(Feeder& feeder, bool held) {
    if (held == feeder.locked) return;
    const int fd = feeder.segment->Fd();
    if (held) {
        if (LockByte(fd, feeder.name, kWriterLockByte, false) != LockResult::Acquired) __builtin_trap();
    } else {
        UnlockByte(fd, feeder.name, kWriterLockByte);
    }
    feeder.locked = held;
}

// What every frame handed out must satisfy, against the block as written.
void CheckFrame(const ControlBlock& block, const std::vector<std::uint8_t>& pixels, const FrameInfo& info) {
    Check(info.width >= 1 && info.width <= kMaxFrameWidth && info.height >= 1 && info.height <= kMaxFrameHeight);
    Check(info.bytes == info.width * info.height * kBytesPerPixel && pixels.size() == info.bytes);
    Check(info.sequence == block.framesWritten && info.sequence != 0);
    const FrameHeader& header = block.frames[info.sequence % kFrameBuffers];
    Check((header.version & 1u) == 0 && header.feed == block.feed);
    Check(block.retired == 0 && block.writerPid != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    Feeder& feeder = TheFeeder();
    const std::uint8_t flags = data[0];
    std::uint64_t after = 0;
    std::memcpy(&after, data + 1, sizeof after);
    data += 9;
    size -= 9;

    ControlBlock* control = feeder.segment->Control();
    auto* page = reinterpret_cast<std::uint8_t*>(control);
    std::memset(page, 0, kFrameAreaOffset);
    std::memcpy(page, data, size < kFrameAreaOffset ? size : kFrameAreaOffset);
    if (!(flags & kRawIdentity)) {
        control->magic = kMagic;
        control->layoutVersion = kLayoutVersion;
        control->segmentBytes = kSegmentBytes;
    }
    SetWriterLock(feeder, (flags & kWriterLocked) != 0);

    std::unique_ptr<VcamReader> reader;
    const VcamError attached = VcamReader::Attach(feeder.name, &reader);
    // Seven slots, and this is the only reader.
    Check(attached == VcamError::None);
    // Attaching may have put a damaged block right; the checks go by what the reader saw.
    const ControlBlock seen = *control;
    const bool live = seen.writerPid != 0 && feeder.locked;

    std::vector<std::uint8_t> pixels;
    FrameInfo info;
    VcamError result = reader->ReadNewest(&pixels, &info);
    if (result == VcamError::None) CheckFrame(seen, pixels, info);
    if (seen.retired != 0) Check(result == VcamError::Removed);
    else if (!live) Check(result == VcamError::NoWriter);

    const auto start = std::chrono::steady_clock::now();
    info = FrameInfo{};
    result = reader->ReadNext(after, 0, &pixels, &info);
    Check(std::chrono::steady_clock::now() - start < kPromptReturn);
    if (result == VcamError::None) {
        CheckFrame(seen, pixels, info);
        Check(info.sequence > after);
    }

    const VcamStatus status = reader->Segment().ReadStatus();
    Check(status.holder.size() <= kMaxTextLength);
    if (!feeder.locked) Check(status.writerPid == 0);
    return 0;
}
