/*
 * Runs the external transport over a bus channel whose bus is a scripted fake. A call on the
 * transport goes through CAvcBusChannel, reaches FakeBus as quadlets and is recorded there; the
 * scripted answer travels back into the caller's buffer or becomes an HRESULT. A test therefore
 * sets the fake's answer before it calls the transport, and reads the recorded requests
 * afterwards.
 */
#include "platform/firewire/CAvcBusChannel.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/firewire/CAvcTransport.h"
#include "platform/media/ComPtr.h"

using namespace platform;
using namespace platform::firewire;

namespace {

// Stands in for libavc1394: keeps each request and answers with a script.
class FakeBus : public IAvcBus {
public:
    // The request is recorded before the answer is looked at, so a failed transaction still shows
    // up in requests. On failure the response is left as it was.
    bool Transaction(std::uint16_t node, const std::vector<Quadlet>& request, std::vector<Quadlet>* response) override {
        nodes.push_back(node);
        requests.push_back(request);
        if (!answer) return false;
        *response = *answer;
        return true;
    }
    std::vector<std::uint16_t> nodes;
    std::vector<std::vector<Quadlet>> requests;
    // Three cases matter: no value makes the transaction fail, an empty vector makes it succeed
    // without any quadlets, and anything else is the response.
    std::optional<std::vector<Quadlet>> answer;
};

// The bus must stay declared ahead of the transport: members are initialised in declaration order,
// and the transport's channel is built from it. Tests keep access to the fake through the shared
// pointer.
struct Rig {
    std::shared_ptr<FakeBus> bus = std::make_shared<FakeBus>();
    ComPtr<IAMExtTransport> transport{new CAvcTransport(std::make_shared<CAvcBusChannel>(bus, 3))};
};

}  // namespace

TEST(AvcBusChannel, ARawCommandGoesOutAsQuadletsAndTheAnswerOverwritesIt) {
    Rig rig;
    rig.bus->answer = std::vector<Quadlet>{0x0C387200u, 0x40FF0000u};
    std::uint8_t cmd[6] = {0x01, 0x38, 0x72, 0xFF, 0xFF, 0xFF};
    std::int32_t length = 6;
    EXPECT_EQ(rig.transport->GetTransportBasicParameters(ED_RAW_EXT_DEV_CMD, &length, cmd), S_OK);
    ASSERT_EQ(rig.bus->requests.size(), 1u);
    EXPECT_EQ(rig.bus->requests[0], (std::vector<Quadlet>{0x013872FFu, 0xFFFF0000u}));
    EXPECT_EQ(rig.bus->nodes[0], 3);
    // The bus's padding stays out of the caller's six bytes.
    EXPECT_EQ(AvcBytes(cmd, cmd + 6), (AvcBytes{0x0C, 0x38, 0x72, 0x00, 0x40, 0xFF}));
    EXPECT_EQ(length, 6);
}

TEST(AvcBusChannel, TheCamcordersRefusalAndSilenceBecomeFailures) {
    Rig rig;
    std::uint8_t cmd[4] = {0x00, 0x38, 0xC4, 0x3F};
    std::int32_t length = 4;
    // The top byte of the quadlet is the response code: 08 here is not implemented, 0A below is
    // rejected.
    rig.bus->answer = std::vector<Quadlet>{0x0838C43Fu};
    EXPECT_EQ(rig.transport->GetTransportBasicParameters(ED_RAW_EXT_DEV_CMD, &length, cmd), kHrNotImplemented);
    rig.bus->answer = std::vector<Quadlet>{0x0A38C43Fu};
    // The call writes the answer's length back through this variable, so it is set anew before
    // each call.
    length = 4;
    EXPECT_EQ(rig.transport->GetTransportBasicParameters(ED_RAW_EXT_DEV_CMD, &length, cmd), kHrRejected);
    rig.bus->answer.reset();
    length = 4;
    EXPECT_EQ(rig.transport->GetTransportBasicParameters(ED_RAW_EXT_DEV_CMD, &length, cmd), kHrNoResponse);
    // A transaction that succeeds with no quadlets counts as no response, just like one that
    // fails, and leaves a length of 0.
    rig.bus->answer = std::vector<Quadlet>{};
    length = 4;
    EXPECT_EQ(rig.transport->GetTransportBasicParameters(ED_RAW_EXT_DEV_CMD, &length, cmd), kHrNoResponse);
    EXPECT_EQ(length, 0);
}

