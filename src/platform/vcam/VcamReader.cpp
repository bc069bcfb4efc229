#include "platform/vcam/VcamReader.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/media/Yuy2Picture.h"
#include "platform/sys/Sys.h"
#include "platform/vcam/ByteLock.h"

namespace platform::vcam {
namespace {

// Each attempt has kFrameBuffers - 1 whole frames of the writer's time before
// its buffer comes round again, so only a writer far faster than the copy
// exhausts this.
constexpr int kMaxReadAttempts = 1000;
// How often a waiting reader looks at what no wake-up announces: the writer's
// death and the camera's removal or reinstallation.
constexpr long long kRecheckMs = 250;

// The shared fields are plain integers, so each access wraps them in atomic_ref. This overload
// takes an order because version, feed and framesWritten decide what the reads after them may see;
// the other two are relaxed.
std::uint64_t Load(std::uint64_t& v, std::memory_order order) { return std::atomic_ref<std::uint64_t>(v).load(order); }
std::uint32_t Load(std::uint32_t& v) { return std::atomic_ref<std::uint32_t>(v).load(std::memory_order_relaxed); }
std::int64_t LoadSigned(std::int64_t& v) { return std::atomic_ref<std::int64_t>(v).load(std::memory_order_relaxed); }

}  // namespace

VcamError VcamReader::Attach(const std::string& segmentName, std::unique_ptr<VcamReader>* reader) {
    reader->reset();
    std::unique_ptr<VcamSegment> segment;
    if (const VcamError error = VcamSegment::Open(segmentName, &segment); error != VcamError::None) return error;
    for (int slot = 0; slot < kMaxReaders; ++slot) {
        switch (LockByte(segment->Fd(), segmentName, kReaderLockByte + slot, false)) {
            case LockResult::Busy: continue;
            case LockResult::Failed: return VcamError::Unavailable;
            case LockResult::Acquired: break;
        }
        segment->Control()->slots[slot].pid = getpid();
        segment->CountReaders(slot);
        reader->reset(new VcamReader(std::move(segment), slot));
        return VcamError::None;
    }
    return VcamError::ReaderTableFull;
}

VcamReader::~VcamReader() {
    m_segment->Control()->slots[m_slot].pid = 0;
    UnlockByte(m_segment->Fd(), m_segment->Name(), kReaderLockByte + m_slot);
    m_segment->CountReaders();
}

VcamError VcamReader::ReadNewest(std::vector<std::uint8_t>* pixels, FrameInfo* info) {
    ControlBlock* c = m_segment->Control();
    if (Load(c->retired) != 0) return VcamError::Removed;
    if (!m_segment->WriterAlive()) return VcamError::NoWriter;
    for (int attempt = 0; attempt < kMaxReadAttempts; ++attempt) {
        const std::uint64_t feed = Load(c->feed, std::memory_order_acquire);
        const std::uint64_t newest = Load(c->framesWritten, std::memory_order_acquire);
        if (newest == 0) return VcamError::NoFrame;
        const int buffer = static_cast<int>(newest % kFrameBuffers);
        FrameHeader& header = c->frames[buffer];
        const std::uint64_t before = Load(header.version, std::memory_order_acquire);
        const std::uint64_t sequence = Load(header.sequence, std::memory_order_relaxed);
        const std::uint64_t frameFeed = Load(header.feed, std::memory_order_relaxed);
        const std::int64_t captureTime = LoadSigned(header.captureTime);
        const std::uint32_t width = Load(header.width), height = Load(header.height), bytes = Load(header.bytes);
        const std::uint32_t format = Load(header.format);
        const bool writing = (before & 1u) != 0 || sequence > newest;
        const bool plausible = sequence == newest && width >= 1 && width <= kMaxFrameWidth && height >= 1 &&
                               height <= kMaxFrameHeight && bytes != 0 &&
                               bytes == StoredFrameBytes(format, width, height);
        if (!writing && !plausible) {
            // Settled and still nonsense: no retry can mend it, only the writer's next frame.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (Load(header.version, std::memory_order_relaxed) == before) return VcamError::Damaged;
        }
        if (!writing && plausible) {
            // The newest frame is from a feed that has ended: nothing current yet.
            if (frameFeed != feed) return VcamError::NoFrame;
            // A YUY2 frame is copied out first and converted once it is known whole.
            const bool yuy2 = format == kFormatYuy2TopDown;
            std::vector<std::uint8_t>& copy = yuy2 ? m_stored : *pixels;
            if (copy.size() != bytes) copy.resize(bytes);
            std::memcpy(copy.data(), m_segment->FrameData(buffer), bytes);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (Load(header.version, std::memory_order_relaxed) == before) {
                const std::uint32_t bgrBytes = width * height * kBytesPerPixel;
                if (yuy2) {
                    pixels->resize(bgrBytes);
                    Yuy2ToBgr24BottomUp(copy.data(), static_cast<int>(width), static_cast<int>(height),
                                        pixels->data());
                }
                info->sequence = sequence;
                info->width = width;
                info->height = height;
                info->bytes = bgrBytes;
                info->captureTime = captureTime;
                info->frameInterval = LoadSigned(c->frameInterval);
                return VcamError::None;
            }
        }
        ++m_retries;
        std::this_thread::yield();
    }
    return VcamError::Overtaken;
}

VcamError VcamReader::ReadNext(std::uint64_t afterSequence, int timeoutMs, std::vector<std::uint8_t>* pixels,
                               FrameInfo* info) {
    ControlBlock* c = m_segment->Control();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::atomic_ref<std::uint32_t> signal(c->frameSignal);
    VcamError why = VcamError::TimedOut;
    for (;;) {
        const std::uint32_t seen = signal.load(std::memory_order_acquire);
        if (Load(c->framesWritten, std::memory_order_acquire) > afterSequence) {
            why = ReadNewest(pixels, info);
            if (why == VcamError::None || why == VcamError::Removed) return why;
            if (why == VcamError::NoFrame) why = VcamError::TimedOut;
        } else if (!m_segment->WriterAlive()) {
            why = VcamError::NoWriter;
        } else {
            why = VcamError::TimedOut;
        }
        if (!m_segment->StillInstalled()) return VcamError::Removed;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return why;
        // A writer that dies does not wake anyone, and neither does a new
        // installation under the same name, so look again now and then.
        // A time-out or a failure alike sends the loop round to look again.
        (void)sys::FutexWait(&c->frameSignal, seen,
                             static_cast<std::uint32_t>(std::min<long long>(left.count(), kRecheckMs)));
    }
}

}  // namespace platform::vcam
