#include "platform/vcam/filter/CVcamInputPin.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/kernel/DebugTrace.h"
#include "platform/vcam/filter/CVcamFilter.h"
#include "platform/vcam/loopback/LoopbackConverter.h"
#include "platform/vcam/pipewire/PipeWireSystem.h"

namespace platform::vcam {

CVcamInputPin::CVcamInputPin(CVcamFilter* filter, CriticalSection* lock, std::string segmentName)
    : CBaseInputPin("virtual camera input", filter, lock, nullptr, "Input"), m_segmentName(std::move(segmentName)) {}

HRESULT CVcamInputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    if (!IsRgb24Video(*mt) && !IsYuy2Video(*mt)) return S_FALSE;
    const BITMAPINFOHEADER& bih = mt->VideoInfo()->bmiHeader;
    // RGB bottom-up rows only (a positive height), as the cropper delivers them.
    const bool fits = bih.biWidth >= 1 && static_cast<std::uint32_t>(bih.biWidth) <= kMaxFrameWidth &&
                      bih.biHeight >= 1 && static_cast<std::uint32_t>(bih.biHeight) <= kMaxFrameHeight;
    return fits ? S_OK : S_FALSE;
}

HRESULT CVcamInputPin::CompleteConnect(IPin* pin) {
    std::unique_ptr<VcamWriter> writer;
    m_lastOpenError = VcamWriter::Open(m_segmentName, &writer);
    if (m_lastOpenError != VcamError::None) {
        DebugTracef("vcam: %s refused the connection: %s\n", m_segmentName.c_str(), VcamErrorText(m_lastOpenError));
        return VFW_E_CANNOT_CONNECT;
    }
    const BITMAPINFOHEADER& bih = m_mt.VideoInfo()->bmiHeader;
    m_width = bih.biWidth;
    m_height = std::abs(bih.biHeight);
    m_pixels = IsYuy2Video(m_mt) ? FramePixels::Yuy2TopDown : FramePixels::Bgr24BottomUp;
    m_lastUnreadFrame = {};
    // Readers that must state a frame rate (a YUV4MPEG2 stream) take the camera's.
    writer->SetFrameInterval(m_mt.VideoInfo()->AvgTimePerFrame);
    LoopbackFeedOptions options;
    options.width = m_width;
    options.height = m_height;
    options.pixels = m_pixels;
    options.frameInterval = m_mt.VideoInfo()->AvgTimePerFrame;
    // The feed stops before the writer closes, so the writer outlives every call.
    VcamWriter* feedWriter = writer.get();
    options.devices = [feedWriter](const std::vector<LoopbackDeviceUse>& devices) {
        std::vector<LoopbackEntry> entries;
        entries.reserve(devices.size());
        for (const LoopbackDeviceUse& use : devices) entries.push_back({VideoNumberOf(use.path), use.readers});
        feedWriter->SetLoopbackDevices(entries);
    };
    // What happens to a loopback device is the user's business: it decides
    // whether browsers and video-call programs see the camera.
    auto notice = [](const std::string& text) { std::fprintf(stderr, "vistrelo: %s\n", text.c_str()); };
    options.notice = notice;
    auto loopback = std::make_unique<LoopbackFeed>(v4l2::V4l2System(), std::move(options));
    PipeWireFeedOptions pipewire;
    pipewire.width = m_width;
    pipewire.height = m_height;
    pipewire.pixels = m_pixels;
    pipewire.frameInterval = m_mt.VideoInfo()->AvgTimePerFrame;
    pipewire.readers = [feedWriter](std::uint32_t readers) { feedWriter->SetPipeWireReaders(readers); };
    pipewire.published = [feedWriter](bool published) { feedWriter->SetPipeWirePublished(published); };
    pipewire.notice = notice;
    auto pipewireFeed = std::make_unique<PipeWireFeed>(CurrentPipeWireSystem(), std::move(pipewire));
    {
        std::lock_guard<std::mutex> guard(m_writerLock);
        m_writer = std::move(writer);
        m_loopback = std::move(loopback);
        m_pipewire = std::move(pipewireFeed);
    }
    return CBaseInputPin::CompleteConnect(pin);
}

HRESULT CVcamInputPin::BreakConnect() {
    std::unique_ptr<LoopbackFeed> loopback;
    std::unique_ptr<PipeWireFeed> pipewire;
    std::unique_ptr<VcamWriter> writer;
    {
        std::lock_guard<std::mutex> guard(m_writerLock);
        loopback = std::move(m_loopback);
        pipewire = std::move(m_pipewire);
        writer = std::move(m_writer);
    }
    // Outside the lock: stopping the feeds joins their threads.
    loopback.reset();
    pipewire.reset();
    writer.reset();
    return CBaseInputPin::BreakConnect();
}

HRESULT CVcamInputPin::Receive(IMediaSample* sample) {
    const HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    std::unique_lock<std::mutex> guard(m_writerLock, std::try_to_lock);
    BYTE* data = nullptr;
    if (!guard.owns_lock() || !m_writer || FAILED(sample->GetPointer(&data)) || !data) return S_OK;
    const int width = m_width, height = m_height;
    const std::int64_t needed =
        std::int64_t{width} * height * static_cast<std::int64_t>(FrameBytesPerPixel(m_pixels));
    // A short sample is dropped rather than padded: readers only ever see whole pictures.
    if (sample->GetActualDataLength() < needed) return S_OK;
    REFERENCE_TIME start = 0, end = 0;
    const std::int64_t captureTime = SUCCEEDED(sample->GetTime(&start, &end)) ? start : -1;
    const auto now = std::chrono::steady_clock::now();
    const bool read = m_writer->AttachedReaders() > 0;
    if (read || now - m_lastUnreadFrame >= std::chrono::milliseconds(kUnreadFrameIntervalMs)) {
        if (!read) m_lastUnreadFrame = now;
        m_writer->WriteFrame(data, width, height, captureTime,
                             m_pixels == FramePixels::Yuy2TopDown ? kFormatYuy2TopDown : kFormatBgr24BottomUp);
    }
    if (m_loopback) m_loopback->Deliver(data, width, height);
    if (m_pipewire) m_pipewire->Deliver(data, width, height);
    return S_OK;
}

HRESULT CVcamInputPin::ShowStill(const std::uint8_t* picture, int width, int height) {
    if (!picture) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_writerLock);
    if (!m_writer) return VFW_E_NOT_CONNECTED;
    if (width != m_width || height != m_height) return E_INVALIDARG;
    const bool yuy2 = m_pixels == FramePixels::Yuy2TopDown;
    const std::uint8_t* frame = picture;
    std::optional<LoopbackConverter> converter;
    if (yuy2) {
        // A YUY2 connection has an even width, so the conversion keeps every column.
        converter.emplace(LoopbackFormat::Yuyv, FramePixels::Bgr24BottomUp, width, height);
        if (converter->Layout().width != width || !converter->Convert(picture)) return E_INVALIDARG;
        frame = converter->Frame().data();
    }
    m_writer->WriteFrame(frame, width, height, -1, yuy2 ? kFormatYuy2TopDown : kFormatBgr24BottomUp);
    if (m_loopback) m_loopback->Deliver(frame, width, height);
    if (m_pipewire) m_pipewire->Deliver(frame, width, height);
    return S_OK;
}

}  // namespace platform::vcam
