#pragma once
#include <vector>

#include "platform/capture/SimulationFile.h"
#include "platform/media/CBaseOutputPin.h"
#include "platform/media/IAMStreamConfig.h"
#include "platform/media/IPropertyPage.h"

namespace platform::capture {

class CSimulatedCamera;

// The capture pin of a simulated camera: the capture category, the
// capabilities of the simulation file through IAMStreamConfig, and the
// current format, which connecting or SetFormat changes; the stream format
// page (ISpecifyPropertyPages) edits it.
// Thread rule: the graph's thread; the streaming thread reads the connection type only while running.
// Lock rule: the camera's filter lock guards the current format.
class CSimulatedCapturePin : public CBaseOutputPin, public IAMStreamConfig, public ISpecifyPropertyPages {
public:
    CSimulatedCapturePin(CSimulatedCamera* camera, CriticalSection* lock, const SimulatedDevice& device);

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

    // The type of a capability at its largest size and fastest rate.
    static AM_MEDIA_TYPE DefaultType(const SimulatedCapability& cap);
    // The DV type a camcorder also offers.
    static AM_MEDIA_TYPE DvType();

private:
    // The capability that takes this type, or null.
    const SimulatedCapability* Accepting(const AM_MEDIA_TYPE& mt) const;
    AM_MEDIA_TYPE Normalised(const AM_MEDIA_TYPE& mt, const SimulatedCapability& cap) const;

    const SimulatedDevice m_device;
    AM_MEDIA_TYPE m_current;  // guarded by the filter lock
};

}  // namespace platform::capture
