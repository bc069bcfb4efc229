#include "platform/vcam/VcamWriter.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/vcam/ByteLock.h"

namespace platform::vcam {

VcamError VcamWriter::Open(const std::string& segmentName, std::unique_ptr<VcamWriter>* writer) {
    writer->reset();
    std::unique_ptr<VcamSegment> segment;
    if (const VcamError error = VcamSegment::Open(segmentName, &segment); error != VcamError::None) return error;
    if (!segment->AdmissionOpen()) return VcamError::NotAdmitted;
    switch (LockByte(segment->Fd(), segmentName, kWriterLockByte, false)) {
        case LockResult::Acquired: break;
        case LockResult::Busy: return VcamError::WriterBusy;
        case LockResult::Failed: return VcamError::Unavailable;
    }
    ControlBlock* c = segment->Control();
    // A new feed: whatever the ring holds now belongs to an earlier one.
    const std::uint64_t feed = std::atomic_ref<std::uint64_t>(c->feed).fetch_add(1, std::memory_order_acq_rel) + 1;
    std::atomic_ref<std::int64_t>(c->frameInterval).store(0, std::memory_order_relaxed);
    std::atomic_ref<std::uint32_t>(c->loopbackReaders).store(0, std::memory_order_relaxed);
    std::atomic_ref<std::uint32_t>(c->loopbackDevices).store(0, std::memory_order_relaxed);
    std::atomic_ref<std::uint32_t>(c->pipewireReaders).store(0, std::memory_order_relaxed);
    std::atomic_ref<std::uint32_t>(c->pipewirePublished).store(0, std::memory_order_relaxed);
    std::atomic_ref<std::int32_t>(c->writerPid).store(getpid(), std::memory_order_release);
    segment->WakeReaders();
    writer->reset(new VcamWriter(std::move(segment), feed));
    return VcamError::None;
}

VcamWriter::~VcamWriter() {
    ControlBlock* c = m_segment->Control();
    std::atomic_ref<std::int32_t>(c->writerPid).store(0, std::memory_order_release);
    std::atomic_ref<std::uint32_t>(c->loopbackReaders).store(0, std::memory_order_relaxed);
    std::atomic_ref<std::uint32_t>(c->loopbackDevices).store(0, std::memory_order_relaxed);
    std::atomic_ref<std::uint32_t>(c->pipewireReaders).store(0, std::memory_order_relaxed);
    std::atomic_ref<std::uint32_t>(c->pipewirePublished).store(0, std::memory_order_relaxed);
    std::atomic_ref<std::uint64_t>(c->feed).fetch_add(1, std::memory_order_acq_rel);
    m_segment->WakeReaders();
}

void VcamWriter::SetFrameInterval(std::int64_t interval) {
    std::atomic_ref<std::int64_t>(m_segment->Control()->frameInterval)
        .store(interval > 0 ? interval : 0, std::memory_order_release);
}

void VcamWriter::SetLoopbackDevices(const std::vector<LoopbackEntry>& devices) {
    ControlBlock* c = m_segment->Control();
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        total += devices[i].readers;
        if (i >= static_cast<std::size_t>(kMaxListedLoopbackDevices)) continue;
        std::atomic_ref<std::int32_t>(c->loopback[i].videoNumber).store(devices[i].videoNumber, std::memory_order_relaxed);
        std::atomic_ref<std::uint32_t>(c->loopback[i].readers).store(devices[i].readers, std::memory_order_relaxed);
    }
    std::atomic_ref<std::uint32_t>(c->loopbackDevices)
        .store(static_cast<std::uint32_t>(devices.size()), std::memory_order_release);
    std::atomic_ref<std::uint32_t>(c->loopbackReaders).store(total, std::memory_order_relaxed);
}

void VcamWriter::SetPipeWireReaders(std::uint32_t readers) {
    std::atomic_ref<std::uint32_t>(m_segment->Control()->pipewireReaders).store(readers, std::memory_order_relaxed);
}

void VcamWriter::SetPipeWirePublished(bool published) {
    std::atomic_ref<std::uint32_t>(m_segment->Control()->pipewirePublished)
        .store(published ? 1 : 0, std::memory_order_relaxed);
}

std::uint64_t VcamWriter::FramesWritten() const {
    // Counts over the segment's life: Open does not reset it, so frames of earlier writers are
    // included.
    return std::atomic_ref<std::uint64_t>(m_segment->Control()->framesWritten).load(std::memory_order_relaxed);
}

std::uint32_t VcamWriter::AttachedReaders() const {
    return std::atomic_ref<std::uint32_t>(m_segment->Control()->readers).load(std::memory_order_relaxed);
}

VcamError VcamWriter::WriteFrame(const std::uint8_t* bytes, int width, int height, std::int64_t captureTime,
                                 std::uint32_t format) {
    if (!bytes || width < 1 || height < 1 || static_cast<std::uint32_t>(width) > kMaxFrameWidth ||
        static_cast<std::uint32_t>(height) > kMaxFrameHeight)
        return VcamError::BadFrame;
    const std::uint32_t length =
        StoredFrameBytes(format, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    if (length == 0) return VcamError::BadFrame;
    if (captureTime < 0) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        captureTime = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
    }
    ControlBlock* c = m_segment->Control();
    std::atomic_ref<std::uint64_t> written(c->framesWritten);
    const std::uint64_t sequence = written.load(std::memory_order_relaxed) + 1;
    const int buffer = static_cast<int>(sequence % kFrameBuffers);
    FrameHeader& header = c->frames[buffer];
    std::atomic_ref<std::uint64_t> version(header.version);

    const std::uint64_t start = version.load(std::memory_order_relaxed) | 1u;  // odd: being written
    version.store(start, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    std::atomic_ref<std::uint64_t>(header.sequence).store(sequence, std::memory_order_relaxed);
    std::atomic_ref<std::uint32_t>(header.width).store(static_cast<std::uint32_t>(width), std::memory_order_relaxed);
    std::atomic_ref<std::uint32_t>(header.height).store(static_cast<std::uint32_t>(height), std::memory_order_relaxed);
    std::atomic_ref<std::uint32_t>(header.bytes).store(length, std::memory_order_relaxed);
    std::atomic_ref<std::uint32_t>(header.format).store(format, std::memory_order_relaxed);
    std::atomic_ref<std::uint64_t>(header.feed).store(m_feed, std::memory_order_relaxed);
    std::atomic_ref<std::int64_t>(header.captureTime).store(captureTime, std::memory_order_relaxed);
    std::memcpy(m_segment->FrameData(buffer), bytes, length);
    version.store(start + 1, std::memory_order_release);

    std::atomic_ref<std::uint32_t>(c->currentWidth).store(static_cast<std::uint32_t>(width), std::memory_order_relaxed);
    std::atomic_ref<std::uint32_t>(c->currentHeight).store(static_cast<std::uint32_t>(height), std::memory_order_relaxed);
    written.store(sequence, std::memory_order_release);
    m_segment->WakeReaders();
    return VcamError::None;
}

}  // namespace platform::vcam