TEST(AvcBusChannel, TransportModesTravelAsTapeSubunitCommands) {
    Rig rig;
    rig.bus->answer = std::vector<Quadlet>{0x0920C275u};
    EXPECT_EQ(rig.transport->put_Mode(ED_MODE_RECORD), S_OK);
    rig.bus->answer = std::vector<Quadlet>{0x0920C27Du};
    EXPECT_EQ(rig.transport->put_Mode(ED_MODE_RECORD_FREEZE), S_OK);
    rig.bus->answer = std::vector<Quadlet>{0x0C20C375u};
    std::int32_t mode = 0;
    EXPECT_EQ(rig.transport->get_Mode(&mode), S_OK);
    EXPECT_EQ(mode, ED_MODE_PLAY);
    // The third request comes from get_Mode, which asks for the state with 0120D07F; the two
    // put_Mode calls send one command each.
    EXPECT_EQ(rig.bus->requests,
              (std::vector<std::vector<Quadlet>>{{0x0020C275u}, {0x0020C27Du}, {0x0120D07Fu}}));
}

TEST(AvcBusChannel, AStateTheTransportCannotNameIsAFailedRead) {
    Rig rig;
    rig.bus->answer = std::vector<Quadlet>{0x0C20C233u};
    // An arbitrary marker: a failed read must leave the caller's variable alone.
    std::int32_t mode = 1234;
    EXPECT_TRUE(FAILED(rig.transport->get_Mode(&mode)));
    EXPECT_EQ(mode, 1234);
    // A refusal of the query keeps its own error code instead of turning into a general failure.
    rig.bus->answer = std::vector<Quadlet>{0x0820D07Fu};
    EXPECT_EQ(rig.transport->get_Mode(&mode), kHrNotImplemented);
}

TEST(AvcBusChannel, BadArgumentsNeverReachTheBus) {
    Rig rig;
    // The scripted answer is an acceptance, so a bad call that did get through would return S_OK
    // and be noticed.
    rig.bus->answer = std::vector<Quadlet>{0x09000000u};
    // One byte more than the limit, so the overlong case still points at memory of the length it
    // claims.
    std::vector<std::uint8_t> big(kMaxAvcFrame + 1, 0);
    struct Case {
        std::int32_t param;
        std::int32_t length;
        bool nullData;
        HRESULT result;
    };
    const Case cases[] = {
        {ED_RAW_EXT_DEV_CMD, 2, false, E_INVALIDARG},
        {ED_RAW_EXT_DEV_CMD, -4, false, E_INVALIDARG},
        {ED_RAW_EXT_DEV_CMD, static_cast<std::int32_t>(kMaxAvcFrame) + 1, false, E_INVALIDARG},
        {ED_RAW_EXT_DEV_CMD, 4, true, E_POINTER},
        {ED_MODE_RECORD, 4, false, E_NOTIMPL},
    };
    for (const Case& c : cases) {
        std::int32_t length = c.length;
        EXPECT_EQ(rig.transport->GetTransportBasicParameters(c.param, &length, c.nullData ? nullptr : big.data()), c.result);
    }
    EXPECT_EQ(rig.transport->GetTransportBasicParameters(ED_RAW_EXT_DEV_CMD, nullptr, big.data()), E_POINTER);
    EXPECT_EQ(rig.transport->put_Mode(12345), E_INVALIDARG);
    EXPECT_EQ(rig.transport->get_Mode(nullptr), E_POINTER);
    EXPECT_TRUE(rig.bus->requests.empty());
    // The longest frame the register holds still goes out.
    std::int32_t length = static_cast<std::int32_t>(kMaxAvcFrame);
    big[1] = 0x38;
    EXPECT_EQ(rig.transport->GetTransportBasicParameters(ED_RAW_EXT_DEV_CMD, &length, big.data()), S_OK);
    ASSERT_EQ(rig.bus->requests.size(), 1u);
    // The full frame goes out in quadlets of kQuadletBytes each, with none added.
    EXPECT_EQ(rig.bus->requests[0].size(), kMaxAvcFrame / kQuadletBytes);
}

TEST(AvcBusChannel, AnOverlongAnswerIsCutToTheCallersBuffer) {
    Rig rig;
    rig.bus->answer = std::vector<Quadlet>(kMaxAvcFrame, 0x0C38C8FFu);  // four times too long
    // The fifth byte lies beyond the length of 4 that is passed in; it must keep its EE when the
    // answer is cut.
    std::uint8_t cmd[5] = {0x01, 0x38, 0xC8, 0xFF, 0xEE};
    std::int32_t length = 4;
    EXPECT_EQ(rig.transport->GetTransportBasicParameters(ED_RAW_EXT_DEV_CMD, &length, cmd), S_OK);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(cmd[4], 0xEE);
}
