// The hive file in bad states: corrupt, foreign, read-only, unreadable.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTestUtil.h"

using namespace platform;
using namespace regtest;

namespace {

constexpr const char* kKey = "Software\\Quorvanta\\Vistrelo\\Remote";

std::string HivePath() { return ConfigFolder() + "/registry.db"; }

// Truncates and rewrites in place, so an existing file keeps its identity and a connection that
// has it open sees the new bytes. Use a rename where the registry should find a different file.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Captures the debug trace for the life of the object.
class TraceCapture {
public:
    // The sink holds `this`, so the object must stay where it is, and the destructor takes the
    // sink out before m_text goes. It installs an empty sink instead of the previous one, so
    // captures cannot be nested.
    TraceCapture() {
        SetDebugTraceSink([this](const std::string& line) { m_text += line; });
    }
    ~TraceCapture() { SetDebugTraceSink({}); }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

// Makes the key with one value, so that the file exists and holds something.
void MakeHive() {
    // A failed ASSERT returns from this function only; the calling test carries on and fails at
    // its own checks.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "port", 9000), ERROR_SUCCESS);
    RegCloseKey(key);
}

}  // namespace

TEST(HiveFile, IsMadeOnFirstUseWithModeOwnerOnly) {
    MakeHive();
    struct stat info {};
    ASSERT_EQ(stat(HivePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

struct CorruptCase {
    const char* label;
    std::string bytes;
};

// gtest finds this through the argument's type and prints the label instead of up to 12 KB of raw
// bytes.
void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.label; }

class CorruptHive : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptHive, GivesRegistryCorruptNeverACrash) {
    WriteFile(HivePath(), GetParam().bytes);
    TraceCapture trace;
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, KEY_ALL_ACCESS, &key, nullptr), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
    // The predefined root needs no open call, so these two show that value calls report the
    // corruption themselves and do not depend on an earlier failed open.
    EXPECT_EQ(SetString(HKEY_CURRENT_USER, "v", "x"), ERROR_REGISTRY_CORRUPT);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(HKEY_CURRENT_USER, "v", nullptr, nullptr, &size), ERROR_REGISTRY_CORRUPT);
    EXPECT_NE(trace.text().find("registry.db"), std::string::npos) << trace.text();

    // Once the user removes the broken file, a fresh hive is made.
    ASSERT_EQ(unlink(HivePath().c_str()), 0);
    MakeHive();
}

namespace {

// A linear congruential generator with a fixed seed, so each run gets the same bytes. Unsigned
// overflow wraps by definition. Bits 16 to 23 are taken because the lowest bits of such a
// generator repeat after very few steps.
std::string Garbage(std::size_t n) {
    std::string bytes;
    unsigned state = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 16);
    }
    return bytes;
}

// A valid SQLite header followed by garbage pages.
std::string HeaderThenGarbage() {
    // The explicit length of 16 keeps the terminating NUL, which belongs to SQLite's header
    // string; the plain constructor would stop at 15.
    std::string bytes("SQLite format 3\0", 16);
    // Contains a zero byte, so the length has to be given here as well.
    bytes += std::string("\x10\x00\x01\x01\x00\x40\x20\x20", 8);
    // Fills up to three times 4096 bytes: 12288 less the 24 already there leaves 12264 of garbage.
    bytes += Garbage(4096 * 3 - bytes.size());
    return bytes;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Files, CorruptHive,
                         ::testing::Values(CorruptCase{"garbage", Garbage(8192)},
                                           CorruptCase{"text", std::string("not a database\n")},
                                           CorruptCase{"header_then_garbage", HeaderThenGarbage()}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(HiveFile, DamageWhileOpenIsNoticed) {
    // The hive is opened in good order first, so a check made only at open would miss what
    // follows.
    MakeHive();
    // Overwrite the used file in place: the open connection sees the change.
    WriteFile(HivePath(), Garbage(16384));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(SetString(HKEY_CURRENT_USER, "v", "x"), ERROR_REGISTRY_CORRUPT);
}

TEST(HiveFile, AnotherSqliteDatabaseIsNotAHive) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(HivePath().c_str(), &db), SQLITE_OK);
    // SQLite creates the file lazily, so it is this statement that writes it. The result is a
    // sound database with a foreign schema: a check of the file format alone would accept it, and
    // the refusal has to come from what it contains.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE other(x); INSERT INTO other VALUES(1);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the registry comes in, so that no lock or open connection of the test can
    // influence the result.
    sqlite3_close(db);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, KEY_ALL_ACCESS, &key, nullptr), ERROR_REGISTRY_CORRUPT);
}

