// Real crashes of a child process that sets the reporter up as start-up does:
// the report files, the report key, the sender's arguments, the numbering,
// the fallback to the system's handling, and the dump in a public reader.
//
// A crash handler under AddressSanitizer proves nothing (the sanitizer owns
// the fatal signals), so these tests run in the normal build only.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "support/ChildProcess.h"
#include "support/RegistryProbe.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace regprobe;

// Each test runs a copy of the crash child in a temporary folder and then compares what the crash
// left behind: numbered files, values in the report key and the arguments recorded by the sender.
// The fixture points TMPDIR at a second folder before the child starts, so the files of one test
// do not mix with those of another. Whether a sender lies beside the child decides how the process
// ends: with an exit code when it is there, by the signal itself when it is not.
constexpr const char* kKeyPath = "Software\\Quorvanta\\Faultpost\\Vistrelo";
constexpr int kSenderLimitMs = 20000;

#if defined(__SANITIZE_ADDRESS__)
// GTEST_SKIP returns from the function it stands in, so this macro belongs directly in SetUp; a
// skip there also keeps the test body from running.
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the sanitizer owns the fatal signals"
#else
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

// A file that cannot be opened reads as an empty string, so a missing report shows up as a failed
// comparison in the caller.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Splits at LF only, so the CR of a CR LF ending stays as the last character of each line; the log
// test relies on that.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Lists the values under "Files" as "name=text" in enumeration order, which ExpectedFiles must
// match. A null key handle ends the loop before its first pass and gives an empty list.
std::vector<std::string> FilesKey() {
    OpenKey key(std::string(kKeyPath) + "\\Files", false);
    std::vector<std::string> out;
    for (DWORD i = 0; key.get(); ++i) {
        char name[256];
        // Reset on each pass because RegEnumValue takes the buffer size in this variable and
        // replaces it with the length of the name.
        DWORD length = sizeof name;
        if (RegEnumValue(key.get(), i, name, &length, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const StoredValue v = Read(key.get(), name);
        // The stored text includes its terminating NUL, which is left off here; the value must
        // therefore hold at least one byte.
        out.push_back(std::string(name) + "=" + std::string(v.bytes.begin(), v.bytes.end() - 1));
    }
    return out;
}

// A program folder with the crash child, and the recording sender installed
// as "faultpost" when asked; $TMPDIR points at a folder of its own.
class CrashProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNDER_SANITIZERS();
        const char* saved = std::getenv("TMPDIR");
        m_savedTmp = saved ? saved : "";
        // Kept apart from the saved text so that TearDown can tell a TMPDIR that was set but empty
        // from one that was not set at all.
        m_hadTmp = saved != nullptr;
        setenv("TMPDIR", m_tmp.str().c_str(), 1);
        // The child gets a folder of its own so that a test can decide whether "faultpost" lies
        // beside it.
        fs::copy_file(CRASH_CHILD_PATH, Child());
    }
    void TearDown() override {
        if (m_hadTmp) setenv("TMPDIR", m_savedTmp.c_str(), 1);
        else unsetenv("TMPDIR");
    }

    std::string Child() const { return m_bin.str() + "/crash_child"; }
    void InstallSender() { fs::copy_file(RECORDING_SENDER_PATH, m_bin.path() / "faultpost"); }
    fs::path Tmp(const std::string& name) const { return m_tmp.path() / name; }

    test::ChildProcess Crash(const std::string& mode) { return test::ChildProcess::Run(Child(), {mode}); }

    // Polls for the file because the sender is a separate process and may still be starting when
    // the crashed child has ended. After a time-out the expectation fails and the result is an
    // empty list.
    std::vector<std::string> WaitForSenderArgs() {
        const fs::path file = Tmp("sender-args.txt");
        EXPECT_TRUE(test::WaitUntil([&] { return fs::exists(file); }, kSenderLimitMs));
        return Lines(ReadFile(file));
    }

    // Logs and dumps are numbered independently, hence two parameters: (2, 0) stands for log_2.txt
    // with crash_0.dmp. The position in the key, file_name_0 or file_name_1, does not follow the
    // number in the file name.
    std::vector<std::string> ExpectedFiles(int log, int dump) const {
        const std::string logPath = Tmp("log_" + std::to_string(log) + ".txt").string();
        const std::string dumpPath = Tmp("crash_" + std::to_string(dump) + ".dmp").string();
        return {"file_name_0=" + logPath, "file_description_0=System Info Log", "file_name_1=" + dumpPath,
                "file_description_1=Crash Dump"};
    }

    test::TempDir m_tmp{"crash-tmp"};
    test::TempDir m_bin{"crash-bin"};
    std::string m_savedTmp;
    bool m_hadTmp = false;
};

