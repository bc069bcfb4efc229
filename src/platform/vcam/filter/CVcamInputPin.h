#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/media/CBaseInputPin.h"
#include "platform/media/FramePixels.h"
#include "platform/vcam/VcamWriter.h"
#include "platform/vcam/loopback/LoopbackFeed.h"
#include "platform/vcam/pipewire/PipeWireFeed.h"

namespace platform::vcam {

class CVcamFilter;

inline constexpr int kUnreadFrameIntervalMs = 250;

// Takes the cropper's 24-bit RGB or YUY2 at any size up to 1920 x 1080 and
// writes each frame to the virtual camera's frame area, and to the
// v4l2loopback devices labelled "Vistrelo" where there are any
// (LoopbackFeed.h), and to a PipeWire camera node (PipeWireFeed.h). The
// connection opens the writer, so it succeeds only inside the program's
// admission window; a missing or failing loopback device or PipeWire daemon
// never fails it.
// Frames are stored as they come; readers of the frame area convert YUY2.
// While no reader is attached a frame is stored only every
// kUnreadFrameIntervalMs, so one that attaches finds a recent picture at once
// and the loopback devices' readers do not pay for copies nobody reads.
// Thread rule: connection on the graph's thread; Receive on the streaming thread.
// Lock rule: the filter lock for connection state; m_writerLock guards the writer and the feed, and Receive only tries it.
class CVcamInputPin : public CBaseInputPin {
public:
    CVcamInputPin(CVcamFilter* filter, CriticalSection* lock, std::string segmentName);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT ReceiveCanBlock() override { return S_FALSE; }
    HRESULT Receive(IMediaSample* sample) override;

    // One 24-bit BGR bottom-up picture at the connection's size, out to every
    // reader at once whatever the filter's state (converted for a YUY2
    // connection); the result codes are IStillPicture's.
    HRESULT ShowStill(const std::uint8_t* picture, int width, int height);

    // Why the last connection was refused, for the debug trace and tests.
    VcamError LastOpenError() const { return m_lastOpenError; }

private:
    const std::string m_segmentName;
    std::mutex m_writerLock;
    std::unique_ptr<VcamWriter> m_writer;  // guarded by m_writerLock
    std::unique_ptr<LoopbackFeed> m_loopback;  // guarded by m_writerLock; stopped before the writer closes
    std::unique_ptr<PipeWireFeed> m_pipewire;  // guarded by m_writerLock; stopped before the writer closes
    std::atomic<int> m_width{0}, m_height{0};
    FramePixels m_pixels = FramePixels::Bgr24BottomUp;  // set at connection, before the feed starts
    std::chrono::steady_clock::time_point m_lastUnreadFrame{};  // the streaming thread's own

    VcamError m_lastOpenError = VcamError::None;
};

}  // namespace platform::vcam
