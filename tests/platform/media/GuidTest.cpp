/*
 * Checks that GUID text, the GUID structure and its 16-byte form convert into one another, and
 * that media subtype constants built from four-character codes have the expected values.
 */
#include <gtest/gtest.h>

#include "platform/media/Guid.h"
#include "platform/media/MediaGuids.h"

using namespace platform;

TEST(Guid, BytesAreTheStandardLittleEndianLayout) {
    const GUID set = MakeGuid("{4BBF3CD8-18FD-4470-98F2-012D81838005}");
    // The first three fields are stored low byte first, so 4BBF3CD8 becomes D8 3C BF 4B, while the
    // last eight bytes keep the order of the text.
    const std::array<std::uint8_t, 16> expected = {0xD8, 0x3C, 0xBF, 0x4B, 0xFD, 0x18, 0x70, 0x44,
                                                   0x98, 0xF2, 0x01, 0x2D, 0x81, 0x83, 0x80, 0x05};
    EXPECT_EQ(GuidToBytes(set), expected);
    EXPECT_EQ(GuidFromBytes(expected.data()), set);
    EXPECT_EQ(GuidToString(set), "{4BBF3CD8-18FD-4470-98F2-012D81838005}");
}

TEST(Guid, ParseAcceptsBothFormsAndRefusesMalformedText) {
    EXPECT_EQ(ParseGuid("860bb310-5d01-11d0-bd3b-00a0c911ce86"), CLSID_VideoInputDeviceCategory);
    EXPECT_EQ(ParseGuid("{860BB310-5D01-11D0-BD3B-00A0C911CE86}"), CLSID_VideoInputDeviceCategory);
    // In turn: empty text, a missing closing brace, a wrong separator, a digit that is not
    // hexadecimal, and one digit too few.
    for (const char* bad : {"", "{860bb310-5d01-11d0-bd3b-00a0c911ce86", "860bb310x5d01-11d0-bd3b-00a0c911ce86",
                            "860bb310-5d01-11d0-bd3b-00a0c911ce8g", "860bb310-5d01-11d0-bd3b-00a0c911ce8"})
        EXPECT_FALSE(ParseGuid(bad).has_value()) << bad;
}

TEST(Guid, FourccSubtypesCarryTheCodeInTheFirstField) {
    // 32595559 stored low byte first is 59 55 59 32, the ASCII codes of "YUY2".
    EXPECT_EQ(MEDIASUBTYPE_YUY2, MakeGuid("32595559-0000-0010-8000-00aa00389b71"));
    EXPECT_EQ(MEDIASUBTYPE_MJPG, MakeGuid("47504a4d-0000-0010-8000-00aa00389b71"));
    EXPECT_EQ(MEDIASUBTYPE_dvsd, MakeGuid("64737664-0000-0010-8000-00aa00389b71"));
    EXPECT_EQ(MEDIATYPE_Video, MakeGuid("73646976-0000-0010-8000-00aa00389b71"));
}
