#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcam/VcamSegment.h"

namespace platform::vcam {

// What a reader learns about the frame it copied.
struct FrameInfo {
    std::uint64_t sequence = 0;  // from 1; a gap means frames the reader skipped
    std::uint32_t width = 0, height = 0;
    std::uint32_t bytes = 0;  // width x height x 3, BGR, rows bottom-up
    std::int64_t captureTime = 0;    // 100 ns units on the feed's clock
    std::int64_t frameInterval = 0;  // the feed's time per frame, 100 ns units; 0 when unknown
};

// One webcam application's view of the virtual camera: a reader slot of the
// seven, held by a byte lock that dies with the process, and copies of whole
// frames. A reader that the writer overtakes while copying retries. Only
// frames of the live writer's feed are handed out (VcamLayout.h).
// Thread rule: one thread at a time per reader.
// Lock rule: holds its slot lock for its lifetime; reading takes no lock.
class VcamReader {
public:
    // ReaderTableFull when all seven slots are held.
    static VcamError Attach(const std::string& segmentName, std::unique_ptr<VcamReader>* reader);
    ~VcamReader();
    VcamReader(const VcamReader&) = delete;
    VcamReader& operator=(const VcamReader&) = delete;

    // Copies the newest whole frame of the live feed into `pixels` (resized
    // to fit). NoWriter without a live writer, NoFrame before its first frame,
    // Damaged for a header that makes no sense, Removed once the camera was
    // removed.
    VcamError ReadNewest(std::vector<std::uint8_t>* pixels, FrameInfo* info);
    // Waits up to timeoutMs for a frame of the live feed newer than
    // `afterSequence`, then reads the newest. While waiting it never spins: a
    // damaged or overtaken frame waits for the writer's next one. At the end
    // of the time it tells why nothing came: NoWriter, Damaged, Overtaken or
    // TimedOut; Removed at once when the camera goes away.
    VcamError ReadNext(std::uint64_t afterSequence, int timeoutMs, std::vector<std::uint8_t>* pixels,
                       FrameInfo* info);

    int Slot() const { return m_slot; }
    // Copies abandoned because the writer overwrote the buffer meanwhile.
    std::uint64_t Retries() const { return m_retries; }
    VcamSegment& Segment() { return *m_segment; }

private:
    VcamReader(std::unique_ptr<VcamSegment> segment, int slot) : m_segment(std::move(segment)), m_slot(slot) {}
    std::unique_ptr<VcamSegment> m_segment;
    const int m_slot;
    std::uint64_t m_retries = 0;
    std::vector<std::uint8_t> m_stored;  // a YUY2 frame as stored, before it is converted
};

}  // namespace platform::vcam