TEST(HiveFile, ReadOnlyFileReadsButRefusesWrites) {
    MakeHive();
    ASSERT_EQ(chmod(HivePath().c_str(), 0444), 0);
    TraceCapture trace;

    HKEY key = nullptr;
    // What the group loads do: open with full access, creating when missing.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    KeyCloser closer(key);
    DWORD port = 0, size = sizeof port;
    EXPECT_EQ(RegQueryValueEx(key, "port", nullptr, reinterpret_cast<std::uint8_t*>(&port), &size), ERROR_SUCCESS);
    EXPECT_EQ(port, 9000u);
    EXPECT_EQ(ValueNames(key), std::vector<std::string>{"port"});

    // The handle was granted full access, so these refusals come from the file's mode and not from
    // the handle's rights.
    EXPECT_EQ(SetDword(key, "port", 80), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(key, "port"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyEx(key, "New", KEY_ALL_ACCESS, &sub, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software"), ERROR_ACCESS_DENIED);
    EXPECT_NE(trace.text().find("read-only"), std::string::npos) << trace.text();

    // Writable again: writes work again in the same process.
    ASSERT_EQ(chmod(HivePath().c_str(), 0600), 0);
    // The handle opened while the file was read-only is used again, so its ability to write must
    // not be fixed at the time of opening.
    EXPECT_EQ(SetDword(key, "port", 9001), ERROR_SUCCESS);
}

// SQLite takes a file of zero bytes for an empty database, so a missing key is reported here and
// not corruption. Creating the key would have to write, hence the denial, whereas the same call
// succeeds on a read-only hive that already holds the key.
TEST(HiveFile, EmptyReadOnlyFileReadsAsAnEmptyHive) {
    WriteFile(HivePath(), "");
    ASSERT_EQ(chmod(HivePath().c_str(), 0444), 0);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, KEY_ALL_ACCESS, &key, nullptr), ERROR_ACCESS_DENIED);
}

TEST(HiveFile, UnreadableFileIsAccessDenied) {
    MakeHive();
    // The owner may write but not read. This has to be told apart from a damaged file, since a
    // user is expected to repair the one and remove the other.
    ASSERT_EQ(chmod(HivePath().c_str(), 0200), 0);
    TraceCapture trace;
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, KEY_ALL_ACCESS, &key, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, KEY_READ, &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetString(HKEY_CURRENT_USER, "v", "x"), ERROR_ACCESS_DENIED);
    EXPECT_NE(trace.text().find("not readable"), std::string::npos) << trace.text();
    // Restoring the mode is enough for the same process to read the hive again.
    ASSERT_EQ(chmod(HivePath().c_str(), 0600), 0);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(HiveFile, RemovedFileStartsAFreshHive) {
    MakeHive();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    ASSERT_EQ(unlink(HivePath().c_str()), 0);
    // The write must neither go into the unlinked file, where it would be lost, nor bring the key
    // back in a new one.
    EXPECT_EQ(SetDword(key, "port", 1), ERROR_KEY_DELETED);  // its key is gone with the file
    RegCloseKey(key);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    MakeHive();
}

namespace {

// Stream buffer iterators copy every byte; formatted extraction would skip whitespace and damage
// binary content.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The page size and the first page of the index that keeps value names unique.
void IndexPage(const std::string& file, std::size_t& pageSize, std::size_t& page) {
    // Results come back through references because ASSERT needs a void function. If one fails, the
    // caller's zeros stay in place and its check on `page` stops the test.
    sqlite3* db = nullptr;
    // Opened read-only, so looking at the file cannot change the bytes the test is about to
    // compare.
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // An index that SQLite makes for a UNIQUE or PRIMARY KEY constraint has no SQL text in the
    // schema table, which is how it is told from one made by CREATE INDEX. Both values are scalar
    // subqueries, so one row always comes back, with NULL, read as 0, when no such index exists.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT (SELECT page_size FROM pragma_page_size),"
                                 " (SELECT rootpage FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'vals'"
                                 "  AND sql IS NULL)",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    pageSize = static_cast<std::size_t>(sqlite3_column_int(stmt, 0));
    page = static_cast<std::size_t>(sqlite3_column_int(stmt, 1));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

}  // namespace

TEST(HiveFile, AStaleIndexPageIsCaughtAtOpen) {
    // Two states of one hive: the index page of the first (without "c") put
    // into the second is a well-formed page that no longer matches its table.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "a", 1), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "b", 2), ERROR_SUCCESS);
    // A copy of the raw file, which serves only if finished writes are already in registry.db
    // itself. The comparisons further down stop the test if that does not hold.
    const std::string before = ReadFile(HivePath());
    ASSERT_EQ(SetDword(key, "c", 3), ERROR_SUCCESS);
    RegCloseKey(key);
    std::string damaged = ReadFile(HivePath());
    std::size_t pageSize = 0, page = 0;
    IndexPage(HivePath(), pageSize, page);
    // Page 1 starts with the file header and holds the schema, and 0 means the index was not
    // found; neither may be replaced.
    ASSERT_GT(page, 1u);
    // With equal sizes the same offset stays within both copies, and the old page can be swapped
    // in without touching the page count.
    ASSERT_EQ(before.size(), damaged.size()) << "the second write must not have grown the file";
    // SQLite numbers pages from 1: page 5 of 4096 bytes starts at 16384.
    const std::size_t at = (page - 1) * pageSize;
    // If both copies had the same page here, the swap would damage nothing and the test would
    // prove nothing.
    ASSERT_NE(before.compare(at, pageSize, damaged, at, pageSize), 0);
    damaged.replace(at, pageSize, before, at, pageSize);
    // A new file in its place, so the registry opens it afresh.
    WriteFile(HivePath() + ".new", damaged);
    ASSERT_EQ(rename((HivePath() + ".new").c_str(), HivePath().c_str()), 0);

    TraceCapture trace;
    // Each page is valid by itself, so the error depends on comparing the index with its table
    // when the file is opened.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, KEY_ALL_ACCESS, &key), ERROR_REGISTRY_CORRUPT);
    EXPECT_NE(trace.text().find("integrity"), std::string::npos) << trace.text();
}
