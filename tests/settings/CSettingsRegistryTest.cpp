// Load and Save of the settings tree against the per-user hive (each test
// process has a hive of its own, see tests/support/TestMain.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "settings/CSettings.h"
#include "support/RegistryProbe.h"
#include "support/TempDir.h"

using namespace regprobe;

namespace {

// Copies the bytes out, so the result can be compared with a vector and does not depend on the
// option living on.
std::vector<std::uint8_t> ValueOf(const COption& option) {
    const CBuffer& value = option.GetValue();
    return std::vector<std::uint8_t>(value.GetData(), value.GetData() + value.GetLength());
}

// The whole tree as one text: every node's path, then each option's name, type, flags and bytes.
std::string Describe(const CSettings& node) {
    std::string text = "[" + node.GetPath() + "|" + node.GetName() + "]\n";
    for (const auto& option : node.GetOptions()) {
        text += option->GetName() + " " + std::to_string(option->GetType()) + " " +
                std::to_string(option->GetFlags()) + " ";
        for (std::uint8_t byte : ValueOf(*option)) text += std::to_string(byte) + ",";
        text += "\n";
    }
    // Recurses in stored order, so two trees give the same text only if their options and children
    // also stand in the same order.
    for (const auto& child : node.GetChildren()) text += Describe(*child);
    return text;
}

}  // namespace

TEST(CSettingsRegistry, SaveWritesAnIntAsA32BitNumber) {
    const std::string path = TestKeyPath();
    CSettings tree;
    tree.SetKey(HKEY_CURRENT_USER, path);
    // The flags are passed as 0, yet the value is expected in the registry after Save(3), so the
    // stored option must end up sharing a bit with that mask.
    ASSERT_TRUE(tree.SetInt("ResolutionX", 640, 0));
    ASSERT_EQ(tree.Save(3), ERROR_SUCCESS);

    const OpenKey key(path, false);
    ASSERT_NE(key.get(), nullptr);
    const StoredValue stored = Read(key.get(), "ResolutionX");
    ASSERT_EQ(stored.result, ERROR_SUCCESS);
    EXPECT_EQ(stored.type, REG_DWORD);
    // 640 is 0x0280, stored with the low byte first as 80 02 00 00.
    EXPECT_EQ(stored.bytes, Le32(640));
}

TEST(CSettingsRegistry, SaveOfANestedPathCreatesTheSubKeys) {
    const std::string path = TestKeyPath();
    CSettings tree;
    tree.SetKey(HKEY_CURRENT_USER, path);
    // Both kinds of slash separate the parts. The last part names the value and those before it
    // become nested keys, so Width lands in A\B.
    ASSERT_TRUE(tree.SetInt("A/B\\Width", 320, 0));
    ASSERT_EQ(tree.Save(3), ERROR_SUCCESS);

    const OpenKey a(path + "\\A", false);
    EXPECT_EQ(a.result(), ERROR_SUCCESS);
    const OpenKey b(path + "\\A\\B", false);
    ASSERT_EQ(b.result(), ERROR_SUCCESS);
    EXPECT_EQ(Read(b.get(), "Width").bytes, Le32(320));
}

// A value is written exactly when flags & mask is not zero: 6 & 2 = 2 is written, 4 & 3 = 0 is
// not, and a mask of 0 writes nothing.
struct MaskCase {
    std::uint32_t flags;
    std::uint32_t mask;
    bool written;
};

class CSettingsSaveMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(CSettingsSaveMask, WritesOptionsThatShareABitWithTheMask) {
    const std::string path = TestKeyPath();
    CSettings tree;
    tree.SetKey(HKEY_CURRENT_USER, path);
    ASSERT_TRUE(tree.SetInt("top", 1, GetParam().flags));
    // A second option one level down shows that Save hands the same mask on to the children.
    ASSERT_TRUE(tree.SetInt("Child\\inner", 2, GetParam().flags));
    ASSERT_EQ(tree.Save(GetParam().mask), ERROR_SUCCESS);

