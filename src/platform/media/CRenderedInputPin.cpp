/*
 * Raises EC_COMPLETE only when CheckStreaming gives S_OK; any other result returns without an
 * event.
 */
#include "platform/media/CRenderedInputPin.h"

#include "platform/media/CBaseFilter.h"

namespace platform {

HRESULT CRenderedInputPin::EndOfStream() {
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    m_filter->NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

}  // namespace platform
