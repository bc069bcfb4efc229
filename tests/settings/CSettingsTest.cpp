// The settings tree in memory: paths, flags, finds. Load and Save are in
// CSettingsRegistryTest.cpp.
#include "settings/CSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Copies the option's bytes into a vector, so that one EXPECT_EQ compares length and contents and
// a failure prints both.
std::vector<std::uint8_t> ValueOf(const COption& option) {
    const CBuffer& value = option.GetValue();
    return std::vector<std::uint8_t>(value.GetData(), value.GetData() + value.GetLength());
}

}  // namespace

TEST(CSettings, SetIntOnAnEmptyTreeCreatesANumberOption) {
    CSettings tree;
    ASSERT_TRUE(tree.SetInt("ResolutionX", 640, 0));
    COption* option = tree.Find("ResolutionX");
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->GetType(), 4u);
    // The flags argument was 0, yet the new option carries 1, which is the default a zero gives at
    // creation.
    EXPECT_EQ(option->GetFlags(), 1u);
    // 640 is 0x280, so the low byte 0x80 comes first, then 0x02 and two zero bytes.
    EXPECT_EQ(ValueOf(*option), (std::vector<std::uint8_t>{0x80, 0x02, 0x00, 0x00}));
    EXPECT_EQ(tree.GetOptions().size(), 1u);
    EXPECT_TRUE(tree.GetChildren().empty());
}

