#pragma once
#include "platform/capture/dv/DvFrame.h"
#include "platform/media/CBaseOutputPin.h"
#include "platform/media/IAMStreamConfig.h"

namespace platform::capture::dv {

// The capture pin of a DV camcorder: one format, whole DV frames (dvsd) of
// the camcorder's television system; IAMStreamConfig lists that one format
// and takes only it.
// Thread rule: the graph's thread; the bus's thread delivers while running.
// Lock rule: the camera's filter lock; the format is fixed at construction.
class CDvCapturePin : public CBaseOutputPin, public IAMStreamConfig {
public:
    CDvCapturePin(CBaseFilter* camera, CriticalSection* lock, DvSystem system);

    HRESULT QueryInterface(const IID& iid, void** object) override { return NonDelegatingQueryInterface(iid, object); }
    ULONG AddRef() override { return CBaseOutputPin::AddRef(); }
    ULONG Release() override { return CBaseOutputPin::Release(); }
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    HRESULT SetFormat(const AM_MEDIA_TYPE* mt) override;
    HRESULT GetFormat(AM_MEDIA_TYPE* mt) override;
    HRESULT GetNumberOfCapabilities(std::int32_t* count, std::int32_t* size) override;
    HRESULT GetStreamCaps(std::int32_t index, AM_MEDIA_TYPE* mt, VIDEO_STREAM_CONFIG_CAPS* caps) override;

    DvSystem System() const { return m_system; }

private:
    const DvSystem m_system;
    const AM_MEDIA_TYPE m_type;
};

}  // namespace platform::capture::dv
