#include "platform/registry/Hive.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/RegTransaction.h"
#include "platform/registry/RegistryTestUtil.h"

using namespace platform;
using namespace regtest;

namespace {

constexpr const char* kTestKey = "Software\\Quorvanta\\Test";

// Gives each test an open, writable key in `m_key`. If SetUp fails, gtest skips the test body but
// still runs TearDown, which is why the handle is checked for null there.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kTestKey, KEY_ALL_ACCESS, &m_key, nullptr), ERROR_SUCCESS);
    }
    void TearDown() override {
        if (m_key) RegCloseKey(m_key);
    }
    HKEY m_key = nullptr;
};

}  // namespace

TEST_F(Registry, CreateReportsNewThenExisting) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // Missing keys along the path are made on the way, so "A" comes into being together with "B".
    ASSERT_EQ(RegCreateKeyEx(m_key, "A\\B", KEY_ALL_ACCESS, &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyEx(m_key, "A\\B", KEY_ALL_ACCESS, &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
}

TEST_F(Registry, OpenOfMissingKeyIsFileNotFound) {
    // Starts as a non-null value, so the check below proves that a failed open writes null and
    // leaves no stale handle behind.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyEx(m_key, "Missing", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
}

TEST_F(Registry, NamesAreCaseInsensitiveAndKeepTheirSpelling) {
    ASSERT_EQ(SetString(m_key, "AutoFolder", "one"), ERROR_SUCCESS);
    // Finds the value written as "AutoFolder" and replaces its data only; the name keeps the
    // spelling of its first write.
    ASSERT_EQ(SetString(m_key, "AUTOFOLDER", "two"), ERROR_SUCCESS);
    EXPECT_EQ(GetString(m_key, "autofolder"), "two");
    EXPECT_EQ(ValueNames(m_key), std::vector<std::string>{"AutoFolder"});

    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyEx(m_key, "VideoSource", KEY_ALL_ACCESS, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(m_key, "VIDEOSOURCE", KEY_ALL_ACCESS, &sub, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(sub);
    // Starts at the root with every part in another case, so matching is tested along the whole
    // path and not just for the last name.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\QUORVANTA\\test\\videosource", KEY_READ, &sub),
              ERROR_SUCCESS);
    RegCloseKey(sub);
    EXPECT_EQ(SubKeyNames(m_key), std::vector<std::string>{"VideoSource"});
}

TEST_F(Registry, CaseFoldingIsAsciiOnly) {
    // In UTF-8 these two letters differ by 0x20 in the second byte, just as ASCII letters do
    // between cases. Folding that ignored the ASCII range would merge them into one value.
    ASSERT_EQ(SetString(m_key, "\xc3\xa4", "small"), ERROR_SUCCESS);  // a-umlaut
    ASSERT_EQ(SetString(m_key, "\xc3\x84", "capital"), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(m_key).size(), 2u);
}

TEST_F(Registry, ValuesEnumerateInCreationOrderAndAReplacedValueKeepsItsPlace) {
    const std::vector<std::string> names = {"zeta", "alpha", "Mid", "beta"};
    for (const auto& name : names) ASSERT_EQ(SetString(m_key, name.c_str(), name), ERROR_SUCCESS);
    // Changes type, data and the case of the name at once, none of which may move the value in the
    // enumeration.
    ASSERT_EQ(SetDword(m_key, "ALPHA", 7), ERROR_SUCCESS);  // replaced with another type
    EXPECT_EQ(ValueNames(m_key), names);

    char name[16];
    DWORD length = sizeof name, type = 0, data = 0, size = sizeof data;
    // Index 1 is the second value created. `length` goes in as the buffer size, terminator
    // included, and comes back as the number of characters without it, so 16 becomes 5.
    ASSERT_EQ(RegEnumValue(m_key, 1, name, &length, &type, reinterpret_cast<std::uint8_t*>(&data), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "alpha");
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(data, 7u);
    EXPECT_EQ(size, 4u);

    // Deleting and setting again is not a replacement: the value loses its place and moves from
    // index 1 to the end.
    ASSERT_EQ(RegDeleteValue(m_key, "alpha"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(m_key, "alpha", "again"), ERROR_SUCCESS);  // a new value goes last
    EXPECT_EQ(ValueNames(m_key), (std::vector<std::string>{"zeta", "Mid", "beta", "alpha"}));
}

TEST_F(Registry, SubKeysEnumerateInCreationOrder) {
    // The names are in no alphabetical order, with or without regard to case, so sorting by name
    // would be noticed.
    const std::vector<std::string> names = {"Zoom", "Camera", "snap", "Remote"};
    for (const auto& name : names) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyEx(m_key, name.c_str(), KEY_ALL_ACCESS, &sub, nullptr), ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    EXPECT_EQ(SubKeyNames(m_key), names);
}

namespace {

// Fills `key` with `count` values and `other` with as many values and sub-keys,
// interleaved in the file and in another order than by name.
void FillForEnumeration(HKEY key, HKEY other, DWORD count) {
    // One transaction around the whole fill spares a commit for every single write. If an ASSERT
    // returns early, the uncommitted object is destroyed and the partial fill is undone.
    std::unique_ptr<RegTransaction> transaction;
    ASSERT_EQ(RegTransaction::Begin(transaction), ERROR_SUCCESS);
    for (DWORD i = 0; i < count; ++i) {
        // With a count of 250 the names run from "v250" down to "v1" while the data runs from 0
        // up, so the data of a value equals its index in creation order.
        const std::string name = "v" + std::to_string(count - i);  // creation order is not name order
        ASSERT_EQ(SetDword(key, name.c_str(), i), ERROR_SUCCESS);
        // Writing to both keys in turn scatters the entries of each through the file, so reading
        // one key cannot profit from its rows lying side by side.
        ASSERT_EQ(SetDword(other, name.c_str(), i), ERROR_SUCCESS);
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyEx(other, name.c_str(), KEY_ALL_ACCESS, &sub, nullptr), ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    ASSERT_EQ(transaction->Commit(), ERROR_SUCCESS);
}

// Enumerates as an export does (each step asks twice: size, then data) and
// gives the hive's statement steps that took.
std::int64_t EnumerationSteps(HKEY key, HKEY other, DWORD count) {
    // The counter is cumulative, so the cost of this run is the difference between two readings.
    const std::int64_t before = registry_detail::Hive::Instance().StatementSteps();
    for (DWORD i = 0; i < count; ++i) {
        char name[32];
        DWORD length = sizeof name, type = 0, data = 0, size = 0;
        // Without a data buffer the call reports the size needed, which then serves as the
        // capacity for the second call.
        EXPECT_EQ(RegEnumValue(key, i, name, &length, &type, nullptr, &size), ERROR_SUCCESS);
        // The first call replaced the capacity with the name's length. Left at 4 for "v250", it
        // would have no room for the terminator and the next call would fail.
        length = sizeof name;
        EXPECT_EQ(RegEnumValue(key, i, name, &length, &type, reinterpret_cast<std::uint8_t*>(&data), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(data, i);
        EXPECT_STREQ(name, ("v" + std::to_string(count - i)).c_str());
        length = sizeof name;
        EXPECT_EQ(RegEnumKeyEx(other, i, name, &length), ERROR_SUCCESS);
        EXPECT_STREQ(name, ("v" + std::to_string(count - i)).c_str());
    }
    char name[32];
    DWORD length = sizeof name;
    // The index one past the last entry has to end the enumeration, and its cost is included in
    // the count.
    EXPECT_EQ(RegEnumValue(key, count, name, &length, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    return registry_detail::Hive::Instance().StatementSteps() - before;
}

}  // namespace

TEST_F(Registry, EnumerationWorkGrowsLinearlyWithTheNumberOfValuesAndKeys) {
    // The work is counted in the hive's statement steps, not in time: eight
    // times the entries must cost about eight times the steps. A step that
    // re-sorts or skips from the start costs about sixty-four times.
    constexpr DWORD kSmall = 250, kLarge = 8 * kSmall;
    HKEY small = nullptr, smallOther = nullptr, large = nullptr, largeOther = nullptr;
    ASSERT_EQ(RegCreateKeyEx(m_key, "Small", KEY_ALL_ACCESS, &small, nullptr), ERROR_SUCCESS);
    KeyCloser closeSmall(small);
    ASSERT_EQ(RegCreateKeyEx(m_key, "SmallOther", KEY_ALL_ACCESS, &smallOther, nullptr), ERROR_SUCCESS);
    KeyCloser closeSmallOther(smallOther);
    ASSERT_EQ(RegCreateKeyEx(m_key, "Large", KEY_ALL_ACCESS, &large, nullptr), ERROR_SUCCESS);
    KeyCloser closeLarge(large);
    ASSERT_EQ(RegCreateKeyEx(m_key, "LargeOther", KEY_ALL_ACCESS, &largeOther, nullptr), ERROR_SUCCESS);
    KeyCloser closeLargeOther(largeOther);
    // Both fills are complete before anything is measured, so the two runs read from the same file
    // and differ in the number of entries.
    FillForEnumeration(small, smallOther, kSmall);
    FillForEnumeration(large, largeOther, kLarge);

    const std::int64_t smallSteps = EnumerationSteps(small, smallOther, kSmall);
    const std::int64_t largeSteps = EnumerationSteps(large, largeOther, kLarge);
    // A count of zero would mean that the counter does not move, and the ratio below would say
    // nothing.
    ASSERT_GT(smallSteps, 0);
    // The limit of 16 lies between the 8 expected for linear work and the 64 of quadratic work,
    // which leaves room for fixed costs and deeper trees without letting a rescan pass.
    EXPECT_LT(largeSteps, 16 * smallSteps) << "enumeration is not linear: " << smallSteps << " steps for " << kSmall
                                           << " entries, " << largeSteps << " for " << kLarge;
}

TEST_F(Registry, SizeQueryAndTooSmallBuffer) {
    ASSERT_EQ(SetString(m_key, "Prefix", "pics"), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueEx(m_key, "Prefix", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // The size counts the terminator: four letters and a NUL.
    EXPECT_EQ(size, 5u);

    std::uint8_t small[4] = {'x', 'x', 'x', 'x'};
    size = sizeof small;
    // One byte short. The call reports the size needed and leaves the buffer as it was, so a
    // caller never gets a cut-off string.
    EXPECT_EQ(RegQueryValueEx(m_key, "Prefix", &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(small), 4), "xxxx");

    std::uint8_t exact[5];
    size = sizeof exact;
    EXPECT_EQ(RegQueryValueEx(m_key, "Prefix", &type, exact, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 5u);
    EXPECT_STREQ(reinterpret_cast<char*>(exact), "pics");

    std::uint8_t big[64];
    size = sizeof big;
    EXPECT_EQ(RegQueryValueEx(m_key, "Prefix", nullptr, big, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 5u);

    // A buffer without a size gives the call no way to know how much it may write, so it is
    // refused.
    EXPECT_EQ(RegQueryValueEx(m_key, "Prefix", nullptr, big, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueEx(m_key, "Missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, EmptyDataAndOtherTypesAreKept) {
    // A null pointer is accepted here because the length is zero; with a length of 4, at the end
    // of this test, it is refused.
    ASSERT_EQ(RegSetValueEx(m_key, "empty", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    const std::uint8_t odd[3] = {0, 1, 2};
    // Not one of the named types. The number is stored and returned unchanged, so data of types
    // the code does not know survives.
    ASSERT_EQ(RegSetValueEx(m_key, "odd", 0x1234, odd, 3), ERROR_SUCCESS);
    // The 99 makes sure that the zero size is really written by the call.
    DWORD type = 0, size = 99;
    std::uint8_t buf[8];
    EXPECT_EQ(RegQueryValueEx(m_key, "empty", &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 0u);
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueEx(m_key, "odd", &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, 0x1234u);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(buf[2], 2);
    EXPECT_EQ(RegSetValueEx(m_key, "bad", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, DefaultValueHasTheEmptyName) {
    // A null name and an empty one mean the same value, the key's default, which is written
    // through one form here and read through the other.
    ASSERT_EQ(SetString(m_key, nullptr, "default"), ERROR_SUCCESS);
    EXPECT_EQ(GetString(m_key, ""), "default");
    EXPECT_EQ(ValueNames(m_key), std::vector<std::string>{""});
    ASSERT_EQ(RegDeleteValue(m_key, nullptr), ERROR_SUCCESS);
    // The test helper turns a failed read into text with the error code; 2 is
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetString(m_key, nullptr), "<error 2>");
}

TEST_F(Registry, EnumerationPastTheEndAndTooSmallNameBuffer) {
    ASSERT_EQ(SetString(m_key, "LongerName", "v"), ERROR_SUCCESS);
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyEx(m_key, "SubKeyName", KEY_ALL_ACCESS, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);

    char name[8] = "unused";
    DWORD length = sizeof name;
    // Eight bytes cannot hold the 10 letters. The length reported leaves out the terminator, so a
    // caller has to allocate one more than it says, and the buffer keeps its old text.
    EXPECT_EQ(RegEnumValue(m_key, 0, name, &length, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(length, 10u);
    EXPECT_STREQ(name, "unused");
    length = sizeof name;
    EXPECT_EQ(RegEnumKeyEx(m_key, 0, name, &length), ERROR_MORE_DATA);
    EXPECT_EQ(length, 10u);

    char big[32];
    std::uint8_t data[1];
    DWORD size = 0;
    length = sizeof big;
    // This time the name fits and the data does not: "v" with its terminator needs 2 bytes and the
    // capacity given is 0.
    EXPECT_EQ(RegEnumValue(m_key, 0, big, &length, nullptr, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 2u);

    length = sizeof big;
    EXPECT_EQ(RegEnumValue(m_key, 1, big, &length, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // An index far past the end gives the same answer as the first one past it.
    EXPECT_EQ(RegEnumValue(m_key, 1000, big, &length, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumKeyEx(m_key, 1, big, &length), ERROR_NO_MORE_ITEMS);
}

TEST_F(Registry, ReadOnlyHandleRefusesWrites) {
    ASSERT_EQ(SetString(m_key, "kept", "yes"), ERROR_SUCCESS);
    HKEY child = nullptr;
    ASSERT_EQ(RegCreateKeyEx(m_key, "Child", KEY_ALL_ACCESS, &child, nullptr), ERROR_SUCCESS);
    RegCloseKey(child);

    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kTestKey, KEY_READ, &reader), ERROR_SUCCESS);
    KeyCloser closer(reader);
    EXPECT_EQ(GetString(reader, "kept"), "yes");
    EXPECT_EQ(SetString(reader, "kept", "no"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetString(reader, "new", "no"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(reader, "kept"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTree(reader, "Child"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyEx(reader, "NotThere", KEY_ALL_ACCESS, &sub, nullptr), ERROR_ACCESS_DENIED);
    // Opening what exists is a read.
    ASSERT_EQ(RegCreateKeyEx(reader, "Child", KEY_READ, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
    EXPECT_EQ(GetString(m_key, "kept"), "yes");
    EXPECT_EQ(SubKeyNames(m_key), std::vector<std::string>{"Child"});
}

TEST_F(Registry, DeleteTreeRemovesAKeyWithItsSubKeys) {
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyEx(m_key, "Tree\\Inner\\Leaf", KEY_ALL_ACCESS, &sub, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(SetString(sub, "v", "leaf"), ERROR_SUCCESS);
    RegCloseKey(sub);
    EXPECT_EQ(RegDeleteTree(m_key, "Tree"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyEx(m_key, "Tree", KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTree(m_key, "Tree"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, DeleteTreeWithEmptySubKeyKeepsTheKeyItself) {
    ASSERT_EQ(SetString(m_key, "v", "x"), ERROR_SUCCESS);
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyEx(m_key, "A\\B", KEY_ALL_ACCESS, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
    // An empty path names the key of the handle itself: its values and sub-keys go, but the key
    // stays and the handle can still be used.
    ASSERT_EQ(RegDeleteTree(m_key, ""), ERROR_SUCCESS);
    EXPECT_TRUE(ValueNames(m_key).empty());
    EXPECT_TRUE(SubKeyNames(m_key).empty());
    EXPECT_EQ(SetString(m_key, "after", "still usable"), ERROR_SUCCESS);
}

TEST_F(Registry, HandleOfADeletedKeyReportsKeyDeleted) {
    HKEY doomed = nullptr;
    ASSERT_EQ(RegCreateKeyEx(m_key, "Doomed", KEY_ALL_ACCESS, &doomed, nullptr), ERROR_SUCCESS);
    KeyCloser closer(doomed);
    ASSERT_EQ(SetString(doomed, "v", "x"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteTree(m_key, "Doomed"), ERROR_SUCCESS);
    // A new key of the same name is another key.
    HKEY again = nullptr;
    ASSERT_EQ(RegCreateKeyEx(m_key, "Doomed", KEY_ALL_ACCESS, &again, nullptr), ERROR_SUCCESS);
    RegCloseKey(again);

    DWORD size = 0;
    char name[16];
    DWORD length = sizeof name;
    HKEY sub = nullptr;
    EXPECT_EQ(RegQueryValueEx(doomed, "v", nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(SetString(doomed, "v", "y"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteValue(doomed, "v"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumValue(doomed, 0, name, &length, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyEx(doomed, 0, name, &length), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyEx(doomed, "Sub", KEY_ALL_ACCESS, &sub, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegOpenKeyEx(doomed, "", KEY_READ, &sub), ERROR_KEY_DELETED);
}

TEST_F(Registry, BadHandlesAndArgumentsAreRefused) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyEx(nullptr, "x", KEY_READ, &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "x", KEY_READ, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    HKEY closed = nullptr;
    // A null path opens the key of the handle once more under a separate handle, so closing it
    // leaves `m_key` open for the rest of the test.
    ASSERT_EQ(RegOpenKeyEx(m_key, nullptr, KEY_READ, &closed), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    // A closed handle is recognised and refused, so closing twice is an error the caller can see.
    EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);  // the root is never closed
    EXPECT_EQ(SetString(HKEY_CURRENT_USER, "atRoot", "fine"), ERROR_SUCCESS);

    // Both limits are inclusive: the maximum itself is accepted and one more is refused, for the
    // length of a key name here and for the size of the data below.
    const std::string longPart(kMaxKeyNameLength + 1, 'k');
    EXPECT_EQ(RegCreateKeyEx(m_key, longPart.c_str(), KEY_ALL_ACCESS, &key, nullptr), ERROR_INVALID_PARAMETER);
    const std::string okPart(kMaxKeyNameLength, 'k');
    ASSERT_EQ(RegCreateKeyEx(m_key, okPart.c_str(), KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
    std::vector<std::uint8_t> huge(kMaxValueDataSize + 1);
    EXPECT_EQ(RegSetValueEx(m_key, "huge", REG_BINARY, huge.data(), kMaxValueDataSize + 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueEx(m_key, "max", REG_BINARY, huge.data(), kMaxValueDataSize), ERROR_SUCCESS);
}

TEST_F(Registry, EmptyPartsOfAPathAreSkipped) {
    HKEY key = nullptr;
    // A leading, a doubled and a trailing backslash all vanish, which leaves "One" and "Two". No
    // key with an empty name is made.
    ASSERT_EQ(RegCreateKeyEx(m_key, "\\One\\\\Two\\", KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyEx(m_key, "One\\Two", KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Two processes start together and each writes many values, some into a key
// they share; afterwards every value of both is there.
TEST(RegistryProcesses, TwoWritersAtOnceBothSucceedAndNothingIsLost) {
    constexpr int kWriters = 2;
    constexpr int kValuesEach = 150;
    int go[2];
    // The fixture is not used and the parent makes no registry call before forking here, so the
    // writers also compete to create the keys they share.
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            char byte;
            // The pipe serves as a starting gun. EOF arrives when all copies of the write end are
            // closed, so each child has to close its own first; any byte read would be a mistake.
            if (read(go[0], &byte, 1) != 0) _exit(3);  // wait for the start: EOF
            int failures = 0;
            HKEY shared = nullptr, own = nullptr;
            // Each writer gets a key of its own beside the shared one, so the final checks cover
            // both contended and separate keys.
            const std::string mine = std::string(kTestKey) + "\\Writer" + std::to_string(w);
            if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Quorvanta\\Test\\Shared", KEY_ALL_ACCESS, &shared,
                               nullptr) != ERROR_SUCCESS ||
                RegCreateKeyEx(HKEY_CURRENT_USER, mine.c_str(), KEY_ALL_ACCESS, &own, nullptr) != ERROR_SUCCESS)
                _exit(4);
            for (int i = 0; i < kValuesEach; ++i) {
                const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
                if (SetDword(shared, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) ++failures;
                if (SetString(own, name.c_str(), name) != ERROR_SUCCESS) ++failures;
                DWORD size = 0;
                // Reads the value straight back while the other process is writing, so a read
                // refused because of a lock counts as a failure too.
                if (RegQueryValueEx(shared, name.c_str(), nullptr, nullptr, &size) != ERROR_SUCCESS) ++failures;
            }
            // _exit leaves without running destructors or the rest of the test program, which
            // would otherwise go on twice.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(go[0]);
    close(go[1]);  // both start now
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    }

    HKEY shared = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Quorvanta\\Test\\Shared", KEY_READ, &shared),
              ERROR_SUCCESS);
    KeyCloser closer(shared);
    const auto names = ValueNames(shared);
    // Two writers with 150 values each give 300. The names differ between writers, so a lower
    // number means lost writes; the set below then shows that none is listed twice.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kWriters * kValuesEach));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (int w = 0; w < kWriters; ++w) {
        HKEY own = nullptr;
        const std::string mine = std::string(kTestKey) + "\\Writer" + std::to_string(w);
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, mine.c_str(), KEY_READ, &own), ERROR_SUCCESS);
        EXPECT_EQ(ValueNames(own).size(), static_cast<std::size_t>(kValuesEach));
        // A sample of the content, since the counts alone would not notice wrong data.
        EXPECT_EQ(GetString(own, ("w" + std::to_string(w) + "_99").c_str()), "w" + std::to_string(w) + "_99");
        RegCloseKey(own);
    }
}

// A write in this process is seen by the next process, and the other way round.
TEST(RegistryProcesses, WritesPersistForTheNextProcess) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kTestKey, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "fromParent", "p"), ERROR_SUCCESS);
    // The parent has already used the hive at this point. SQLite connections must not be carried
    // across a fork, so the child can succeed only if the hive does not go on using the inherited
    // one.
    const pid_t pid = fork();
    if (pid == 0) {
        HKEY child = nullptr;
        // Separate exit codes for the open, the read and the write tell the parent which step went
        // wrong.
        if (RegOpenKeyEx(HKEY_CURRENT_USER, kTestKey, KEY_ALL_ACCESS, &child) != ERROR_SUCCESS) _exit(1);
        if (GetString(child, "fromParent") != "p") _exit(2);
        _exit(SetString(child, "fromChild", "c") == ERROR_SUCCESS ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The handle from before the fork must see the child's write, so its reads may not come from
    // values remembered earlier.
    EXPECT_EQ(GetString(key, "fromChild"), "c");
    RegCloseKey(key);
}

TEST_F(Registry, ThreadsOfOneProcessShareTheHive) {
    constexpr int kThreads = 4;
    constexpr int kValuesEach = 100;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it while threads are starting. The
        // rest is shared by reference, which holds because all threads are joined before the test
        // ends.
        threads.emplace_back([&, t] {
            HKEY key = nullptr;
            if (RegCreateKeyEx(HKEY_CURRENT_USER, kTestKey, KEY_ALL_ACCESS, &key, nullptr) != ERROR_SUCCESS) {
                ++failures;
                return;
            }
            for (int i = 0; i < kValuesEach; ++i) {
                const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
                if (SetString(key, name.c_str(), name) != ERROR_SUCCESS) ++failures;
                // Written through the thread's own handle and read through the fixture's, so this
                // covers both visibility between handles and the use of one handle by several
                // threads.
                if (GetString(m_key, name.c_str()) != name) ++failures;
            }
            RegCloseKey(key);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Four threads with 100 distinct names each have to leave 400 values.
    EXPECT_EQ(ValueNames(m_key).size(), static_cast<std::size_t>(kThreads * kValuesEach));
}

// A fork while another thread writes steadily: the child can read and write
// at once (the busy wait's short steps keep a steady writer from holding the
// lock for good).
TEST_F(Registry, ForkWhileAnotherThreadWritesGivesAUsableChild) {
    constexpr int kChildren = 5;
    // Set before the writer starts, so a child forked at once still finds the value.
    ASSERT_EQ(SetDword(m_key, "counter", 0), ERROR_SUCCESS);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) SetDword(m_key, "counter", static_cast<DWORD>(i));
    });
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        // fork copies only the calling thread. A lock that the writer holds at this moment would
        // stay locked in the child with nobody to release it, so the child's first call would hang
        // unless the hive prepares for forks.
        const pid_t pid = fork();
        if (pid == 0) {
            HKEY key = nullptr;
            if (RegOpenKeyEx(HKEY_CURRENT_USER, kTestKey, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) _exit(1);
            DWORD size = 0;
            // The number keeps changing, so only its presence and the 4 bytes of a DWORD can be
            // checked.
            if (RegQueryValueEx(key, "counter", nullptr, nullptr, &size) != ERROR_SUCCESS || size != 4) _exit(2);
            const std::string name = "child" + std::to_string(c);
            _exit(SetString(key, name.c_str(), "was here") == ERROR_SUCCESS ? 0 : 3);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Stopped after the last child has been reaped, so the writer competes with all of them. The
    // join must follow, as destroying a running std::thread ends the program.
    stop = true;
    writer.join();
    // Each child wrote under a name of its own, so this shows that its write reached the file
    // despite the steady writer.
    for (int c = 0; c < kChildren; ++c) EXPECT_EQ(GetString(m_key, ("child" + std::to_string(c)).c_str()), "was here");
}
