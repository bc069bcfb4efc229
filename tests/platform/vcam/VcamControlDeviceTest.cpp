// The driver side answers the private property set as a kernel driver would:
// the answer is written back into the request buffer at the documented
// offsets, and every malformed request fails with its own code.
#include <gtest/gtest.h>

#include "platform/vcam/VcamControlDevice.h"
#include "platform/vcam/VcamReader.h"
#include "platform/vcam/VcamWriter.h"
#include "platform/vcam/VcamTestSupport.h"

using namespace platform;
using namespace platform::vcam;
using namespace vcamtest;

namespace {

class VcamControlDeviceTest : public InstalledCameraTest {
protected:
    void SetUp() override {
        InstalledCameraTest::SetUp();
        device = VcamControlDevice::Open(camera.segmentName);
        // A fatal failure in SetUp keeps gtest from running the test body, which is why the tests
        // dereference device without a check.
        ASSERT_NE(device, nullptr);
    }
    std::unique_ptr<VcamControlDevice> device;
};

TEST_F(VcamControlDeviceTest, VersionGetFillsTheValuesAndKeepsTheHeader) {
    // Non-zero values go in, so a zero that has replaced one of them in the answer was written by
    // the driver.
    auto request = RawTriple(0, 1, 0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC);
    // The answer overwrites the request in place, so the header can only be compared with a copy
    // taken before the call.
    const auto sent = request;
    std::uint32_t returned = 0;
    ASSERT_EQ(Send(*device, request, &returned), ERROR_SUCCESS);
    // 24 header bytes plus four 32-bit values: 24 + 16 = 40.
    EXPECT_EQ(returned, 40u);
    EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + 24, request.begin()));
    EXPECT_EQ(Get32(request.data() + 24), 150u);
    EXPECT_EQ(Get32(request.data() + 28), 0u);
    EXPECT_EQ(Get32(request.data() + 32), 0u);
    EXPECT_EQ(Get32(request.data() + 36), 0u);
}

TEST_F(VcamControlDeviceTest, OnlyTheSharedTripleOrZerosChangeTheAdmission) {
    std::unique_ptr<VcamSegment> segment;
    ASSERT_EQ(VcamSegment::Open(camera.segmentName, &segment), VcamError::None);
    struct Case {
        std::uint32_t a, b, c;
        ErrorCode expected;
        bool openAfter;
    };
    // The rows run in order against one camera and build on each other: the second starts open and
    // must stay open, the third closes it, and the last two must leave it closed. The last row has
    // the right values in reverse, so their order counts as well.
    const Case cases[] = {
        {kAdmissionValues[0], kAdmissionValues[1], kAdmissionValues[2], ERROR_SUCCESS, true},
        {kAdmissionValues[0], kAdmissionValues[1], 0, ERROR_INVALID_PARAMETER, true},  // refused, unchanged
        {0, 0, 0, ERROR_SUCCESS, false},
        {1, 2, 3, ERROR_INVALID_PARAMETER, false},
        {kAdmissionValues[2], kAdmissionValues[1], kAdmissionValues[0], ERROR_INVALID_PARAMETER, false},
    };
    for (const Case& c : cases) {
        auto request = RawTriple(0, 2, c.a, c.b, c.c);
        // Starts at 99 so that the 0 expected below must have been stored by the call.
        std::uint32_t returned = 99;
        EXPECT_EQ(Send(*device, request, &returned), c.expected) << c.a << " " << c.b << " " << c.c;
        EXPECT_EQ(returned, 0u);
        EXPECT_EQ(segment->AdmissionOpen(), c.openAfter);
    }
}

TEST_F(VcamControlDeviceTest, UsageCountsTheLiveReaders) {
    const auto usage = [&] {
        auto request = RawTriple(1, 1);
        std::uint32_t returned = 0;
        EXPECT_EQ(Send(*device, request, &returned), ERROR_SUCCESS);
        // The second value is the reader limit, the same 7 that VcamLayoutTest pins as
        // kMaxReaders.
        EXPECT_EQ(Get32(request.data() + 28), 7u);
        return Get32(request.data() + 24);
    };
    EXPECT_EQ(usage(), 0u);
    std::unique_ptr<VcamReader> a, b;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &a), VcamError::None);
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &b), VcamError::None);
    EXPECT_EQ(usage(), 2u);
    a.reset();
    EXPECT_EQ(usage(), 1u);
}

TEST_F(VcamControlDeviceTest, UsageAddsTheLoopbackAndPipeWireReadersOfTheLiveWriterOnly) {
    const auto usage = [&] {
        auto request = RawTriple(1, 1);
        std::uint32_t returned = 0;
        EXPECT_EQ(Send(*device, request, &returned), ERROR_SUCCESS);
        return Get32(request.data() + 24);
    };
    ASSERT_TRUE(SetAdmission(camera.segmentName, true));
    std::unique_ptr<VcamWriter> writer;
    ASSERT_EQ(VcamWriter::Open(camera.segmentName, &writer), VcamError::None);
    writer->SetLoopbackDevices({{10, 2}});
    EXPECT_EQ(usage(), 2u);
    writer->SetPipeWireReaders(3);
    EXPECT_EQ(usage(), 5u);
    std::unique_ptr<VcamReader> reader;
    ASSERT_EQ(VcamReader::Attach(camera.segmentName, &reader), VcamError::None);
    EXPECT_EQ(usage(), 6u);
    reader.reset();
    writer.reset();
    EXPECT_EQ(usage(), 0u);

    // A count left behind by a writer that died (its lock gone) is not a use.
    std::unique_ptr<VcamSegment> segment;
    ASSERT_EQ(VcamSegment::Open(camera.segmentName, &segment), VcamError::None);
    segment->Control()->loopbackReaders = 4;
    segment->Control()->pipewireReaders = 4;
    EXPECT_EQ(usage(), 0u);
    ASSERT_EQ(VcamWriter::Open(camera.segmentName, &writer), VcamError::None);
    EXPECT_EQ(usage(), 0u);  // a new feed starts from nobody
}