    const OpenKey top(path, false);
    const OpenKey child(path + "\\Child", false);
    ASSERT_EQ(child.result(), ERROR_SUCCESS);  // the child's key is made even when nothing is written in it
    // Success is turned into a bool first, so one body serves both the written and the unwritten
    // cases.
    EXPECT_EQ(Read(top.get(), "top").result == ERROR_SUCCESS, GetParam().written);
    EXPECT_EQ(Read(child.get(), "inner").result == ERROR_SUCCESS, GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Table, CSettingsSaveMask,
                         ::testing::Values(MaskCase{1, 1, true}, MaskCase{1, 2, false}, MaskCase{1, 3, true},
                                           MaskCase{2, 1, false}, MaskCase{2, 3, true}, MaskCase{4, 3, false},
                                           MaskCase{6, 2, true}, MaskCase{1, 0, false}));

TEST(CSettingsRegistry, LoadKeepsAStringValueWithItsTypeAndRawBytes) {
    const std::string path = TestKeyPath();
    {
        // The inner block ends this key object's life before the tree opens the same path.
        const OpenKey key(path);
        // The explicit length of 4 keeps the closing zero; without it the string would stop at
        // three bytes and the raw comparison would not cover the terminator.
        ASSERT_EQ(Write(key.get(), "Label", REG_SZ, Bytes(std::string("abc\0", 4))), ERROR_SUCCESS);
    }
    CSettings tree;
    tree.SetKey(HKEY_CURRENT_USER, path);
    ASSERT_EQ(tree.Load(), ERROR_SUCCESS);

    COption* option = tree.Find("Label");
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->GetType(), REG_SZ);
    EXPECT_EQ(ValueOf(*option), Bytes(std::string("abc\0", 4)));
    // Loaded options carry flag 1, which is why the Save(3) below writes this one again: 1 & 3 =
    // 1.
    EXPECT_EQ(option->GetFlags(), 1u);
    std::int32_t first = 0;
    // GetInt goes by the bytes and not by the type: 'a' is 0x61 and comes lowest, then 0x62, 0x63
    // and the zero, giving 0x00636261.
    ASSERT_TRUE(tree.GetInt("Label", first));
    EXPECT_EQ(first, 0x00636261);

    // Saved again as it was read.
    ASSERT_EQ(tree.Save(3), ERROR_SUCCESS);
    const OpenKey key(path, false);
    const StoredValue stored = Read(key.get(), "Label");
    EXPECT_EQ(stored.type, REG_SZ);
    EXPECT_EQ(stored.bytes, Bytes(std::string("abc\0", 4)));
}

TEST(CSettingsRegistry, LoadReadsValuesSubKeysAndTheirChildren) {
    const std::string path = TestKeyPath();
    {
        const OpenKey top(path);
        ASSERT_EQ(Write(top.get(), "ResolutionX", REG_DWORD, Le32(1280)), ERROR_SUCCESS);
        ASSERT_EQ(Write(top.get(), "GUIDSubtype", REG_BINARY, Bytes("0123456789abcdef")), ERROR_SUCCESS);
        const OpenKey one(path + "\\One");
        ASSERT_EQ(Write(one.get(), "x", REG_DWORD, Le32(1)), ERROR_SUCCESS);
        const OpenKey deep(path + "\\One\\Deep");
        // 42 is not one of the standard registry types, so this shows that the type number is
        // carried through without being interpreted.
        ASSERT_EQ(Write(deep.get(), "y", 42, Bytes("odd type")), ERROR_SUCCESS);
        // Left without values on purpose: an empty key must still appear as a child.
        const OpenKey two(path + "\\Two");
    }
    CSettings tree;
    // The trailing backslash must not be doubled in the children's paths, which are checked below
    // against path + "\\One".
    tree.SetKey(HKEY_CURRENT_USER, path + "\\");
    ASSERT_EQ(tree.Load(), ERROR_SUCCESS);

    ASSERT_EQ(tree.GetOptions().size(), 2u);
    EXPECT_EQ(tree.GetOptions()[0]->GetName(), "ResolutionX");  // the registry's order
    EXPECT_EQ(tree.GetOptions()[1]->GetName(), "GUIDSubtype");
    ASSERT_EQ(tree.GetChildren().size(), 2u);
    EXPECT_EQ(tree.GetChildren()[0]->GetName(), "One");
    EXPECT_EQ(tree.GetChildren()[0]->GetPath(), path + "\\One");
    EXPECT_EQ(tree.GetChildren()[1]->GetName(), "Two");

    std::int32_t width = 0;
    EXPECT_TRUE(tree.GetInt("ResolutionX", width));
    EXPECT_EQ(width, 1280);
    const COption* y = tree.Find("One/Deep/y");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->GetType(), 42u);
    EXPECT_EQ(ValueOf(*y), Bytes("odd type"));

    // The test never calls KeepLoadedCopy, so Load itself must have made this copy.
    const COption* copy = tree.Find("GUIDSubtype")->GetLoadedCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetType(), REG_BINARY);
    EXPECT_EQ(ValueOf(*copy), Bytes("0123456789abcdef"));
}

