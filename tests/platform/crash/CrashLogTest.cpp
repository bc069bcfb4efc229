// The handler-safe text pieces of the crash log: formatting, the fixed log
// buffer's flush rule, numbered report files and the log's line formats.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/crash/CrashLogBuffer.h"
#include "platform/crash/LoadedImages.h"
#include "platform/crash/ReportFile.h"
#include "platform/crash/SafeText.h"
#include "platform/crash/SystemInfoLog.h"
#include "support/TempDir.h"

namespace {

using namespace platform::crash;
namespace fs = std::filesystem;

// Binary mode keeps the \r\n line ends as written. A file that cannot be opened reads as an empty
// string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// A log written through the buffer into a file, read back as text.
class LogFile {
public:
    // Path() needs m_dir, which is built before this body runs because it is a member. On
    // destruction the descriptor is closed first, then the folder object goes.
    LogFile() { m_fd = open(Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); }
    ~LogFile() { close(m_fd); }
    int fd() const { return m_fd; }
    std::string Path() const { return m_dir.str() + "/log.txt"; }
    // Opens the file afresh on each call, so it shows what has reached the file and not what a
    // buffer still holds.
    std::string Text() const { return ReadFile(Path()); }

private:
    test::TempDir m_dir{"crash-log"};
    int m_fd;
};

TEST(SafeFormatTest, ConversionsOfTheLogFormats) {
    struct Case {
        std::string expected;
        std::string got;
    };
    char b[128];
    // The cases share the buffer b. Each comma expression formats first and then yields b, which
    // is copied into a std::string before the next case overwrites it.
    const Case cases[] = {
        {"0x0000beef", (SafeFormat(b, sizeof b, "0x%08x", 0xBEEFu), b)},
        {"0x7f4017c1e000", (SafeFormat(b, sizeof b, "0x%08llx", 0x7f4017c1e000ull), b)},
        {"42        |", (SafeFormat(b, sizeof b, "%-10d|", 42), b)},
        {"-7", (SafeFormat(b, sizeof b, "%d", -7), b)},
        {"-0007", (SafeFormat(b, sizeof b, "%05d", -7), b)},
        {"09:05", (SafeFormat(b, sizeof b, "%02d:%02d", 9, 5), b)},
        {"50% used", (SafeFormat(b, sizeof b, "%d%% used", 50), b)},
        {"a b", (SafeFormat(b, sizeof b, "%s %c", "a", 'b'), b)},
        {"4294967295", (SafeFormat(b, sizeof b, "%u", 0xFFFFFFFFu), b)},
        {"-9223372036854775808", (SafeFormat(b, sizeof b, "%lld", static_cast<long long>(-9223372036854775807LL - 1)), b)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
    // Four bytes hold three characters and the terminator. The result is the length actually
    // stored, where snprintf would report 6.
    EXPECT_EQ(SafeFormat(b, 4, "%s", "abcdef"), 3u) << "cut at the buffer's end";
    EXPECT_STREQ(b, "abc");
}

TEST(CrashLogBufferTest, WritesOutOnlyWhenMoreThan7168ArePending) {
    LogFile file;
    static CrashLogBuffer buffer;  // as big as the handler's; not on the test's stack
    buffer.Begin(file.fd());
    // Exactly the threshold in size, so the first Append stays pending and the single byte after
    // it, making 7169, sends the whole lot out.
    const std::string block(CrashLogBuffer::kFlushThreshold, 'a');
    buffer.Append(block.c_str(), block.size());
    EXPECT_EQ(buffer.pending(), 7168u);
    EXPECT_EQ(file.Text(), "") << "exactly 7168 pending stay in the buffer";
    buffer.Append("b");
    EXPECT_EQ(buffer.pending(), 0u);
    EXPECT_EQ(file.Text(), block + "b");
    // Four bytes are far below the threshold and reach the file through the explicit Flush.
    buffer.Append("tail");
    EXPECT_TRUE(buffer.Flush());
    EXPECT_EQ(file.Text(), block + "btail");
}

TEST(CrashLogBufferTest, LongLogArrivesCompleteAndInOrder) {
    LogFile file;
    static CrashLogBuffer buffer;
    buffer.Begin(file.fd());
    std::string expected;
    // Nothing here calls Flush, so the buffer has to write itself out repeatedly along the way
    // without losing or reordering a line.
    for (int i = 0; i < 3000; ++i) {
        buffer.Appendf("line %d of the log\r\n", i);
        expected += "line " + std::to_string(i) + " of the log\r\n";
    }
    const std::string big(20000, 'x');  // bigger than the whole buffer
    buffer.Append(big.c_str(), big.size());
    expected += big;
    ASSERT_TRUE(buffer.Flush());
    // Guards the test itself: should the capacity grow so far that this text no longer fills it
    // several times over, the check fails.
    EXPECT_GT(expected.size(), 3 * CrashLogBuffer::kCapacity);
    EXPECT_EQ(file.Text(), expected);
}

TEST(ReportFileTest, TakesTheFirstFreeNumberAndCreatesExclusively) {
    test::TempDir dir("crash-files");
    const std::string folder = dir.str() + "/";
    std::ofstream(folder + "log_0.txt") << "old";
    std::ofstream(folder + "log_1.txt") << "old";
    char path[kReportPathCapacity];
    ASSERT_TRUE(CreateReportFile(folder.c_str(), "log", "txt", path).valid());
    EXPECT_EQ(std::string(path), folder + "log_2.txt");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(folder + "log_0.txt"), "old");
}

TEST(ReportFileTest, FailureOtherThanAnExistingNameGivesNoFile) {
    char path[kReportPathCapacity];
    EXPECT_FALSE(CreateReportFile("/nonexistent-folder/", "log", "txt", path).valid());
    EXPECT_STREQ(path, "");
    EXPECT_FALSE(CreateReportFile("", "log", "txt", path).valid()) << "no temporary folder";
}

TEST(SystemInfoLogTest, MegabytesAreRoundedUp) {
    EXPECT_EQ(MBytesRoundedUp(0), 0u);
    EXPECT_EQ(MBytesRoundedUp(1), 1u);
    EXPECT_EQ(MBytesRoundedUp(1048576), 1u);
    // One byte over a full megabyte already counts as the next one.
    EXPECT_EQ(MBytesRoundedUp(1048577), 2u);
    EXPECT_EQ(MBytesRoundedUp(1572864), 2u) << "1.5 MB";
}

TEST(SystemInfoLogTest, TimeIsMonthDayYearWithEvenSeconds) {
    char text[64];
    // 2024-03-05 14:07:09 UTC
    FormatLogTime(text, sizeof text, 1709647629, 0);
    // Odd seconds go down to the even one, so 14:07:09 is shown as 14:07:08. Month and day have no
    // leading zero, the time parts do.
    EXPECT_STREQ(text, "3/5/2024 14:07:08");
    // The last argument is an offset in seconds added to UTC: 14:07 less 15 hours is 23:07 on the
    // day before.
    FormatLogTime(text, sizeof text, 1709647629, -15 * 3600);  // back over midnight and a month end
    EXPECT_STREQ(text, "3/4/2024 23:07:08");
    FormatLogTime(text, sizeof text, 951782400, 0);  // a leap day
    EXPECT_STREQ(text, "2/29/2000 00:00:00");
}

TEST(SystemInfoLogTest, HeaderLinesInTheirFormats) {
    // The facts are filled in by hand, so the expected text does not depend on the machine that
    // runs the test.
    SystemFacts facts;
    SafeCopy(facts.programPath, sizeof facts.programPath, "/opt/vistrelo/vistrelo");
    SafeCopy(facts.userName, sizeof facts.userName, "ada");
    SafeCopy(facts.osName, sizeof facts.osName, "Debian GNU/Linux 12 (bookworm)");
    SafeCopy(facts.kernelRelease, sizeof facts.kernelRelease, "6.1.0-18-amd64");
    SafeCopy(facts.machine, sizeof facts.machine, "x86_64");
    facts.kernelBuild = 1;
    facts.processorCount = 4;
    facts.processorType = 8664;
    MemoryFacts memory;
    memory.percentInUse = 37;
    memory.physicalTotal = 8ull << 30;
    memory.physicalFree = 1572864;  // 1.5 MB
    // A system without swap must still get its two paging lines, showing 0.
    memory.pagingTotal = 0;
    memory.pagingFree = 0;
    // One page short of 2^47 bytes. Divided by 2^20 this is just under 134217728, and rounding up
    // gives that full number.
    memory.addressSpaceTotal = (1ull << 47) - 4096;
    memory.addressSpaceFree = (1ull << 46);

    LogFile file;
    static CrashLogBuffer buffer;
    buffer.Begin(file.fd());
    WriteSystemInfo(buffer, facts, memory, 1709647629);
    ASSERT_TRUE(buffer.Flush());
    EXPECT_EQ(file.Text(),
              "Error occurred at 3/5/2024 14:07:08.\r\n"
              "/opt/vistrelo/vistrelo, run by ada.\r\n"
              "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 x86_64 (Build 1)\r\n"
              "4 processor(s), type 8664.\r\n"
              "37% memory in use.\r\n"
              "8192 MBytes physical memory.\r\n"
              "2 MBytes physical memory free.\r\n"
              "0 MBytes paging file.\r\n"
              "0 MBytes paging file free.\r\n"
              "134217728 MBytes user address space.\r\n"
              "67108864 MBytes user address space free.\r\n");
}

TEST(SystemInfoLogTest, ModuleListNamesThisProgramWithItsFileFacts) {
    LogFile file;
    static CrashLogBuffer buffer;
    buffer.Begin(file.fd());
    // The returned count is the number of the last module written; the end of the test uses it to
    // check that this entry exists and no later one does.
    const int modules = WriteModuleList(buffer, 0);
    ASSERT_TRUE(buffer.Flush());
    const std::string text = file.Text();
    EXPECT_GT(modules, 2);  // the program, libc, the loader at least

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The program's path goes into a pattern, so characters such as a dot or a plus get a
    // backslash first, otherwise they would act as regex operators. Group 1 captures the checksum
    // and group 2 the file size.
    const std::regex entry("Module 1\r\n" + std::regex_replace(self, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                           "\r\n"
                           "Image Base: 0x[0-9a-f]{8,}  Image Size: 0x[0-9a-f]{8,}\r\n"
                           "Checksum:   0x([0-9a-f]{8})  Time Stamp: 0x[0-9a-f]{8}\r\n"
                           "File Size:  ([0-9]+) *  File Time:  [0-9]+/[0-9]+/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n"
                           "Version Information:\r\n"
                           "   Company:    \r\n   Product:    \r\n   FileDesc:   \r\n"
                           "   FileVer:    0.0.0.0\r\n   ProdVer:    0.0.0.0\r\n\r\n");
    std::smatch match;
    // Ends the test on a mismatch, since the groups read below exist after a match. The message
    // shows the start of the log for comparison.
    ASSERT_TRUE(std::regex_search(text, match, entry)) << text.substr(0, 800);
    EXPECT_EQ(std::stoull(match[2]), fs::file_size(self));
    EXPECT_NE(match[1], "00000000") << "the build id stands where the checksum would";
    EXPECT_NE(text.find("Module " + std::to_string(modules) + "\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Module " + std::to_string(modules + 1) + "\r\n"), std::string::npos);
}

TEST(LoadedImagesTest, VersionFromLibraryName) {
    struct Case {
        const char* path;
        bool found;
        // Parts the name does not give count as 0, so .so.6 becomes 6.0.0.0. The part 99999 does
        // not fit in 16 bits, and that name is refused as a whole.
        std::uint16_t version[4];
    } cases[] = {
        {"/usr/lib/libQt6Core.so.6.4.2", true, {6, 4, 2, 0}},
        {"/usr/lib/libc.so.6", true, {6, 0, 0, 0}},
        {"/usr/lib/libz.so.1.2.13.1", true, {1, 2, 13, 1}},
        {"/usr/lib/libx.so", false, {}},
        {"/usr/bin/vistrelo", false, {}},
        {"/usr/lib/libx.so.1.99999", false, {}},
    };
    for (const Case& c : cases) {
        std::uint16_t v[4] = {};
        EXPECT_EQ(VersionFromLibraryName(c.path, v), c.found) << c.path;
        // Checked for refused names too: v starts as zeros and must still be zeros, so the 1 of
        // 1.99999 may not be left behind.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], c.version[i]) << c.path;
    }
}

}  // namespace
