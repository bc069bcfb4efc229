/*
 * Turns COM transport calls into AV/C frames. The raw, set and get calls each prepare a command
 * and pass it through Exchange, which folds the channel's outcome and the response code into one
 * HRESULT. Arguments are checked first, so a refused call sends nothing to the device.
 */
#include "platform/firewire/CAvcTransport.h"

#include <cstring>

#include "platform/media/ComPtr.h"

namespace platform::firewire {

CAvcTransport::CAvcTransport(std::shared_ptr<IAvcChannel> channel)
    : CUnknown("AV/C transport"), m_channel(std::move(channel)) {}

HRESULT CAvcTransport::NonDelegatingQueryInterface(const IID& iid, void** object) {
    // COM compares IUnknown pointers to tell whether two interfaces belong to one object, so both
    // ids must give the same base pointer.
    if (iid == IID_IUnknown || iid == IID_IAMExtTransport)
        return GetInterface(static_cast<IAMExtTransport*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CAvcTransport::Exchange(const AvcBytes& command, AvcBytes* response) {
    if (!m_channel || !m_channel->Transact(command, response)) return kHrNoResponse;
    return ResultOfResponse(*response);
}

HRESULT CAvcTransport::GetTransportBasicParameters(std::int32_t param, std::int32_t* value, std::uint8_t* data) {
    if (param != ED_RAW_EXT_DEV_CMD) return E_NOTIMPL;
    if (!value || !data) return E_POINTER;
    if (*value < static_cast<std::int32_t>(kMinAvcFrame) || *value > static_cast<std::int32_t>(kMaxAvcFrame))
        return E_INVALIDARG;
    const std::size_t length = static_cast<std::size_t>(*value);
    AvcBytes response;
    const HRESULT hr = Exchange(AvcBytes(data, data + length), &response);
    // A longer answer than the command never runs past the caller's buffer.
    const std::size_t written = response.size() < length ? response.size() : length;
    // This also runs when hr is a failure, so the caller still sees the bytes of a refusal. An
    // 8-byte command answered by 4 bytes overwrites data[0..3] and sets *value to 4.
    if (written > 0) std::memcpy(data, response.data(), written);
    *value = static_cast<std::int32_t>(written);
    return hr;
}

HRESULT CAvcTransport::put_Mode(std::int32_t mode) {
    const auto command = TransportCommandForMode(mode);
    if (!command) return E_INVALIDARG;
    AvcBytes response;
    return Exchange(*command, &response);
}

HRESULT CAvcTransport::get_Mode(std::int32_t* mode) {
    if (!mode) return E_POINTER;
    AvcBytes response;
    const HRESULT hr = Exchange(TransportStateQuery(), &response);
    if (FAILED(hr)) return hr;
    const auto known = ModeOfTransportState(response);
    if (!known) return E_FAIL;
    *mode = *known;
    return S_OK;
}

}  // namespace platform::firewire