TEST(CSettingsRegistry, LoadTwiceGivesTheSameTree) {
    const std::string path = TestKeyPath();
    {
        const OpenKey top(path);
        Write(top.get(), "a", REG_DWORD, Le32(1));
        Write(top.get(), "b", REG_SZ, Bytes(std::string("text\0", 5)));
        const OpenKey child(path + "\\Child");
        Write(child.get(), "c", REG_BINARY, Bytes("xyz"));
    }
    CSettings tree;
    tree.SetKey(HKEY_CURRENT_USER, path);
    ASSERT_EQ(tree.Load(), ERROR_SUCCESS);
    // Taken before the extra option is added, this text is what the second load has to reproduce.
    // A load that appended instead of replacing would list every option and child twice.
    const std::string first = Describe(tree);
    ASSERT_TRUE(tree.SetInt("extra", 5, 0));  // only in memory: the next load drops it
    ASSERT_EQ(tree.Load(), ERROR_SUCCESS);
    EXPECT_EQ(Describe(tree), first);
    EXPECT_EQ(tree.Find("extra"), nullptr);
    EXPECT_EQ(tree.GetChildren().size(), 1u);
}

TEST(CSettingsRegistry, ADataValueLargerThanTheFirstBufferIsReadWhole) {
    const std::string path = TestKeyPath();
    // Five buffers and 17 bytes more, so the first read cannot hold it.
    std::vector<std::uint8_t> big(kSettingsLoadDataSize * 5 + 17);
    // The product is cut to its low 8 bits, so i = 20 gives 260 - 256 = 4. Neighbouring bytes
    // differ, which makes lost or shifted data visible.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 13);
    // The boundary case, a value that fills the first buffer to the last byte and must be neither
    // cut nor skipped.
    std::vector<std::uint8_t> exact(kSettingsLoadDataSize, 0x5A);
    {
        const OpenKey top(path);
        ASSERT_EQ(Write(top.get(), "small", REG_DWORD, Le32(3)), ERROR_SUCCESS);
        ASSERT_EQ(Write(top.get(), "big", REG_BINARY, big), ERROR_SUCCESS);
        ASSERT_EQ(Write(top.get(), "exact", REG_BINARY, exact), ERROR_SUCCESS);
        // Comes after the large values, to show that reading one again with more room does not
        // lose the place in the list.
        ASSERT_EQ(Write(top.get(), "after", REG_DWORD, Le32(4)), ERROR_SUCCESS);
    }
    CSettings tree;
    tree.SetKey(HKEY_CURRENT_USER, path);
    ASSERT_EQ(tree.Load(), ERROR_SUCCESS);
    ASSERT_EQ(tree.GetOptions().size(), 4u);
    EXPECT_EQ(ValueOf(*tree.Find("big")), big);
    EXPECT_EQ(ValueOf(*tree.Find("exact")), exact);
    std::int32_t value = 0;
    EXPECT_TRUE(tree.GetInt("after", value));
    EXPECT_EQ(value, 4);
}

// A key that does not exist is no error for Load: it reports success, leaves both lists empty, and
// the key can be opened afterwards.
TEST(CSettingsRegistry, LoadCreatesAMissingKeyAndGivesAnEmptyTree) {
    const std::string path = TestKeyPath();
    CSettings tree;
    tree.SetKey(HKEY_CURRENT_USER, path);
    ASSERT_EQ(tree.Load(), ERROR_SUCCESS);
    EXPECT_TRUE(tree.GetOptions().empty());
    EXPECT_TRUE(tree.GetChildren().empty());
    EXPECT_EQ(OpenKey(path, false).result(), ERROR_SUCCESS);
}

