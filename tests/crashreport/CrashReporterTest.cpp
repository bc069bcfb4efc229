// The report key as the reporter fills it, the numbered-value rule, the
// sender's command line and where the sender is looked for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "crashreport/CrashRecorder.h"
#include "crashreport/CrashReporter.h"
#include "support/RegistryProbe.h"
#include "support/TempDir.h"

namespace {

using namespace regprobe;

// Drives a reporter inside the test process, without a crash, and reads the registry back to see
// what each call stored. Open comes first in nearly every test, because it prepares the key that
// the setters write to and empties the sub-keys left by earlier tests. The remaining tests cover
// the sender's side: the command line built from the key path, its splitting into arguments, and
// the search for the program.
constexpr const char* kKeyPath = "Software\\Quorvanta\\Faultpost\\Vistrelo";

// Returns a marker for a missing value so that it differs from a stored empty string, which is a
// single NUL byte and comes back as "". The last byte is dropped as the terminator.
std::string Text(const StoredValue& value) {
    if (value.result != ERROR_SUCCESS || value.bytes.empty()) return "<missing>";
    return std::string(value.bytes.begin(), value.bytes.end() - 1);
}

// Puts the four bytes together with the lowest first: 20000 is stored as 20 4E 00 00 in hex and
// gives 0x4E20. A missing value or one of another size gives 0xDEADBEEF, which no test expects.
// The top byte is widened to unsigned before the shift, so that a set high bit does not reach the
// sign bit of an int.
std::uint32_t Number(const StoredValue& value) {
    if (value.result != ERROR_SUCCESS || value.bytes.size() != 4) return 0xDEADBEEF;
    return value.bytes[0] | value.bytes[1] << 8 | value.bytes[2] << 16 | std::uint32_t{value.bytes[3]} << 24;
}

// Every value of a key as "name=text", in enumeration order.
std::vector<std::string> Listing(const std::string& path) {
    OpenKey key(path, false);
    std::vector<std::string> out;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD length = sizeof name;
        // The first index past the last value makes this call fail, and that is how the loop ends.
        if (RegEnumValue(key.get(), i, name, &length, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        out.push_back(std::string(name) + "=" + Text(Read(key.get(), name)));
    }
    return out;
}

TEST(CrashReporterTest, StartUpSequenceFillsTheReportKey) {
    {
        OpenKey files(std::string(kKeyPath) + "\\Files");
        // Stale entries are planted in both sub-keys before Open, so the later listings show
        // whether it removed them.
        Write(files.get(), "file_name_0", REG_SZ, Bytes(std::string("/tmp/old.txt") + '\0'));
        OpenKey regKeys(std::string(kKeyPath) + "\\RegistryKeys");
        Write(regKeys.get(), "reg_key_0", REG_SZ, Bytes(std::string("HKEY_CURRENT_USER\\Old") + '\0'));
    }
    CrashReporter reporter("Quorvanta");
    // The constructor alone registers the object as the global reporter, before Open is called.
    EXPECT_EQ(g_crashReporter, &reporter);
    ASSERT_TRUE(reporter.Open(kKeyPath));
    {
        OpenKey main(kKeyPath, false);
        // Read before the setters run, since SetAutoRestartMinDelay later replaces this default
        // with 20000.
        EXPECT_EQ(Number(Read(main.get(), "AutoRestartMinDelay")), 10000u);  // Open's own value
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
        // readlink adds no terminating NUL, so the string is built from the returned length.
        EXPECT_EQ(Text(Read(main.get(), "ModuleName")), std::string(exe, static_cast<std::size_t>(n)));
    }
    EXPECT_TRUE(Listing(std::string(kKeyPath) + "\\Files").empty()) << "Open empties the sub-keys";
    EXPECT_TRUE(reporter.AddRegistryKey("HKEY_CURRENT_USER\\SOFTWARE\\Quorvanta\\Vistrelo"));
    EXPECT_TRUE(reporter.SetAutoRestart(0));
    EXPECT_TRUE(reporter.SetAutoRestartCmdLine(""));
    EXPECT_TRUE(reporter.SetAutoRestartMinDelay(20000));

    OpenKey main(kKeyPath, false);
    EXPECT_EQ(Number(Read(main.get(), "AutoRestart")), 0u);
    // An empty command line is still written as a value; had it been left out, Text would return
    // "<missing>".
    EXPECT_EQ(Text(Read(main.get(), "AutoRestartCmdLine")), "");
    EXPECT_EQ(Number(Read(main.get(), "AutoRestartMinDelay")), 20000u);
    // The new entry gets number 0 although reg_key_0 had been in use, which shows that Open
    // emptied this sub-key as well.
    EXPECT_EQ(Listing(std::string(kKeyPath) + "\\RegistryKeys"),
              std::vector<std::string>{"reg_key_0=HKEY_CURRENT_USER\\SOFTWARE\\Quorvanta\\Vistrelo"});
}

TEST(CrashReporterTest, AutoRestartIsKeptModulo256) {
    CrashReporter reporter("Quorvanta");
    ASSERT_TRUE(reporter.Open(kKeyPath));
    // 300 does not fit in one byte: 300 - 256 leaves 44, and that is what the key must hold. The
    // setter still reports success.
    ASSERT_TRUE(reporter.SetAutoRestart(300));
    OpenKey main(kKeyPath, false);
    EXPECT_EQ(Number(Read(main.get(), "AutoRestart")), 44u);
}

// Open is left out on purpose. Every setter must then report failure through its return value,
// including the two that add numbered entries.
TEST(CrashReporterTest, SettersFailWhileTheKeyIsNotOpen) {
    CrashReporter reporter("Quorvanta");
    EXPECT_FALSE(reporter.SetAutoRestart(1));
    EXPECT_FALSE(reporter.SetAutoRestartCmdLine("x"));
    EXPECT_FALSE(reporter.SetAutoRestartMinDelay(5));
    EXPECT_FALSE(reporter.AddRegistryKey("HKEY_CURRENT_USER\\X"));
    EXPECT_FALSE(reporter.AddFile("/tmp/x", "X"));
}

// Each AddFile call writes a name and a description under one shared number, and that number goes
// up by one per call. The comparison also fixes the order, with the name ahead of its description.
TEST(CrashReporterTest, FilesArePairsNumberedInOrder) {
    CrashReporter reporter("Quorvanta");
    ASSERT_TRUE(reporter.Open(kKeyPath));
    EXPECT_TRUE(reporter.AddFile("/tmp/log_0.txt", "System Info Log"));
    EXPECT_TRUE(reporter.AddFile("/tmp/crash_0.dmp", "Crash Dump"));
    EXPECT_EQ(Listing(std::string(kKeyPath) + "\\Files"),
              (std::vector<std::string>{"file_name_0=/tmp/log_0.txt", "file_description_0=System Info Log",
                                        "file_name_1=/tmp/crash_0.dmp", "file_description_1=Crash Dump"}));
}

TEST(CrashReporterTest, NumberedValueFollowsTheRunOfExistingNames) {
    // The counter only moves on a value named with the next number, in
    // enumeration order, so gaps and disorder are not skipped over.
    struct Case {
        // Names are written in the order given here, and that order matters. With 0 then 2, the
        // counter moves to 1, does not match 2 and stays at 1. With 1 then 0, it passes over 1
        // while still waiting for 0, then moves to 1, so the existing reg_key_1 is overwritten.
        std::vector<std::string> existing;
        std::string written;
    } cases[] = {
        {{}, "reg_key_0"},
        {{"reg_key_0", "reg_key_1"}, "reg_key_2"},
        {{"reg_key_0", "reg_key_2"}, "reg_key_1"},
        {{"reg_key_1", "reg_key_0"}, "reg_key_1"},
        {{"other", "reg_key_0", "reg_key_x"}, "reg_key_1"},
    };
    for (const Case& c : cases) {
        CrashReporter reporter("Quorvanta");
        // Opening again in each round empties the sub-key, so the names of the case before do not
        // count in this one.
        ASSERT_TRUE(reporter.Open(kKeyPath));
        {
            OpenKey regKeys(std::string(kKeyPath) + "\\RegistryKeys");
            for (const auto& name : c.existing) Write(regKeys.get(), name.c_str(), REG_SZ, Bytes(std::string("old") + '\0'));
        }
        ASSERT_TRUE(reporter.AddRegistryKey("new"));
        OpenKey regKeys(std::string(kKeyPath) + "\\RegistryKeys", false);
        // Looks for "new" because the planted values all hold "old"; this tells a fresh write from
        // a name that was there already, as in the case where reg_key_1 is replaced.
        EXPECT_EQ(Text(Read(regKeys.get(), c.written.c_str())), "new") << c.written;
    }
}

TEST(CrashReporterTest, SenderCommandLine) {
    CrashReporter reporter("Quorvanta");
    reporter.Open(kKeyPath);
    // The line starts with a space and has no program name. The key path is quoted, and its
    // backslashes are single ones in the real text. Splitting it must give back the path without
    // quotes and with its backslashes untouched.
    EXPECT_EQ(reporter.SenderCommandLine(), " /s \"Software\\Quorvanta\\Faultpost\\Vistrelo\" /t 0");
    EXPECT_EQ(crashreport::SplitCommandLine(reporter.SenderCommandLine()),
              (std::vector<std::string>{"/s", "Software\\Quorvanta\\Faultpost\\Vistrelo", "/t", "0"}));
}

// Runs of spaces separate arguments and produce no empty ones. Quotes are removed and protect the
// spaces inside them, an empty pair still counts as an argument, and a quoted part joins the text
// it touches: a"b c"d becomes the single argument ab cd.
TEST(CrashReporterTest, SplitCommandLine) {
    struct Case {
        std::string line;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"  a   b ", {"a", "b"}},
        {" /s \"with space\" /t 0", {"/s", "with space", "/t", "0"}},
        {"\"\" x", {"", "x"}},
        {"a\"b c\"d", {"ab cd"}},
    };
    for (const Case& c : cases) EXPECT_EQ(crashreport::SplitCommandLine(c.line), c.args) << c.line;
}

TEST(CrashReporterTest, SenderIsLookedForBesideTheProgramThenInBin) {
    test::TempDir root("crash-sender");
    // The two folders are siblings, so the second place is reached from the program's folder
    // through "..".
    const std::string app = root.str() + "/lib/vistrelo", bin = root.str() + "/lib/bin";
    std::filesystem::create_directories(app);
    std::filesystem::create_directories(bin);
    EXPECT_EQ(CrashReporter::FindSender(app), app + "/faultpost") << "neither: the first place is kept";
    std::ofstream(bin + "/faultpost") << "x";
    // The ".." stays in the result, so the comparison is with the unresolved path and not with bin
    // + "/faultpost".
    EXPECT_EQ(CrashReporter::FindSender(app), app + "/../bin/faultpost");
    std::ofstream(app + "/faultpost") << "x";
    // Both places now hold a sender, and the one beside the program wins.
    EXPECT_EQ(CrashReporter::FindSender(app), app + "/faultpost");
}

}  // namespace
