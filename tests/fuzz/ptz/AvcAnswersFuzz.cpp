// The camcorder's AV/C answers as the camcorder commands read them: whatever
// quadlets the bus brings back (short, long, padded, none at all) pass the
// bus channel and the transport into the zoom, focus, auto focus, capability
// and record operations. Input: a list of steps, each an operation byte and
// the answer the bus gives to it (a quadlet count, then the quadlets' bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/firewire/CAvcBusChannel.h"
#include "platform/firewire/CAvcTransport.h"
#include "platform/media/ComPtr.h"
#include "ptz/AvcCommands.h"

using namespace platform;
using namespace platform::firewire;

namespace {

// A count of this value stands for a node that never answers.
constexpr std::uint8_t kNoAnswer = 0xFF;

void Check(bool condition) {
    if (!condition) std::abort();
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::int32_t Int32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
        return static_cast<std::int32_t>(value);
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Answers every transaction from the input, and keeps the last answer as
// the bytes the camcorder sent, for the checks below.
class FuzzBus final : public IAvcBus {
public:
    explicit FuzzBus(Input& input) : m_input(input) {}
    bool Transaction(std::uint16_t, const std::vector<Quadlet>& request, std::vector<Quadlet>* response) override {
        Check(!request.empty());
        ++transactions;
        sent.clear();
        const std::uint8_t count = m_input.Byte();
        if (count == kNoAnswer) return false;
        response->assign(count, 0);
        for (Quadlet& q : *response) {
            q = static_cast<Quadlet>(m_input.Int32());
            for (int i = 3; i >= 0; --i) sent.push_back(static_cast<std::uint8_t>(q >> (8 * i)));
        }
        return true;
    }
    std::vector<std::uint8_t> sent;  // the answer's bytes, zero padding included
    int transactions = 0;

private:
    Input& m_input;
};

bool Accepted(const std::vector<std::uint8_t>& answer) {
    return !answer.empty() && (answer[0] == kRespAccepted || answer[0] == kRespStable || answer[0] == kRespChanged);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    auto bus = std::make_shared<FuzzBus>(input);
    ComPtr<IAMExtTransport> transport(new CAvcTransport(std::make_shared<CAvcBusChannel>(bus, 0)));
    for (int step = 0; step < 64 && !input.Empty(); ++step) {
        const std::uint8_t op = input.Byte();
        const int before = bus->transactions;
        switch (op % 9) {
            case 0: AvcZoom(transport.get(), static_cast<std::int8_t>(input.Byte())); break;
            case 1: AvcFocus(transport.get(), static_cast<std::int8_t>(input.Byte())); break;
            case 2: AvcSetAutoFocus(transport.get(), (op & 0x10) != 0); break;
            case 3:
                // On only when the camcorder itself wrote the operand byte.
                if (AvcGetAutoFocus(transport.get()))
                    Check(Accepted(bus->sent) && bus->sent.size() > 3 && bus->sent[3] == kAutoFocusOn);
                break;
            case 4:
                if (AvcSupportsZoom(transport.get()))
                    Check(Accepted(bus->sent) && bus->sent.size() > kCapabilityByte &&
                          (bus->sent[kCapabilityByte] & kCapabilityZoomBit) != 0);
                break;
            case 5: SetRecordMode(transport.get(), (op & 0x10) != 0); break;
            case 6: {
                int state = 7;
                const bool read = GetRecordMode(transport.get(), state);
                Check(state == -1 || state == 0 || state == 1);
                if (read && state != -1) Check(Accepted(bus->sent) && bus->sent.size() >= 4);
                break;
            }
            case 7: {
                // A raw command of any claimed length: the answer never runs
                // past the caller's buffer, which holds exactly that length.
                const std::int32_t claimed = input.Int32() % 1100;
                const std::size_t room = claimed > 0 ? static_cast<std::size_t>(claimed) : 0;
                std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[room == 0 ? 1 : room]);
                std::memset(buffer.get(), 0x01, room == 0 ? 1 : room);
                if (room >= 3) buffer[1] = kSubunitCamera;
                std::int32_t length = claimed;
                const HRESULT hr = transport->GetTransportBasicParameters(ED_RAW_EXT_DEV_CMD, &length, buffer.get());
                if (hr == E_INVALIDARG) {
                    Check(bus->transactions == before && length == claimed);
                } else {
                    Check(length >= 0 && length <= claimed);
                    if (hr == S_OK) Check(Accepted(bus->sent));
                }
                break;
            }
            default: {
                std::int32_t mode = -12345;
                if (transport->get_Mode(&mode) == S_OK) {
                    Check(mode == ED_MODE_RECORD || mode == ED_MODE_RECORD_FREEZE || mode == ED_MODE_PLAY ||
                          mode == ED_MODE_FREEZE || mode == ED_MODE_STOP || mode == ED_MODE_FF || mode == ED_MODE_REW);
                    Check(Accepted(bus->sent));
                }
                break;
            }
        }
        // Each operation is one exchange at most; nothing is retried.
        Check(bus->transactions - before <= 1);
    }
    return 0;
}