TEST_F(CrashProcessTest, EachKindOfCrashIsReportedAndTheSenderStarted) {
    struct Case {
        const char* mode;
        // An uncaught exception ends in std::terminate, which aborts by default, so that mode
        // expects SIGABRT just as a direct abort does.
        int signal;
    } cases[] = {{"null", SIGSEGV}, {"abort", SIGABRT}, {"exception", SIGABRT}, {"thread", SIGSEGV}};
    InstallSender();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Clearing the folder lets every case start again at number 0, and keeps the
        // sender-args.txt of the case before from satisfying the wait too early.
        for (const auto& entry : fs::directory_iterator(m_tmp.path())) fs::remove(entry.path());
        const test::ChildProcess child = Crash(c.mode);
        // With SIGSEGV as 11 and SIGABRT as 6 on Linux, the expected codes are 139 and 134.
        EXPECT_EQ(child.code, 128 + c.signal) << "handled: the process ends after the report\n" << child.err;
        EXPECT_GT(fs::file_size(Tmp("log_0.txt")), 0u);
        EXPECT_GT(fs::file_size(Tmp("crash_0.dmp")), 0u);
        EXPECT_EQ(FilesKey(), ExpectedFiles(0, 0));
        EXPECT_EQ(WaitForSenderArgs(),
                  (std::vector<std::string>{"/s", "Software\\Quorvanta\\Faultpost\\Vistrelo", "/t", "0"}));
    }
}

TEST_F(CrashProcessTest, ReportFilesTakeTheNextFreeNumber) {
    InstallSender();
    std::ofstream(Tmp("log_0.txt")) << "older";
    std::ofstream(Tmp("log_1.txt")) << "older";
    const test::ChildProcess child = Crash("null");
    EXPECT_EQ(child.code, 128 + SIGSEGV);
    EXPECT_EQ(ReadFile(Tmp("log_0.txt")), "older");
    EXPECT_TRUE(fs::exists(Tmp("log_2.txt")));
    // Two older logs push the new one to number 2, while the dump, which has no older file, still
    // gets 0.
    EXPECT_EQ(FilesKey(), ExpectedFiles(2, 0));
}

TEST_F(CrashProcessTest, MissingSenderLeavesFilesListedAndTheProcessDiesOfItsSignal) {
    const test::ChildProcess child = Crash("null");
    // Checks the signal and not an exit code: with no sender to start, the fault is left to end
    // the process itself.
    EXPECT_EQ(child.signal, SIGSEGV);
    EXPECT_TRUE(fs::exists(Tmp("log_0.txt")));
    EXPECT_TRUE(fs::exists(Tmp("crash_0.dmp")));
    EXPECT_EQ(FilesKey(), ExpectedFiles(0, 0));
    EXPECT_FALSE(fs::exists(Tmp("sender-args.txt")));
}

TEST_F(CrashProcessTest, CrashInsideTheFilterEndsTheProcessAtOnce) {
    InstallSender();
    const test::ChildProcess child = Crash("nested");
    // The first crash is an abort, so SIGSEGV shows that the fault in the hook ended the process.
    // The checks below place that hook after the log is created but before the dump is written and
    // the files are listed in the key.
    EXPECT_EQ(child.signal, SIGSEGV) << "the second crash is not reported again";
    EXPECT_TRUE(fs::exists(Tmp("log_0.txt")));
    EXPECT_FALSE(fs::exists(Tmp("log_1.txt")));
    EXPECT_FALSE(fs::exists(Tmp("crash_0.dmp")));
    EXPECT_TRUE(FilesKey().empty());
}

TEST_F(CrashProcessTest, LogHasTheHeaderLinesAndTheProgramAmongItsModules) {
    InstallSender();
    Crash("abort");
    const std::string log = ReadFile(Tmp("log_0.txt"));
    const std::vector<std::string> lines = Lines(log);
    // Must be an assertion that stops the test, because the checks below index up to lines[12].
    ASSERT_GT(lines.size(), 12u);
    for (const auto& line : lines) EXPECT_EQ(line.back(), '\r') << "every line ends in CR LF: " << line;
    EXPECT_TRUE(lines[0].rfind("Error occurred at ", 0) == 0) << lines[0];
    EXPECT_EQ(lines[1], Child() + ", run by " + std::string(getpwuid(getuid())->pw_name) + ".\r");
    EXPECT_NE(lines[2].find(" (Build "), std::string::npos) << lines[2];
    EXPECT_NE(lines[4].find("% memory in use."), std::string::npos);
    EXPECT_EQ(lines[11], "\r") << "the header ends in an empty line before the modules";
    EXPECT_EQ(lines[12], "Module 1\r");
    // The leading CR LF makes the path match only from the start of a line, so the header line
    // that also begins with the path, followed by ", run by", cannot satisfy this.
    EXPECT_NE(log.find("\r\n" + Child() + "\r\nImage Base: 0x"), std::string::npos) << "the program is listed";
}

TEST_F(CrashProcessTest, LldbShowsTheCrashingFunction) {
    InstallSender();
    Crash("null");
    ASSERT_TRUE(fs::exists(Tmp("crash_0.dmp")));
    // --no-lldbinit keeps the user's own debugger settings from changing the output that is
    // searched below.
    const test::ChildProcess lldb = test::ChildProcess::Run(
        "/usr/bin/lldb", {"--batch", "--no-lldbinit", "--core", Tmp("crash_0.dmp").string(), "-o", "thread backtrace"});
    EXPECT_EQ(lldb.code, 0) << lldb.err;
    EXPECT_NE(lldb.out.find("SIGSEGV"), std::string::npos) << lldb.out;
    // Finding the function by name needs both a usable stack in the dump and symbols for the
    // child, which still lies at the path it ran from.
    EXPECT_NE(lldb.out.find("CrashByNullPointer"), std::string::npos) << lldb.out << lldb.err;
    EXPECT_NE(lldb.out.find("main"), std::string::npos) << lldb.out;
}

}  // namespace
