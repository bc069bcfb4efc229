#pragma once
#include <memory>

#include "platform/firewire/IAvcChannel.h"
#include "platform/media/CUnknown.h"
#include "platform/media/IAMExtTransport.h"

namespace platform::firewire {

// A camcorder's external transport over an AV/C channel: raw commands pass
// through, and the transport modes become tape subunit commands. The object
// is its own COM identity, apart from the filter that hands it out; it keeps
// the channel alive, so it stays usable after that filter is released.
// Thread rule: any one thread at a time per call; the channel serialises exchanges.
// Lock rule: none of its own.
class CAvcTransport : public CUnknown, public IAMExtTransport {
public:
    explicit CAvcTransport(std::shared_ptr<IAvcChannel> channel);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    // Only ED_RAW_EXT_DEV_CMD: *value is the command length (kMinAvcFrame ..
    // kMaxAvcFrame), `data` the command; the response overwrites `data`, at
    // most the command's length of it, and *value becomes the bytes written.
    // The result follows the response code (ResultOfResponse).
    HRESULT GetTransportBasicParameters(std::int32_t param, std::int32_t* value, std::uint8_t* data) override;
    // E_INVALIDARG for a mode the tape has no command for.
    HRESULT put_Mode(std::int32_t mode) override;
    // E_FAIL when the answer names no known transport state.
    HRESULT get_Mode(std::int32_t* mode) override;

private:
    HRESULT Exchange(const AvcBytes& command, AvcBytes* response);

    const std::shared_ptr<IAvcChannel> m_channel;
};

}  // namespace platform::firewire
