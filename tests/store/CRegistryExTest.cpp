#include "store/CRegistryEx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/RegistryProbe.h"

using namespace regprobe;

namespace {

class CRegistryExTest : public ::testing::Test {
protected:
    CRegistryExTest() : m_key(TestKeyPath()) {}
    HKEY key() const { return m_key.get(); }

private:
    OpenKey m_key;
};

}  // namespace

TEST_F(CRegistryExTest, WriteDwordThenReadDword) {
    EXPECT_EQ(CRegistryEx::WriteDword(key(), "n", 0xDEADBEEF), 0u);
    const StoredValue stored = Read(key(), "n");
    EXPECT_EQ(stored.type, REG_DWORD);
    EXPECT_EQ(stored.bytes, Le32(0xDEADBEEF));
    DWORD value = 0;
    EXPECT_EQ(CRegistryEx::ReadDword(key(), "n", value, 5), 0u);
    EXPECT_EQ(value, 0xDEADBEEFu);
}

struct ReadDwordCase {
    const char* what;
    bool present;
    DWORD type;
    std::vector<std::uint8_t> bytes;
    DWORD expected;
};

class CRegistryExReadDword : public CRegistryExTest, public ::testing::WithParamInterface<ReadDwordCase> {};

TEST_P(CRegistryExReadDword, ReadsFourBytesOrTakesTheDefault) {
    const ReadDwordCase& c = GetParam();
    if (c.present) {
        ASSERT_EQ(Write(key(), "v", c.type, c.bytes), ERROR_SUCCESS);
    }
    DWORD value = 0x12345678;
    EXPECT_EQ(CRegistryEx::ReadDword(key(), "v", value, 77), 0u) << c.what;
    EXPECT_EQ(value, c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CRegistryExReadDword,
    ::testing::Values(ReadDwordCase{"missing", false, REG_NONE, {}, 77},
                      ReadDwordCase{"number", true, REG_DWORD, Le32(9000), 9000},
                      ReadDwordCase{"type not checked", true, REG_BINARY, {1, 2, 3, 4}, 0x04030201},
                      ReadDwordCase{"longer than 4 bytes", true, REG_BINARY, {1, 2, 3, 4, 5}, 77},
                      ReadDwordCase{"shorter than 4 bytes", true, REG_BINARY, {0x34, 0x12}, 0x1234}));

TEST_F(CRegistryExTest, WriteStringStoresTheTerminator) {
    EXPECT_EQ(CRegistryEx::WriteString(key(), "t", "pics"), 0u);
    const StoredValue stored = Read(key(), "t");
    EXPECT_EQ(stored.type, REG_SZ);
    EXPECT_EQ(stored.bytes, Bytes(std::string("pics\0", 5)));
    EXPECT_EQ(CRegistryEx::WriteString(key(), "empty", ""), 0u);
    EXPECT_EQ(Read(key(), "empty").bytes, Bytes(std::string("\0", 1)));
}

struct ReadStringCase {
    const char* what;
    bool present;
    std::vector<std::uint8_t> bytes;
    DWORD bufferSize;
    const char* expected;
};

class CRegistryExReadString : public CRegistryExTest, public ::testing::WithParamInterface<ReadStringCase> {};

TEST_P(CRegistryExReadString, ReadsWithinTheBufferOrTakesTheDefault) {
    const ReadStringCase& c = GetParam();
    if (c.present) {
        ASSERT_EQ(Write(key(), "s", REG_SZ, c.bytes), ERROR_SUCCESS);
    }
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(CRegistryEx::ReadString(key(), "s", buffer, c.bufferSize, "default"), 0u) << c.what;
    EXPECT_STREQ(buffer, c.expected) << c.what;
    for (DWORD i = static_cast<DWORD>(std::strlen(buffer)); i < c.bufferSize; ++i) {
        EXPECT_EQ(buffer[i], '\0') << c.what << ": the buffer is cleared first";
    }
    for (DWORD i = c.bufferSize; i < sizeof buffer; ++i) {
        EXPECT_EQ(buffer[i], '#') << c.what << ": written past the buffer at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CRegistryExReadString,
    ::testing::Values(ReadStringCase{"missing", false, {}, 16, "default"},
                      ReadStringCase{"missing, default cut", false, {}, 4, "def"},
                      ReadStringCase{"fits", true, Bytes(std::string("hello\0", 6)), 16, "hello"},
                      ReadStringCase{"exactly the buffer", true, Bytes(std::string("0123456\0", 8)), 8, "0123456"},
                      ReadStringCase{"one too long", true, Bytes(std::string("01234567\0", 9)), 8, "0123456"},
                      ReadStringCase{"far too long", true, Bytes(std::string(300, 'x') + '\0'), 10, "xxxxxxxxx"},
                      ReadStringCase{"no terminator stored", true, Bytes("abc"), 16, "abc"},
                      ReadStringCase{"empty value", true, {}, 16, ""},
                      ReadStringCase{"only a terminator", true, Bytes(std::string("\0", 1)), 16, ""}));

TEST_F(CRegistryExTest, ReadStringIgnoresTheType) {
    ASSERT_EQ(Write(key(), "d", REG_DWORD, Le32(0x00434241)), ERROR_SUCCESS);
    char buffer[16];
    CRegistryEx::ReadString(key(), "d", buffer, sizeof buffer, "default");
    EXPECT_STREQ(buffer, "ABC");
}

TEST(CRegistryEx, WritesOnAKeyThatCannotBeWrittenGiveTheGeneralFailure) {
    HKEY readOnly = nullptr;
    {
        const OpenKey make(TestKeyPath());
    }
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, TestKeyPath().c_str(), KEY_READ, &readOnly), ERROR_SUCCESS);
    EXPECT_EQ(CRegistryEx::WriteDword(readOnly, "n", 1), 0x80004005u);
    EXPECT_EQ(CRegistryEx::WriteString(readOnly, "t", "x"), 0x80004005u);
    RegCloseKey(readOnly);
}

TEST(CRegistryEx, ReadsOnAnInvalidKeyGiveTheDefaults) {
    DWORD value = 0;
    EXPECT_EQ(CRegistryEx::ReadDword(nullptr, "n", value, 3), 0u);
    EXPECT_EQ(value, 3u);
    char buffer[8];
    EXPECT_EQ(CRegistryEx::ReadString(nullptr, "s", buffer, sizeof buffer, "dflt"), 0u);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(CRegistryEx::WriteDword(nullptr, "n", 1), 0x80004005u);
}
