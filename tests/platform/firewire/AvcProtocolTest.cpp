/*
 * Checks the AV/C helpers that turn byte frames into bus quadlets and back, response codes into
 * HRESULTs, and transport modes into tape commands and back. The tests call free functions with
 * literal frames, so they need no bus or device and share no state. A frame's first byte is the
 * command type or response code, and what follows names the target, the opcode and the operands.
 */
#include "platform/firewire/AvcProtocol.h"

#include <gtest/gtest.h>

#include "platform/media/IAMExtTransport.h"

using namespace platform;
using namespace platform::firewire;

TEST(AvcProtocol, FramesPackIntoBigEndianQuadletsPaddedWithZeros) {
    struct Case {
        AvcBytes frame;
        std::vector<Quadlet> quadlets;
    };
    // The lengths cover 4, 6, 3 and 9 bytes. Six bytes need two quadlets, the second being
    // FFFF0000 with two bytes of padding.
    const Case cases[] = {
        {{0x00, 0x38, 0xC4, 0x3F}, {0x0038C43Fu}},
        {{0x01, 0x38, 0x72, 0xFF, 0xFF, 0xFF}, {0x013872FFu, 0xFFFF0000u}},
        {{0x01, 0x20, 0xD0}, {0x0120D000u}},
        {{0x00, 0x20, 0xC2, 0x75, 0x01, 0x02, 0x03, 0x04, 0x05}, {0x0020C275u, 0x01020304u, 0x05000000u}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackQuadlets(c.frame), c.quadlets);
        // The frame's own size is passed because the padding cannot be told from data once packed.
        EXPECT_EQ(UnpackQuadlets(c.quadlets.data(), c.quadlets.size(), c.frame.size()), c.frame);
    }
}

TEST(AvcProtocol, UnpackingNeverReadsPastTheQuadletsItWasGiven) {
    const Quadlet one[] = {0x0C387200u};
    // Six bytes are asked for but one quadlet holds four, so four come back.
    EXPECT_EQ(UnpackQuadlets(one, 1, 6), (AvcBytes{0x0C, 0x38, 0x72, 0x00}));
    EXPECT_TRUE(UnpackQuadlets(nullptr, 3, 6).empty());
    EXPECT_TRUE(UnpackQuadlets(one, 0, 6).empty());
}

TEST(AvcProtocol, OnlyAcceptedStableAndChangedAnswersAreSuccess) {
    struct Case {
        std::uint8_t code;
        HRESULT result;
    };
    const Case cases[] = {
        {kRespAccepted, S_OK},           {kRespStable, S_OK},         {kRespChanged, S_OK},
        {kRespNotImplemented, kHrNotImplemented}, {kRespRejected, kHrRejected}, {kRespInterim, kHrPending},
        {kRespInTransition, E_FAIL},     {0x00, E_FAIL},              {0x01, E_FAIL},
    };
    for (const Case& c : cases) EXPECT_EQ(ResultOfResponse({c.code, 0x38, 0xC4, 0x3F}), c.result) << int(c.code);
    // An empty frame has no code to read and gets its own result, apart from the E_FAIL of unknown
    // codes.
    EXPECT_EQ(ResultOfResponse({}), kHrNoResponse);
}

TEST(AvcProtocol, TransportModesMapToTapeCommandsAndBack) {
    struct Case {
        std::int32_t mode;
        AvcBytes command;
    };
    const Case cases[] = {
        {ED_MODE_RECORD, {0x00, 0x20, 0xC2, 0x75}}, {ED_MODE_RECORD_FREEZE, {0x00, 0x20, 0xC2, 0x7D}},
        {ED_MODE_PLAY, {0x00, 0x20, 0xC3, 0x75}},   {ED_MODE_FREEZE, {0x00, 0x20, 0xC3, 0x7D}},
        {ED_MODE_STOP, {0x00, 0x20, 0xC4, 0x60}},   {ED_MODE_FF, {0x00, 0x20, 0xC4, 0x75}},
        {ED_MODE_REW, {0x00, 0x20, 0xC4, 0x65}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TransportCommandForMode(c.mode), c.command) << c.mode;
        // The state answer names the state with the same opcode and operand.
        AvcBytes answer = c.command;
        // Turns the command into the answer a state query would get by swapping the first byte.
        answer[0] = kRespStable;
        EXPECT_EQ(ModeOfTransportState(answer), c.mode) << c.mode;
    }
    EXPECT_FALSE(TransportCommandForMode(0).has_value());
    EXPECT_FALSE(TransportCommandForMode(ED_RAW_EXT_DEV_CMD).has_value());
    EXPECT_EQ(TransportStateQuery(), (AvcBytes{0x01, 0x20, 0xD0, 0x7F}));
}

TEST(AvcProtocol, PlayingBackwardsStillReadsAsPlayingAndStrangeStatesAsNone) {
    // Operand 65 differs from the 75 that the play command sends, yet both read as play under
    // opcode C3.
    EXPECT_EQ(ModeOfTransportState({kRespStable, 0x20, 0xC3, 0x65}), ED_MODE_PLAY);
    EXPECT_FALSE(ModeOfTransportState({kRespStable, 0x20, 0xC2, 0x33}).has_value());
    // Three bytes end before the operand, so no state can be read.
    EXPECT_FALSE(ModeOfTransportState({kRespStable, 0x20, 0xD0}).has_value());
}
