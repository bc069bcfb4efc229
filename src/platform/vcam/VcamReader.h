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
};

// One webcam application's view of the virtual camera: a reader slot of the
// seven, held by a byte lock that dies with the process, and copies of whole
// frames. A reader that the writer overtakes while copying retries.
// Thread rule: one thread at a time per reader.
// Lock rule: holds its slot lock for its lifetime; reading takes no lock.
class VcamReader {
public:
    // ReaderTableFull when all seven slots are held.
    static VcamError Attach(const std::string& segmentName, std::unique_ptr<VcamReader>* reader);
    ~VcamReader();
    VcamReader(const VcamReader&) = delete;
    VcamReader& operator=(const VcamReader&) = delete;

    // Copies the newest whole frame into `pixels` (resized to fit).
    VcamError ReadNewest(std::vector<std::uint8_t>* pixels, FrameInfo* info);
    // Waits up to timeoutMs for a frame newer than `afterSequence`, then reads the newest.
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
};

}  // namespace platform::vcam
