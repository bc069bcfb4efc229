/*
 * Builds a filter with one input pin, which shares the filter's lock and gets the segment name.
 */
#include "platform/vcam/filter/CVcamFilter.h"

namespace platform::vcam {

CVcamFilter::CVcamFilter(const std::string& segmentName) : CBaseFilter("virtual camera", &m_lock, CLSID_VcamFilter) {
    m_pin = std::make_unique<CVcamInputPin>(this, &m_lock, segmentName);
}

CVcamFilter::~CVcamFilter() = default;

}  // namespace platform::vcam
