// The sender's stand-in run as the reporter starts it, against a report key
// filled by the reporter: what it shows and the archive it packs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CrashReport.h"
#include "crashreport/CrashReporter.h"
#include "platform/kernel/Paths.h"
#include "support/ChildProcess.h"
#include "support/ProgramProcess.h"
#include "support/RegistryProbe.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kKeyPath = "Software\\Quorvanta\\Faultpost\\Vistrelo";
constexpr int kExitLimitMs = 30000;

// How many descriptors of this process have the registry file open.
int OpenRegistryFiles() {
    const fs::path hive = fs::path(platform::ConfigFolder()) / "registry.db";
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == hive) ++count;
    }
    return count;
}

// Prepares what the tests read: a registry value, a log and a dump, handed to CrashReporter after
// it opens kKeyPath. The files stay in m_dir until the test is over, since the reporter is given
// only their paths.
class FaultpostTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // The inner scope closes the key before the reporter is set up and the tool runs.
            regprobe::OpenKey settings("Software\\Quorvanta\\Vistrelo\\Remote");
            regprobe::Write(settings.get(), "port", platform::REG_DWORD, regprobe::Le32(9000));
        }
        m_log = m_dir.str() + "/log_0.txt";
        m_dump = m_dir.str() + "/crash_0.dmp";
        std::ofstream(m_log, std::ios::binary) << "Error occurred at 3/5/2024 14:07:08.\r\n";
        // The length is explicit because the literal holds NULs; 7 + 993 makes the 1000 bytes that
        // both the print and the pack test look for.
        std::ofstream(m_dump, std::ios::binary) << std::string("MDMP\0\0\0", 7) << std::string(993, 'x');
        CrashReporter reporter("Quorvanta");
        // A fatal failure here keeps the test body from running.
        ASSERT_TRUE(reporter.Open(kKeyPath));
        reporter.AddRegistryKey("HKEY_CURRENT_USER\\SOFTWARE\\Quorvanta\\Vistrelo");
        reporter.AddFile(m_log.c_str(), "System Info Log");
        reporter.AddFile(m_dump.c_str(), "Crash Dump");
    }

    test::TempDir m_dir{"faultpost"};
    std::string m_log, m_dump;
};

TEST_F(FaultpostTest, PrintShowsLogDumpSizeAndTheExportedKeys) {
    const auto run = test::ChildProcess::Run(FAULTPOST_PATH, {"/s", kKeyPath, "/t", "0", "--print"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("System Info Log: " + m_log + "\nError occurred at 3/5/2024 14:07:08.\r\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Crash Dump: " + m_dump + "\n  1000 bytes"), std::string::npos) << run.out;
    // 9000 is 0x2328, printed as eight hex digits. The heading keeps the SOFTWARE spelling given
    // to AddRegistryKey, although the value was written under Software.
    EXPECT_NE(run.out.find("[HKEY_CURRENT_USER\\SOFTWARE\\Quorvanta\\Vistrelo\\Remote]\n\"port\"=dword:00002328"),
              std::string::npos)
        << run.out;
}

TEST_F(FaultpostTest, PackWritesOneArchiveWithEveryPart) {
    test::TempDir out("faultpost-out");
    const auto run = test::ChildProcess::Run(FAULTPOST_PATH, {"/s", kKeyPath, "/t", "0", "--pack", out.str()});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string archive = out.str() + "/crash_report_0.tar";
    // Standard output must be the archive path and a newline, nothing else.
    EXPECT_EQ(run.out, archive + "\n");
    const auto list = test::ChildProcess::Run("/usr/bin/tar", {"-tvf", archive});
    ASSERT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find(" 1000 "), std::string::npos) << list.out;
    for (const char* name : {"log_0.txt", "crash_0.dmp", "registry.reg"})
        EXPECT_NE(list.out.find(name), std::string::npos) << list.out;
    // -O sends the member to standard output, so nothing is unpacked to disk; rfind at position 0
    // then tests for a prefix.
    const auto reg = test::ChildProcess::Run("/usr/bin/tar", {"-xOf", archive, "registry.reg"});
    EXPECT_EQ(reg.out.rfind("Windows Registry Editor Version 5.00", 0), 0u) << reg.out;
}

// The sender of a headless program (which passes on Qt's offscreen
// platform), or one without any display, has nobody to show its dialog to:
// it says where the report is and ends at once.
TEST_F(FaultpostTest, WithoutADisplayItSaysWhereTheReportIsAndEnds) {
    const std::vector<std::vector<std::string>> environments = {
        {"QT_QPA_PLATFORM=offscreen", "DISPLAY=:0"},
        {"QT_QPA_PLATFORM=minimal:enable_fonts"},
        {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="},
    };
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment[0]);
        test::ProgramProcess sender({FAULTPOST_PATH, "/s", kKeyPath, "/t", "0"}, environment);
        ASSERT_EQ(sender.WaitExit(kExitLimitMs), 0) << sender.Output();
        const std::string out = sender.Output();
        EXPECT_NE(out.find(std::string("HKEY_CURRENT_USER\\") + kKeyPath), std::string::npos) << out;
        EXPECT_NE(out.find("System Info Log: " + m_log + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Crash Dump: " + m_dump + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("--print"), std::string::npos) << out;
    }
}

// What the dialog shows is read before it opens; while it waits for a
// person the sender keeps no hold on the user's settings file.
TEST_F(FaultpostTest, LoadedReportLeavesTheRegistryFileClosed) {
    ASSERT_GT(OpenRegistryFiles(), 0);  // the fixture wrote the report
    faultpost::CrashReport report;
    std::string error;
    ASSERT_TRUE(report.Load(kKeyPath, error)) << error;
    EXPECT_EQ(OpenRegistryFiles(), 0);
    EXPECT_EQ(report.files().size(), 2u);
    EXPECT_NE(report.registryExport().find("\"port\"=dword:00002328"), std::string::npos);
}

TEST_F(FaultpostTest, MissingKeyOrArgumentsFail) {
    // A key that does not exist gives 1, a command line without /s and /t gives 2.
    EXPECT_EQ(test::ChildProcess::Run(FAULTPOST_PATH, {"/s", "Software\\Nothing", "/t", "0", "--print"}).code, 1);
    EXPECT_EQ(test::ChildProcess::Run(FAULTPOST_PATH, {"--print"}).code, 2);
}

}  // namespace
