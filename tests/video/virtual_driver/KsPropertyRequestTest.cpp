// The requests leave the program byte for byte in the driver's layouts.
#include <gtest/gtest.h>

#include "platform/testing/FakeDriverDevice.h"
#include "video/KsPropertyRequest.h"

using namespace platform;

namespace {

// Bytes 0 to 15 of the requests checked here, written out so that the expectation does not depend
// on the code under test.
const std::uint8_t kSet[16] = {0xD8, 0x3C, 0xBF, 0x4B, 0xFD, 0x18, 0x70, 0x44,
                               0x98, 0xF2, 0x01, 0x2D, 0x81, 0x83, 0x80, 0x05};

// Builds an expected request: the set at 0, the id at 16, the flags at 20, and zeros from 24 on
// for the caller to fill. Only the lowest byte of id and flags is stored, so both must stay below
// 256.
std::vector<std::uint8_t> Expected(std::size_t size, std::uint32_t id, std::uint32_t flags) {
    std::vector<std::uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), kSet, 16);
    bytes[16] = static_cast<std::uint8_t>(id);
    bytes[20] = static_cast<std::uint8_t>(flags);
    return bytes;
}

TEST(KsPropertyRequest, TripleFormIsFortyBytesWithEveryFieldInPlace) {
    const TripleRequest r = MakeTripleRequest(3, 2, 0x04030201, 0x08070605, 0x0C0B0A09);
    auto want = Expected(40, 3, 2);
    // Puts 1 to 12 at offsets 24 to 35, so a swapped byte or field shows; the last 4 of the 40
    // bytes stay zero.
    for (int i = 0; i < 12; ++i) want[24 + i] = static_cast<std::uint8_t>(i + 1);  // little-endian values
    EXPECT_EQ(std::vector<std::uint8_t>(r.begin(), r.end()), want);
    EXPECT_EQ(r.size(), 40u);
}

TEST(KsPropertyRequest, TextFormCarriesTheTextTerminatedAndZeroFilled) {
    struct Case {
        std::string text;
        std::size_t stored;
    };
    // The text field holds 1024 bytes, so 1500 characters are cut to 1023. The text with a zero
    // inside needs the explicit length to keep its 5 characters, of which just the 2 before the
    // zero are sent.
    const Case cases[] = {{"", 0}, {"alice", 5}, {std::string(1023, 'a'), 1023}, {std::string(1500, 'b'), 1023},
                          {std::string("ab\0cd", 5), 2}};
    for (const Case& c : cases) {
        const TextRequest r = MakeTextRequest(3, 2, c.text);
        auto want = Expected(1048, 3, 2);
        std::memcpy(want.data() + 24, c.text.data(), c.stored);
        EXPECT_EQ(std::vector<std::uint8_t>(r.begin(), r.end()), want) << c.text.size();
        EXPECT_EQ(r[24 + c.stored], 0);  // the terminator always fits
    }
}

class KsRequests : public ::testing::Test {
protected:
    platform::testing::DriverScript script;
    platform::testing::FakeDriverDevice device{&script};
};

TEST_F(KsRequests, ATripleGetSendsZerosAndReadsOffsets24To32) {
    script.answer = [](std::uint8_t* b, std::uint32_t) {
        // Writes 16 bytes although the three values take 12, so 0x1C to 0x1F must not turn up in
        // the results.
        for (int i = 0; i < 16; ++i) b[24 + i] = static_cast<std::uint8_t>(0x10 + i);
    };
    std::uint32_t values[3] = {};
    ASSERT_TRUE(GetTripleProperty(device, 1, values));
    EXPECT_EQ(values[0], 0x13121110u);
    EXPECT_EQ(values[1], 0x17161514u);
    EXPECT_EQ(values[2], 0x1B1A1918u);
    ASSERT_EQ(script.requests.size(), 1u);
    // The fake copies the request before it runs the answer, so this compares what was sent and
    // not the reply.
    EXPECT_EQ(script.requests[0], Expected(40, 1, 1));
    EXPECT_EQ(script.codes[0], 0x002F0003u);
    EXPECT_EQ(script.inLengths[0], 40u);
    EXPECT_EQ(script.outLengths[0], 40u);
}

TEST_F(KsRequests, ATripleGetNeedsOnlyASuccessfulCall) {
    script.returned = 0;  // the returned count does not matter for the triple form
    std::uint32_t values[3] = {9, 9, 9};
    EXPECT_TRUE(GetTripleProperty(device, 0, values));
    script.result = vcam::ERROR_GEN_FAILURE;
    EXPECT_FALSE(GetTripleProperty(device, 0, values));
    EXPECT_FALSE(SetTripleProperty(device, 0, 1, 2, 3));
    EXPECT_FALSE(SetTextProperty(device, 3, "x"));
}

TEST_F(KsRequests, ATextGetCountsOnlyWithAtLeast1048BytesReturned) {
    const std::string longest(1023, 'z');
    script.answer = [&](std::uint8_t* b, std::uint32_t) { std::memcpy(b + 24, longest.data(), longest.size()); };
    struct Case {
        std::int64_t returned;
        bool ok;
    };
    // 1048 is the 24-byte header plus the 1024-byte field. The count is a lower bound: 1047 fails
    // and 4096 passes. A failed read must leave the caller's text as it was.
    for (const Case c : {Case{1048, true}, Case{1047, false}, Case{40, false}, Case{0, false}, Case{4096, true}}) {
        script.returned = c.returned;
        std::string text = "unchanged";
        EXPECT_EQ(GetTextProperty(device, 3, &text), c.ok) << c.returned;
        EXPECT_EQ(text, c.ok ? longest : "unchanged") << c.returned;
    }
    EXPECT_EQ(script.requests.back(), Expected(1048, 3, 1));  // a get goes out all zero after the header
    EXPECT_EQ(script.outLengths.back(), 1048u);
}

TEST_F(KsRequests, ATextWithoutTerminatorIsCutTo1023) {
    // Fills the whole field and leaves no zero byte in it, so the reader has to stop by its own
    // limit.
    script.answer = [](std::uint8_t* b, std::uint32_t) { std::memset(b + 24, 'q', 1024); };
    std::string text;
    ASSERT_TRUE(GetTextProperty(device, 3, &text));
    EXPECT_EQ(text, std::string(1023, 'q'));
}

TEST_F(KsRequests, SetsSendTheirValues) {
    ASSERT_TRUE(SetTripleProperty(device, 0, 0xA1B2C3D4, 0, 0xFFFFFFFF));
    ASSERT_TRUE(SetTextProperty(device, 3, "bob"));
    auto triple = Expected(40, 0, 2);
    // 0xA1B2C3D4 goes out lowest byte first; 0 and 0xFFFFFFFF cover the two ends of a field's
    // range.
    const std::uint8_t values[12] = {0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(triple.data() + 24, values, 12);
    EXPECT_EQ(script.requests[0], triple);
    auto text = Expected(1048, 3, 2);
    std::memcpy(text.data() + 24, "bob", 3);
    EXPECT_EQ(script.requests[1], text);
}

}  // namespace
