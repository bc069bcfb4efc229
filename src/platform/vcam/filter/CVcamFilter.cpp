#include "platform/vcam/filter/CVcamFilter.h"

namespace platform::vcam {

CVcamFilter::CVcamFilter(const std::string& segmentName) : CBaseFilter("virtual camera", &m_lock, CLSID_VcamFilter) {
    m_pin = std::make_unique<CVcamInputPin>(this, &m_lock, segmentName);
}

CVcamFilter::~CVcamFilter() = default;

HRESULT CVcamFilter::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IStillPicture) return GetInterface(static_cast<IStillPicture*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT CVcamFilter::ShowStill(const std::uint8_t* picture, int width, int height) {
    return m_pin->ShowStill(picture, width, height);
}

}  // namespace platform::vcam
