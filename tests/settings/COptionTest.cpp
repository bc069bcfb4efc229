/*
 * Checks one option as a value in memory, without touching the registry: its name, type number,
 * raw bytes and flags, and the copy it can keep of itself. Set replaces the bytes and type, while
 * the kept copy stays as it was when KeepLoadedCopy ran. A table of byte strings covers reading
 * the first four bytes as a number.
 */
#include "settings/COption.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(COption, KeepsNameTypeBytesAndFlags) {
    const COption option("GUIDSubtype", 3, "0123456789abcdef", 16, 2);
    EXPECT_EQ(option.GetName(), "GUIDSubtype");
    EXPECT_EQ(option.GetType(), 3u);
    EXPECT_EQ(option.GetFlags(), 2u);
    ASSERT_EQ(option.GetValue().GetLength(), 16);
    EXPECT_EQ(std::memcmp(option.GetValue().GetData(), "0123456789abcdef", 16), 0);
    EXPECT_EQ(option.GetLoadedCopy(), nullptr);
}

TEST(COption, NewOptionsAreSavedWithMask1) {
    const COption option("x", 4, "\1\0\0\0", 4);
    EXPECT_EQ(option.GetFlags(), kOptionSaved);
    EXPECT_EQ(kOptionSaved, 1u);
}

TEST(COption, LoadedCopyIsAnIndependentCopy) {
    COption option("ResolutionX", 4, "\x40\x01\0\0", 4);
    // Must run before Set, so that the copy holds 0x0140 = 320 while the option moves on to 0x0280
    // = 640.
    option.KeepLoadedCopy();
    ASSERT_TRUE(option.Set("\x80\x02\0\0", 4, 4));
    const COption* copy = option.GetLoadedCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), "ResolutionX");
    EXPECT_EQ(copy->FirstFourBytes(), 320u);
    EXPECT_EQ(option.FirstFourBytes(), 640u);
}

struct FirstFourCase {
    const char* bytes;
    // Given separately because the bytes may contain zeros; "abc" with size 4 includes its
    // terminator.
    std::int32_t size;
    std::uint32_t expected;
};

class COptionFirstFour : public ::testing::TestWithParam<FirstFourCase> {};

TEST_P(COptionFirstFour, ReadsLittleEndianWithMissingBytesZero) {
    const COption option("v", 3, GetParam().bytes, GetParam().size);
    EXPECT_EQ(option.FirstFourBytes(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, COptionFirstFour,
                         ::testing::Values(FirstFourCase{"\x01\x02\x03\x04", 4, 0x04030201u},
                                           FirstFourCase{"\x01\x02\x03\x04\x05\x06", 6, 0x04030201u},
                                           FirstFourCase{"\xff\xff", 2, 0x0000ffffu},
                                           FirstFourCase{"", 0, 0u},
                                           FirstFourCase{"abc", 4, 0x00636261u}));

TEST(COption, SetReplacesBytesAndTypeAndAcceptsEmpty) {
    COption option("v", 4, "\1\0\0\0", 4);
    ASSERT_TRUE(option.Set("text", 5, 1));
    EXPECT_EQ(option.GetType(), 1u);
    EXPECT_EQ(option.GetValue().GetLength(), 5);
    ASSERT_TRUE(option.Set(nullptr, 0, 3));
    EXPECT_EQ(option.GetType(), 3u);
    EXPECT_EQ(option.GetValue().GetLength(), 0);
    // A negative length is refused before anything changes, so the type stays 3 and does not
    // become 4.
    EXPECT_FALSE(option.Set("x", -1, 4));
    EXPECT_EQ(option.GetType(), 3u);
}
