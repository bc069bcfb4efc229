#include "platform/registry/RegTransaction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/kernel/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTestUtil.h"

using namespace platform;
using namespace regtest;

namespace {

constexpr const char* kKey = "Software\\Quorvanta\\Batch";

// Any failure counts as absent, so a damaged or locked hive would also give false here.
bool KeyExists(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Writes a key with two values and a sub-key inside `tx`.
void WriteSome() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "a", "1"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "b", 2), ERROR_SUCCESS);
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyEx(key, "Sub", KEY_ALL_ACCESS, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
    RegCloseKey(key);
}

}  // namespace

TEST(RegTransaction, CommitMakesEveryWriteVisible) {
    std::unique_ptr<RegTransaction> tx;
    ASSERT_EQ(RegTransaction::Begin(tx), ERROR_SUCCESS);
    WriteSome();
    ASSERT_EQ(tx->Commit(), ERROR_SUCCESS);
    // A transaction can be committed once; the second call is refused and leaves the first one's
    // result alone.
    EXPECT_EQ(tx->Commit(), ERROR_INVALID_HANDLE);
    // Destroying a committed transaction must not undo it, so the key is looked up after this.
    tx.reset();
    EXPECT_TRUE(KeyExists("Software\\Quorvanta\\Batch\\Sub"));
}

TEST(RegTransaction, WithoutCommitNothingIsWritten) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Quorvanta", KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "before", "kept"), ERROR_SUCCESS);
    {
        std::unique_ptr<RegTransaction> tx;
        ASSERT_EQ(RegTransaction::Begin(tx), ERROR_SUCCESS);
        WriteSome();
        ASSERT_EQ(SetString(key, "before", "changed"), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software\\Quorvanta\\Batch\\Sub"), ERROR_SUCCESS);
        // A failing call inside does not end the transaction.
        EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software\\Missing"), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(SetString(key, "inside", "x"), ERROR_SUCCESS);
    }
    EXPECT_FALSE(KeyExists(kKey));
    EXPECT_EQ(GetString(key, "before"), "kept");
    EXPECT_EQ(ValueNames(key), std::vector<std::string>{"before"});
    RegCloseKey(key);
}

TEST(RegTransaction, ReadOnlyHiveCannotBegin) {
    // Without an open transaction these writes stand by themselves. They are needed so that there
    // is a file whose mode can be changed.
    WriteSome();
    ASSERT_EQ(chmod((ConfigFolder() + "/registry.db").c_str(), 0444), 0);
    std::unique_ptr<RegTransaction> tx;
    // The denial comes at Begin and leaves `tx` empty, so a caller learns of it before doing half
    // its work.
    EXPECT_EQ(RegTransaction::Begin(tx), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(tx);
}