TEST_F(VcamControlDeviceTest, TheHolderIsKeptForEveryHandleUpTo1023Bytes) {
    const std::string longest(1023, 'h');
    // The longest name comes between two shorter ones, so the read after it also shows that no
    // tail of the 1023 characters stays behind. 1023 plus the terminator fills the 1024-byte text
    // exactly.
    for (const std::string& name : {std::string("alice"), longest, std::string()}) {
        auto set = RawText(3, 2, name);
        std::uint32_t returned = 99;
        ASSERT_EQ(Send(*device, set, &returned), ERROR_SUCCESS);
        EXPECT_EQ(returned, 0u);

        auto other = VcamControlDevice::Open(camera.segmentName);  // a second handle sees it too
        auto get = RawText(3, 1, "");
        ASSERT_EQ(Send(*other, get, &returned), ERROR_SUCCESS);
        // The answer has a fixed size whatever the name's length: 24 + 1024 = 1048.
        EXPECT_EQ(returned, 1048u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(get.data() + 24)), name);
        // Everything after the name must be zero up to the end of the answer; for alice that is
        // from byte 24 + 5 = 29 on.
        EXPECT_TRUE(std::all_of(get.begin() + 24 + static_cast<long>(name.size()), get.end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
    // A text without a terminator inside its 1024 bytes is refused and changes nothing.
    auto unterminated = RawText(3, 2, std::string(1024, 'x'));
    std::uint32_t returned = 0;
    EXPECT_EQ(Send(*device, unterminated, &returned), ERROR_INVALID_PARAMETER);
    std::unique_ptr<VcamSegment> segment;
    ASSERT_EQ(VcamSegment::Open(camera.segmentName, &segment), VcamError::None);
    // The name set last by the loop must have survived the refused request.
    EXPECT_EQ(segment->ReadStatus().holder, "");
}

TEST_F(VcamControlDeviceTest, MalformedRequestsFailEachWithItsCode) {
    struct Case {
        const char* what;
        std::uint32_t code;
        std::vector<std::uint8_t> request;
        std::uint32_t inLength, outLength;
        ErrorCode expected;
    };
    const auto triple = [](std::uint32_t id, std::uint32_t flags) {
        const auto r = RawTriple(id, flags);
        return std::vector<std::uint8_t>(r.begin(), r.end());
    };
    auto wrongSet = triple(0, 1);
    // The request starts with the 16-byte property set GUID; flipping bits in its last byte gives
    // another set and leaves the rest of the request valid.
    wrongSet[15] ^= 0xFF;
    // Flags 1 is a get and 2 a set; 3 asks for both and is refused. The short lengths sit one byte
    // under their limit: 23 for the 24-byte header, 39 for the 40-byte triple, 1047 for the
    // 1048-byte holder answer.
    const Case cases[] = {
        {"another control code", 0x002F0007, triple(0, 1), 40, 40, ERROR_INVALID_FUNCTION},
        {"another property set", IOCTL_KS_PROPERTY, wrongSet, 40, 40, ERROR_SET_NOT_FOUND},
        {"property 2", IOCTL_KS_PROPERTY, triple(2, 1), 40, 40, ERROR_NOT_FOUND},
        {"no flags", IOCTL_KS_PROPERTY, triple(0, 0), 40, 40, ERROR_NOT_SUPPORTED},
        {"get and set", IOCTL_KS_PROPERTY, triple(0, 3), 40, 40, ERROR_NOT_SUPPORTED},
        {"basic support", IOCTL_KS_PROPERTY, triple(0, 0x200), 40, 40, ERROR_NOT_SUPPORTED},
        {"usage set", IOCTL_KS_PROPERTY, triple(1, 2), 40, 40, ERROR_NOT_SUPPORTED},
        {"header cut short", IOCTL_KS_PROPERTY, triple(0, 1), 23, 40, ERROR_INSUFFICIENT_BUFFER},
        {"triple cut short", IOCTL_KS_PROPERTY, triple(0, 1), 39, 40, ERROR_INSUFFICIENT_BUFFER},
        {"answer does not fit", IOCTL_KS_PROPERTY, triple(0, 1), 40, 39, ERROR_INSUFFICIENT_BUFFER},
        {"holder in a triple", IOCTL_KS_PROPERTY, triple(3, 1), 40, 40, ERROR_INSUFFICIENT_BUFFER},
        {"holder answer does not fit", IOCTL_KS_PROPERTY, RawText(3, 1, ""), 1048, 1047, ERROR_INSUFFICIENT_BUFFER},
    };
    for (Case c : cases) {
        // Every buffer gets the largest length used in the table, so the outcome depends on the
        // lengths claimed and not on what was allocated.
        c.request.resize(1048);
        std::uint32_t returned = 99;
        EXPECT_EQ(device->DeviceIoControl(c.code, c.request.data(), c.inLength, c.request.data(), c.outLength,
                                          &returned),
                  c.expected)
            << c.what;
        EXPECT_EQ(returned, 0u) << c.what;
    }
}

}  // namespace