TEST(CSettingsRegistry, SaveThenLoadGivesTheValuesBack) {
    const std::string path = TestKeyPath();
    {
        // This tree is gone before the second one is made, so the values read below can only have
        // come from the registry.
        CSettings tree;
        tree.SetKey(HKEY_CURRENT_USER, path);
        tree.SetInt("ResolutionX", 640, 0);
        tree.SetInt("ResolutionY", 480, 0);
        tree.SetInt("FrameInterval", 333333, 0);
        // The bytes contain zeros, so the length 16 has to be given. Type 3 is REG_BINARY, as the
        // check after loading confirms.
        tree.SetValue("GUIDSubtype", "\x59\x55\x59\x32\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16, 3, 0);
        ASSERT_EQ(tree.Save(3), ERROR_SUCCESS);
    }
    CSettings loaded;
    loaded.SetKey(HKEY_CURRENT_USER, path);
    ASSERT_EQ(loaded.Load(), ERROR_SUCCESS);
    std::int32_t x = 0, y = 0;
    std::int64_t interval = 0;
    EXPECT_TRUE(loaded.GetInt("ResolutionX", x));
    EXPECT_TRUE(loaded.GetInt("ResolutionY", y));
    // Saved through SetInt as 32 bits but read back as 64, so the getter has to widen the stored
    // number.
    EXPECT_TRUE(loaded.GetInt64("FrameInterval", interval));
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 480);
    EXPECT_EQ(interval, 333333);
    const COption* subtype = loaded.Find("GUIDSubtype");
    ASSERT_NE(subtype, nullptr);
    EXPECT_EQ(subtype->GetType(), REG_BINARY);
    EXPECT_EQ(subtype->GetValue().GetLength(), 16);
}

// The value is stored as the four bytes FF FF FF FF. GetInt64 must extend the sign when widening
// them; filling with zeros would give 4294967295 instead of -1.
TEST(CSettingsRegistry, AFrameIntervalOfMinusOneSurvivesSaveAndLoad) {
    const std::string path = TestKeyPath();
    {
        CSettings tree;
        tree.SetKey(HKEY_CURRENT_USER, path);
        tree.SetInt("FrameInterval", -1, 0);
        ASSERT_EQ(tree.Save(3), ERROR_SUCCESS);
    }
    CSettings loaded;
    loaded.SetKey(HKEY_CURRENT_USER, path);
    ASSERT_EQ(loaded.Load(), ERROR_SUCCESS);
    std::int64_t interval = 0;
    ASSERT_TRUE(loaded.GetInt64("FrameInterval", interval));
    EXPECT_EQ(interval, -1);
    EXPECT_EQ(loaded.Find("FrameInterval")->GetType(), REG_DWORD);
}

TEST(CSettingsRegistry, ACorruptHiveGivesAnErrorAndTheTreeKeepsWhatItHeld) {
    CSettings tree;
    tree.SetKey(HKEY_CURRENT_USER, TestKeyPath());
    // Set before the hive is damaged, this is the content that a failed load must leave alone.
    ASSERT_TRUE(tree.SetInt("kept", 7, 0));

    const PrivateHive hive;
    {
        // The file stream needs its own block: its destructor flushes and closes the file, so the
        // 8192 bytes are on disk before Load looks at them.
        std::ofstream file(hive.File(), std::ios::binary);
        file << std::string(8192, 'Z');
    }
    // Both calls must report the damage through their result code. Load may therefore drop the old
    // options only once it can read the key, unlike a successful load, which replaces them.
    EXPECT_NE(tree.Load(), ERROR_SUCCESS);
    EXPECT_NE(tree.Save(3), ERROR_SUCCESS);
    std::int32_t value = 0;
    EXPECT_TRUE(tree.GetInt("kept", value));
    EXPECT_EQ(value, 7);
}

TEST(CSettingsRegistry, AValueWhoseNameDoesNotFitTheNameBufferIsSkipped) {
    const std::string path = TestKeyPath();
    // 40 characters longer than the name buffer, so the name cannot fit whatever that constant is
    // set to.
    const std::string longName(kSettingsLoadNameSize + 40, 'n');
    {
        const OpenKey top(path);
        ASSERT_EQ(Write(top.get(), "before", REG_DWORD, Le32(1)), ERROR_SUCCESS);
        ASSERT_EQ(Write(top.get(), longName.c_str(), REG_DWORD, Le32(2)), ERROR_SUCCESS);
        ASSERT_EQ(Write(top.get(), "after", REG_DWORD, Le32(3)), ERROR_SUCCESS);
    }
    CSettings tree;
    tree.SetKey(HKEY_CURRENT_USER, path);
    // Skipping a value is not a failure: Load still returns success, and the skipped name leaves
    // no trace in the tree.
    ASSERT_EQ(tree.Load(), ERROR_SUCCESS);
    ASSERT_EQ(tree.GetOptions().size(), 2u);
    EXPECT_EQ(tree.GetOptions()[0]->GetName(), "before");
    // Finding this option shows that the walk goes on past the long name instead of stopping
    // there.
    EXPECT_EQ(tree.GetOptions()[1]->GetName(), "after");
}
