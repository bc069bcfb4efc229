#include "platform/vcam/VcamReader.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/vcam/VcamSys.h"

namespace platform::vcam {
namespace {

// Each attempt has kFrameBuffers - 1 whole frames of the writer's time before
// its buffer comes round again, so only a writer far faster than the copy
// exhausts this.
constexpr int kMaxReadAttempts = 1000;

std::uint64_t Load(std::uint64_t& v, std::memory_order order) { return std::atomic_ref<std::uint64_t>(v).load(order); }
std::uint32_t Load(std::uint32_t& v) { return std::atomic_ref<std::uint32_t>(v).load(std::memory_order_relaxed); }

}  // namespace

VcamError VcamReader::Attach(const std::string& segmentName, std::unique_ptr<VcamReader>* reader) {
    reader->reset();
    std::unique_ptr<VcamSegment> segment;
    if (const VcamError error = VcamSegment::Open(segmentName, &segment); error != VcamError::None) return error;
    for (int slot = 0; slot < kMaxReaders; ++slot) {
        switch (sys::LockByte(segment->Fd(), segmentName, kReaderLockByte + slot, false)) {
            case sys::LockResult::Busy: continue;
            case sys::LockResult::Failed: return VcamError::Unavailable;
            case sys::LockResult::Acquired: break;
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
    sys::UnlockByte(m_segment->Fd(), m_segment->Name(), kReaderLockByte + m_slot);
    m_segment->CountReaders();
}

VcamError VcamReader::ReadNewest(std::vector<std::uint8_t>* pixels, FrameInfo* info) {
    ControlBlock* c = m_segment->Control();
    for (int attempt = 0; attempt < kMaxReadAttempts; ++attempt) {
        const std::uint64_t newest = Load(c->framesWritten, std::memory_order_acquire);
        if (newest == 0) return VcamError::NoFrame;
        const int buffer = static_cast<int>(newest % kFrameBuffers);
        FrameHeader& header = c->frames[buffer];
        const std::uint64_t before = Load(header.version, std::memory_order_acquire);
        const std::uint64_t sequence = Load(header.sequence, std::memory_order_relaxed);
        const std::uint32_t width = Load(header.width), height = Load(header.height), bytes = Load(header.bytes);
        const bool plausible = (before & 1u) == 0 && sequence == newest && width >= 1 && width <= kMaxFrameWidth &&
                               height >= 1 && height <= kMaxFrameHeight && bytes == width * height * kBytesPerPixel;
        if (plausible) {
            if (pixels->size() != bytes) pixels->resize(bytes);
            std::memcpy(pixels->data(), m_segment->FrameData(buffer), bytes);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (Load(header.version, std::memory_order_relaxed) == before) {
                info->sequence = sequence;
                info->width = width;
                info->height = height;
                info->bytes = bytes;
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
    for (;;) {
        const std::uint32_t seen = signal.load(std::memory_order_acquire);
        if (Load(c->framesWritten, std::memory_order_acquire) > afterSequence) return ReadNewest(pixels, info);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return VcamError::TimedOut;
        sys::FutexWait(&c->frameSignal, seen, static_cast<int>(left.count()));
    }
}

}  // namespace platform::vcam
