#pragma once
#include <vector>

#include "platform/capture/v4l2/CV4l2Device.h"
#include "platform/media/CBaseOutputPin.h"
#include "platform/media/IAMStreamConfig.h"
#include "platform/media/IPropertyPage.h"

namespace platform::capture::v4l2 {

class CV4l2Camera;

// The capture pin of a V4L2 camera: its capabilities are the device's
// formats, sizes and frame intervals; SetFormat sets the device's format
// (the device decides whether it takes it); the stream format page edits it.
// Thread rule: the graph's thread; the streaming thread reads the connection type only while running.
// Lock rule: the camera's filter lock guards the current type.
class CV4l2CapturePin : public CBaseOutputPin, public IAMStreamConfig, public ISpecifyPropertyPages {
public:
    CV4l2CapturePin(CV4l2Camera* camera, CriticalSection* lock, CV4l2Device* device);

    HRESULT QueryInterface(const IID& iid, void** object) override { return NonDelegatingQueryInterface(iid, object); }
    ULONG AddRef() override { return CBaseOutputPin::AddRef(); }
    ULONG Release() override { return CBaseOutputPin::Release(); }
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt) override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    HRESULT SetFormat(const AM_MEDIA_TYPE* mt) override;
    HRESULT GetFormat(AM_MEDIA_TYPE* mt) override;
    HRESULT GetNumberOfCapabilities(std::int32_t* count, std::int32_t* size) override;
    HRESULT GetStreamCaps(std::int32_t index, AM_MEDIA_TYPE* mt, VIDEO_STREAM_CONFIG_CAPS* caps) override;
    HRESULT GetPages(std::vector<CLSID>* pages) override;

    // The capability that produces this type, or null.
    const V4l2Capability* Producing(const AM_MEDIA_TYPE& mt) const;
    // The media type of a capability at (width, height) and `interval` (0: its fastest).
    AM_MEDIA_TYPE TypeOf(const V4l2Capability& cap, std::uint32_t width, std::uint32_t height,
                         REFERENCE_TIME interval) const;

private:
    CV4l2Device* const m_device;  // owned by the camera, which outlives the pin
    const std::vector<V4l2Capability> m_caps;
    AM_MEDIA_TYPE m_current;  // guarded by the filter lock
    // Set by SetFormat: from then on the pin offers that format alone, so a
    // connection cannot fall back to another one the peer takes directly.
    bool m_formatChosen = false;  // guarded by the filter lock
};

}  // namespace platform::capture::v4l2
