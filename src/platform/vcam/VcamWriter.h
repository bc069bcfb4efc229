#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

    // One frame as the graph delivers it, in `format` (VcamLayout.h: BGR rows
    // bottom-up, or YUY2 rows top-down, which readers convert). `captureTime`
    // is in 100 ns units on the feed's clock (the sample's time); a negative
    // one stands for "now" on the monotonic clock.
    VcamError WriteFrame(const std::uint8_t* bytes, int width, int height, std::int64_t captureTime = -1,
                         std::uint32_t format = kFormatBgr24BottomUp);
    // The feed's time per frame in 100 ns units (0: unknown), for readers that
    // must state a frame rate.
    void SetFrameInterval(std::int64_t interval);
    std::uint64_t FramesWritten() const;
    // The readers attached at their last count (each reader counts when it
    // attaches and when it leaves; one that died counts until the next).
    std::uint32_t AttachedReaders() const;
    // The loopback devices this feed writes to, each with the applications
    // reading it (any thread); those past kMaxListedLoopbackDevices are
    // counted, not listed.
    void SetLoopbackDevices(const std::vector<LoopbackEntry>& devices);
    // How many applications read this feed's PipeWire camera node (any thread).
    void SetPipeWireReaders(std::uint32_t readers);
    // Whether this feed's PipeWire camera node is published now (any thread).
    void SetPipeWirePublished(bool published);

private:
    VcamWriter(std::unique_ptr<VcamSegment> segment, std::uint64_t feed)
        : m_segment(std::move(segment)), m_feed(feed) {}
    std::unique_ptr<VcamSegment> m_segment;
    const std::uint64_t m_feed;
};

}  // namespace platform::vcam
