#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/vcam/VcamSegment.h"

namespace platform::vcam {

// The one process that feeds the virtual camera. It never waits for a reader:
// it fills the next buffer of the ring under that buffer's sequence lock,
// publishes the frame number and wakes whoever waits.
// Thread rule: WriteFrame from one thread at a time (the streaming thread).
// Lock rule: holds the segment's writer lock for its lifetime; WriteFrame takes no lock.
class VcamWriter {
public:
    // Refused while another writer lives (WriterBusy) or outside the admission
    // window (NotAdmitted).
    static VcamError Open(const std::string& segmentName, std::unique_ptr<VcamWriter>* writer);
    ~VcamWriter();
    VcamWriter(const VcamWriter&) = delete;
    VcamWriter& operator=(const VcamWriter&) = delete;

    // One frame as the graph delivers it: BGR, rows bottom-up, width x 3 bytes a row.
    VcamError WriteFrame(const std::uint8_t* bytes, int width, int height);
    std::uint64_t FramesWritten() const;

private:
    explicit VcamWriter(std::unique_ptr<VcamSegment> segment) : m_segment(std::move(segment)) {}
    std::unique_ptr<VcamSegment> m_segment;
};

}  // namespace platform::vcam