TEST(CSettings, SetIntWritesTheFourLittleEndianBytesOfNegativeNumbers) {
    CSettings tree;
    ASSERT_TRUE(tree.SetInt("n", -2, 0));
    // -2 is 0xFFFFFFFE in two's complement, so FE leads and the sign fills the rest.
    EXPECT_EQ(ValueOf(*tree.Find("n")), (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST(CSettings, SetIntWithANestedPathCreatesTheChildren) {
    CSettings tree;
    tree.SetKey(platform::HKEY_CURRENT_USER, "Software\\Top");
    // Either slash separates components, even mixed in one path. A and B become nodes, and the
    // last component, Width, names the option inside B.
    ASSERT_TRUE(tree.SetInt("A/B\\Width", 320, 0));

    ASSERT_EQ(tree.GetChildren().size(), 1u);
    const CSettings& a = *tree.GetChildren()[0];
    EXPECT_EQ(a.GetName(), "A");
    // A child's path is its parent's path, a backslash and its own name, whichever slash the
    // caller wrote.
    EXPECT_EQ(a.GetPath(), "Software\\Top\\A");
    EXPECT_EQ(a.GetRoot(), platform::HKEY_CURRENT_USER);
    EXPECT_TRUE(a.GetOptions().empty());
    ASSERT_EQ(a.GetChildren().size(), 1u);
    const CSettings& b = *a.GetChildren()[0];
    EXPECT_EQ(b.GetName(), "B");
    EXPECT_EQ(b.GetPath(), "Software\\Top\\A\\B");
    ASSERT_EQ(b.GetOptions().size(), 1u);
    EXPECT_EQ(b.GetOptions()[0]->GetName(), "Width");
    EXPECT_TRUE(tree.GetOptions().empty());

    std::int32_t width = 0;
    // The separators are swapped compared with the SetInt above, and the same option must still be
    // found.
    EXPECT_TRUE(tree.GetInt("A\\B/Width", width));
    EXPECT_EQ(width, 320);
}

TEST(CSettings, ASecondSetReusesTheNodesAndTheOption) {
    CSettings tree;
    ASSERT_TRUE(tree.SetInt("A/Width", 1, 0));
    ASSERT_TRUE(tree.SetInt("A\\Width", 2, 0));
    ASSERT_TRUE(tree.SetInt("a/width", 3, 0));  // names compare as the registry's do
    // The three spellings differ in separator and case only. Any of them treated as distinct would
    // give a second node or a second option here.
    ASSERT_EQ(tree.GetChildren().size(), 1u);
    ASSERT_EQ(tree.GetChildren()[0]->GetOptions().size(), 1u);
    std::int32_t value = 0;
    EXPECT_TRUE(tree.GetInt("A/Width", value));
    EXPECT_EQ(value, 3);
    EXPECT_EQ(tree.GetChildren()[0]->GetOptions()[0]->GetName(), "Width");  // first spelling kept
}

struct FlagsCase {
    std::uint32_t first;   // flags of the SetValue that creates the option
    std::uint32_t second;  // flags of a later SetValue
    std::uint32_t afterFirst;
    std::uint32_t afterSecond;
};

class CSettingsFlags : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(CSettingsFlags, ZeroKeepsOrDefaultsNonZeroReplaces) {
    CSettings tree;
    ASSERT_TRUE(tree.SetValue("v", "abcd", 4, 3, GetParam().first));
    EXPECT_EQ(tree.Find("v")->GetFlags(), GetParam().afterFirst);
    // Type and length stay the same as in the first call, so only the flags rule can change the
    // outcome.
    ASSERT_TRUE(tree.SetValue("v", "wxyz", 4, 3, GetParam().second));
    EXPECT_EQ(tree.Find("v")->GetFlags(), GetParam().afterSecond);
}

// Each row reads first, second, afterFirst, afterSecond. {0, 2, 1, 2} gets the default 1 and then
// 2; {2, 0, 2, 2} keeps its 2 because the later call passes 0. {6, 1, 6, 1} shows that new flags
// replace the old ones and are not combined with them, which would give 7.
INSTANTIATE_TEST_SUITE_P(Table, CSettingsFlags,
                         ::testing::Values(FlagsCase{0, 0, 1, 1}, FlagsCase{0, 2, 1, 2}, FlagsCase{2, 0, 2, 2},
                                           FlagsCase{2, 5, 2, 5}, FlagsCase{6, 1, 6, 1}));

TEST(CSettings, SetValueReplacesBytesAndType) {
    CSettings tree;
    ASSERT_TRUE(tree.SetInt("v", 7, 0));
    // The option starts as type 4 with four bytes. A later set may change both type and length,
    // here to 3 and 16.
    ASSERT_TRUE(tree.SetValue("v", "0123456789abcdef", 16, 3, 0));
    const COption* option = tree.Find("v");
    EXPECT_EQ(option->GetType(), 3u);
    EXPECT_EQ(option->GetValue().GetLength(), 16);
}

struct BadPathCase {
    const char* path;
};

class CSettingsBadPath : public ::testing::TestWithParam<BadPathCase> {};

TEST_P(CSettingsBadPath, NamesNoOption) {
    CSettings tree;
    EXPECT_FALSE(tree.SetInt(GetParam().path, 1, 0));
    EXPECT_EQ(tree.Find(GetParam().path), nullptr);
    // 9 is a marker: a GetInt that fails must leave the caller's variable as it was.
    std::int32_t value = 9;
    EXPECT_FALSE(tree.GetInt(GetParam().path, value));
    EXPECT_EQ(value, 9);
    // The refused SetInt must leave no option and no half-built node behind.
    EXPECT_TRUE(tree.GetOptions().empty());
    EXPECT_TRUE(tree.GetChildren().empty());
}

// These paths are empty or hold separators only, so there is no last component to name an option.
INSTANTIATE_TEST_SUITE_P(Table, CSettingsBadPath,
                         ::testing::Values(BadPathCase{""}, BadPathCase{"\\"}, BadPathCase{"/"},
                                           BadPathCase{"\\/\\"}));

TEST(CSettings, EmptyComponentsAreSkipped) {
    CSettings tree;
    ASSERT_TRUE(tree.SetInt("\\A//B\\\\Width\\", 5, 0));
    std::int32_t value = 0;
    EXPECT_TRUE(tree.GetInt("A/B/Width", value));
    EXPECT_EQ(value, 5);
}

TEST(CSettings, FindCreatesNothing) {
    CSettings tree;
    ASSERT_TRUE(tree.SetInt("A/x", 1, 0));
    // Three ways to miss: no such node, no such option in an existing node, and an option that
    // exists only deeper down, in A.
    EXPECT_EQ(tree.Find("B/C/x"), nullptr);
    EXPECT_EQ(tree.Find("A/y"), nullptr);
    EXPECT_EQ(tree.Find("x"), nullptr);
    std::int64_t big = 0;
    EXPECT_FALSE(tree.GetInt64("B/x", big));
    EXPECT_EQ(tree.GetChildren().size(), 1u);
    EXPECT_EQ(tree.GetChildren()[0]->GetOptions().size(), 1u);
}

TEST(CSettings, GetInt64TakesTheFirstFourBytesAsASignedNumber) {
    CSettings tree;
    ASSERT_TRUE(tree.SetInt("FrameInterval", -1, 0));
    // Eight bytes are stored, but only 01 02 03 04 are read. The low byte comes first, which makes
    // 0x04030201.
    ASSERT_TRUE(tree.SetValue("Long", "\x01\x02\x03\x04\x05\x06\x07\x08", 8, 11, 0));
    std::int64_t value = 0;
    ASSERT_TRUE(tree.GetInt64("FrameInterval", value));
    // The four FF bytes must be widened as a signed number; widened as unsigned they would read
    // 4294967295.
    EXPECT_EQ(value, -1) << "-1 means: keep the camera's frame duration";
    ASSERT_TRUE(tree.GetInt64("Long", value));
    EXPECT_EQ(value, 0x04030201ll);
    std::int32_t small = 0;
    ASSERT_TRUE(tree.GetInt("FrameInterval", small));
    EXPECT_EQ(small, -1);
}

struct SetKeyCase {
    const char* given;
    const char* stored;
};

class CSettingsSetKey : public ::testing::TestWithParam<SetKeyCase> {};

TEST_P(CSettingsSetKey, CutsTrailingSeparators) {
    CSettings tree;
    tree.SetKey(platform::HKEY_CURRENT_USER, GetParam().given);
    EXPECT_EQ(tree.GetPath(), GetParam().stored);
    EXPECT_EQ(tree.GetRoot(), platform::HKEY_CURRENT_USER);
    EXPECT_EQ(tree.GetName(), "");
}

// A whole run of trailing separators goes, even a mixed one, and a key made only of separators
// becomes empty. Slashes inside the key stay as given and are not turned into backslashes.
INSTANTIATE_TEST_SUITE_P(
    Table, CSettingsSetKey,
    ::testing::Values(SetKeyCase{"Software\\Quorvanta\\Vistrelo\\VideoSource\\",
                                 "Software\\Quorvanta\\Vistrelo\\VideoSource"},
                      SetKeyCase{"Software\\Quorvanta\\Vistrelo\\VideoSource",
                                 "Software\\Quorvanta\\Vistrelo\\VideoSource"},
                      SetKeyCase{"Software/Quorvanta/", "Software/Quorvanta"},
                      SetKeyCase{"Software\\X\\/\\", "Software\\X"},
                      SetKeyCase{"\\", ""}, SetKeyCase{"", ""}));

TEST(CSettings, ChildPathsFollowTheCutKey) {
    CSettings tree;
    tree.SetKey(platform::HKEY_CURRENT_USER, "Software\\Top\\");
    ASSERT_TRUE(tree.SetInt("A/v", 1, 0));
    // Had the key kept its trailing backslash, this path would hold two in a row after Top.
    EXPECT_EQ(tree.GetChildren()[0]->GetPath(), "Software\\Top\\A");
}

TEST(CSettings, ReadersSeeTheOldOrTheNewValueNeverAMix) {
    CSettings tree;
    // The option exists before the writer starts, so Find has something to return from the first
    // pass on, and its value is already one of the two accepted patterns.
    ASSERT_TRUE(tree.SetValue("Video/GUIDSubtype", "AAAAAAAAAAAAAAAA", 16, 3, 0));
    std::atomic<bool> mixed{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            tree.SetValue("Video/GUIDSubtype", i % 2 ? "AAAAAAAAAAAAAAAA" : "BBBBBBBBBBBBBBBB", 16, 3, 0);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        COption* option = tree.Find("Video/GUIDSubtype");
        ASSERT_NE(option, nullptr);
        // The option is itself the lock object. The lock spans fetching the pointer and both
        // compares, so the 16 bytes belong to one value as long as the writer changes them under
        // the same lock.
        platform::SingleLock lock(*option);
        const auto* data = option->GetValue().GetData();
        if (std::memcmp(data, "AAAAAAAAAAAAAAAA", 16) != 0 && std::memcmp(data, "BBBBBBBBBBBBBBBB", 16) != 0) {
            mixed = true;
        }
    }
    // The writer uses the tree by reference, so it must end before the tree is destroyed.
    writer.join();
    EXPECT_FALSE(mixed);
}
