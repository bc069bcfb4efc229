// Runs the built vistrelo-reg as a process against this test's private hive
// (XDG_CONFIG_HOME from tests/support/TestMain.cpp, inherited by the child).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/AppName.h"
#include "platform/kernel/InstanceLock.h"
#include "platform/kernel/Paths.h"
#include "platform/registry/Registry.h"
#include "support/ChildProcess.h"
#include "support/PicturesHome.h"
#include "support/TempDir.h"

using namespace platform;

namespace {

using Result = test::ChildProcess;

// The stream is a temporary that closes at the end of the statement, so the whole text is in the
// file before a child process opens it. An existing file is replaced, not appended to.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs the tool with `args`; `input` becomes its standard input.
Result RunTool(const std::vector<std::string>& args, const std::string& input = "") {
    // The default input is empty text, so a command that reads "-" without being given any sees
    // end of input at once. Callers look at the exit code, standard output and standard error
    // separately.
    return test::ChildProcess::Run(VISTRELO_REG_PATH, args, input);
}

// Returns an open handle that the caller closes, or null after a recorded failure. EXPECT is used
// because gtest's ASSERT macros only compile in functions that return void. Keys on the way to the
// last one are created too, which MakeTree uses for its nested Zoom path.
HKEY Create(const std::string& path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    return key;
}

// The string's size is the byte count, so zeros inside `bytes` are stored and no terminator is
// added: callers spell out the one they want. A null name means the default value. A failed ASSERT
// leaves only this function; the calling test goes on.
void Set(HKEY key, const char* name, DWORD type, const std::string& bytes) {
    ASSERT_EQ(RegSetValueEx(key, name, type, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
}

// Everything below `path` as text: keys with their stored names, values in
// order with type and bytes.
void DumpKey(HKEY key, const std::string& path, std::string& out) {
    out += "[" + path + "]\n";
    // Values come by index from 0 until the call stops succeeding, so the dump keeps the
    // registry's own order and a reordering shows up as a difference.
    for (DWORD i = 0;; ++i) {
        char name[1024];
        DWORD length = sizeof name, type = 0, size = 0;
        // The null data pointer makes this first call report only the name, type and byte count,
        // from which the buffer is sized.
        if (RegEnumValue(key, i, name, &length, &type, nullptr, &size) != ERROR_SUCCESS) break;
        std::string data(size, '\0');
        // The call above replaced the buffer size with the length of the name. For "port" it would
        // now be 4, too small for the name and its terminator, so the second call would fail.
        length = sizeof name;
        RegEnumValue(key, i, name, &length, &type, reinterpret_cast<std::uint8_t*>(data.data()), &size);
        out += "  " + std::string(name, length) + " " + std::to_string(type) + " ";
        // Bytes are printed as decimal numbers, so zeros and line breaks stay visible: the dword
        // 9000 gives "40,35,0,0,". The unsigned type keeps 0xff at 255 instead of -1.
        for (unsigned char c : data) out += std::to_string(c) + ",";
        out += "\n";
    }
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumKeyEx(key, i, name, &length) != ERROR_SUCCESS) break;
        HKEY sub = nullptr;
        if (RegOpenKeyEx(key, name, KEY_READ, &sub) != ERROR_SUCCESS) break;
        // Depth first: a key's whole subtree is written before its next sibling. The handle stays
        // open during the recursion, so one is held for each level.
        DumpKey(sub, path + "\\" + name, out);
        RegCloseKey(sub);
    }
}

// Gives "<missing>" for a key that cannot be opened, which differs from an empty key's "[path]"
// line. The first line repeats the caller's spelling of the path; the names below it are the
// stored ones.
std::string Dump(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
    std::string out;
    DumpKey(key, path, out);
    RegCloseKey(key);
    return out;
}

// Has no root prefix, because the same text goes to the registry functions beneath
// HKEY_CURRENT_USER and to the tool, which accepts a bare path.
constexpr const char* kTop = "Software\\Quorvanta\\Vistrelo";

// A tree with every kind of value, escapes, and an order that is not sorted.
void MakeTree() {
    // The order of creation matters: Remote, Snap, Zoom, Camera is neither sorted nor arbitrary,
    // since the delete test expects the remaining subkeys listed in just this order.
    HKEY top = Create(kTop);
    // The count 8 takes in the literal's own terminator after the seven letters. The other counted
    // literals below do the same or hold zeros that a plain C string would stop at.
    Set(top, nullptr, REG_SZ, std::string("default", 8));
    HKEY remote = Create(std::string(kTop) + "\\Remote");
    Set(remote, "server", REG_DWORD, std::string("\x01\x00\x00\x00", 4));
    // Little-endian: 0x28, 0x23, 0, 0 is 0x00002328, or 9000. The export test looks for that
    // number in its text form.
    Set(remote, "port", REG_DWORD, std::string("\x28\x23\x00\x00", 4));
    Set(remote, "password", REG_BINARY, std::string("VPB1\x00\xff\x10", 7));
    HKEY snap = Create(std::string(kTop) + "\\Snap");
    Set(snap, "AutoFolder", REG_SZ, std::string("C:\\Program Files\\\"Vistrelo\"\\") + '\0');
    // The value's name holds a backslash, a space and quotes, so the export has to escape names as
    // well as data.
    Set(snap, "back\\slash \"name\"", REG_SZ, std::string("x\0", 2));
    // A single terminator byte, an empty string. It has to stay distinct from "nothing" below,
    // which has no bytes at all.
    Set(snap, "Empty", REG_SZ, std::string("\0", 1));
    // 13 bytes with no zero at the end. A round trip that quietly adds a terminator gives 14 and
    // changes the dump.
    Set(snap, "raw", REG_SZ, "no terminator");
    // The line break inside the data would split an entry of a line-based text file if it were
    // written out raw.
    Set(snap, "lines", REG_EXPAND_SZ, std::string("%HOME%\n2\0", 9));
    // Each of the two strings ends in its own zero and one more ends the list: 2 + 2 + 1 = 5
    // bytes.
    Set(snap, "multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
    Set(snap, "q", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    // A type number with no REG_ name, so the type itself has to travel through the exported text
    // along with the 200 bytes.
    Set(snap, "odd type", 0x4242, std::string(200, '\x5a'));
    Set(snap, "nothing", REG_BINARY, "");
    // Only the deepest key is opened. Zoom and Deeper come into being on the way and hold no
    // values, so a round trip must also keep keys that only contain other keys.
    HKEY zoom = Create(std::string(kTop) + "\\Zoom\\Deeper\\Deepest");
    Set(zoom, "zoom_method", REG_DWORD, std::string("\xff\xff\xff\xff", 4));
    Create(std::string(kTop) + "\\Camera");  // an empty key
    for (HKEY key : {top, remote, snap, zoom}) RegCloseKey(key);
}

}  // namespace

// Compares the tree with itself at two levels: the dump checks stored bytes, types and order, and
// the second export checks that the tool's text is stable. The few literal searches pin the
// format, which a matching pair of export and import errors could otherwise hide.
TEST(VistreloReg, ExportThenImportReproducesTheTree) {
    MakeTree();
    const std::string before = Dump(kTop);
    const Result exported = RunTool({"export", kTop});
    ASSERT_EQ(exported.code, 0) << exported.err;
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix without scanning the rest.
    EXPECT_EQ(exported.out.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    EXPECT_NE(exported.out.find("\"port\"=dword:00002328\n"), std::string::npos) << exported.out;
    EXPECT_NE(exported.out.find("\"AutoFolder\"=\"C:\\\\Program Files\\\\\\\"Vistrelo\\\"\\\\\"\n"),
              std::string::npos)
        << exported.out;
    EXPECT_NE(exported.out.find("\"back\\\\slash \\\"name\\\"\"=\"x\"\n"), std::string::npos) << exported.out;

    // Removes the parents along with the tree, so the import has to create the whole path. The
    // check after it shows that nothing is left that could make the final comparison pass by
    // itself.
    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software"), ERROR_SUCCESS);
    ASSERT_EQ(Dump(kTop), "<missing>");
    test::TempDir dir;
    WriteFile(dir.str() + "/tree.reg", exported.out);
    const Result imported = RunTool({"import", dir.str() + "/tree.reg"});
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(Dump(kTop), before);
    EXPECT_EQ(RunTool({"export", kTop}).out, exported.out);
}

TEST(VistreloReg, ExportUsesTheStoredSpellingAndAcceptsTheRootPrefixes) {
    MakeTree();
    // The path differs in case from the stored names. Lookup ignores case, while the heading in
    // the output has to come from the names as they were created.
    const Result lower = RunTool({"export", "software\\QUORVANTA\\vistrelo\\remote"});
    ASSERT_EQ(lower.code, 0) << lower.err;
    EXPECT_NE(lower.out.find("[HKEY_CURRENT_USER\\Software\\Quorvanta\\Vistrelo\\Remote]"), std::string::npos);
    // The short prefix, the long prefix and no prefix all name the same key, so the outputs must
    // agree byte for byte.
    EXPECT_EQ(RunTool({"export", "HKCU\\Software\\Quorvanta\\Vistrelo\\Remote"}).out, lower.out);
    EXPECT_EQ(RunTool({"export", "HKEY_CURRENT_USER\\Software\\Quorvanta\\Vistrelo\\Remote"}).out, lower.out);
}

TEST(VistreloReg, ImportWithOneBadLineChangesNothing) {
    MakeTree();
    const std::string before = Dump(kTop);
    const std::string text =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[-HKEY_CURRENT_USER\\Software\\Quorvanta\\Vistrelo\\Zoom]\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvanta\\Vistrelo\\Remote]\n"
        "\"port\"=dword:00000050\n"
        "\"server\"=-\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvanta\\Vistrelo\\New]\n"
        "\"a\"=\"b\"\n"
        "\"bad\"=dword:nothex\n"
        "\"c\"=\"d\"\n";
    test::TempDir dir;
    WriteFile(dir.str() + "/bad.reg", text);
    const Result result = RunTool({"import", dir.str() + "/bad.reg"});
    EXPECT_EQ(result.code, 2);
    EXPECT_NE(result.err.find("line 9"), std::string::npos) << result.err;
    // The Zoom, Remote and New keys named in the file all lie below kTop, so this one dump would
    // show any of those edits.
    EXPECT_EQ(Dump(kTop), before);
}

TEST(VistreloReg, ImportOfAnExportCutInsideAHexValueChangesNothing) {
    MakeTree();
    HKEY remote = Create(std::string(kTop) + "\\Remote");
    Set(remote, "password", REG_BINARY, std::string(60, '\x5c'));  // a sealed password's length: three lines of hex
    RegCloseKey(remote);
    const Result exported = RunTool({"export", std::string(kTop) + "\\Remote"});
    ASSERT_EQ(exported.code, 0) << exported.err;
    const std::size_t value = exported.out.find("\"password\"=hex:");
    const std::size_t wrap = exported.out.find("\\\n", value);
    ASSERT_NE(wrap, std::string::npos) << exported.out;
    const std::string before = Dump(kTop);
    remote = Create(std::string(kTop) + "\\Remote");
    ASSERT_EQ(RegDeleteValue(remote, "password"), ERROR_SUCCESS);
    RegCloseKey(remote);
    const std::string withoutPassword = Dump(kTop);
    // At a wrap (the next line lost), and inside the last line.
    for (const std::size_t cut : {wrap + 2, exported.out.size() - 4}) {
        const Result result = RunTool({"import", "-"}, exported.out.substr(0, cut));
        EXPECT_EQ(result.code, 2) << cut;
        EXPECT_NE(result.err.find("cut off"), std::string::npos) << result.err;
        EXPECT_EQ(Dump(kTop), withoutPassword);
    }
    ASSERT_EQ(RunTool({"import", "-"}, exported.out).code, 0);
    EXPECT_EQ(Dump(kTop), before);
}

TEST(VistreloReg, ImportAppliesEverythingInOrderFromStandardInput) {
    MakeTree();
    // Removing a key or a value that does not exist counts as done, not as an error. The last line
    // also changes "password" from binary to text, so an import may replace a value's type.
    const std::string text =
        "Windows Registry Editor Version 5.00\n"
        "[-HKCU\\Software\\Quorvanta\\Vistrelo\\Zoom]\n"
        "[-HKCU\\Software\\Quorvanta\\NeverWas]\n"
        "[HKCU\\Software\\Quorvanta\\Vistrelo\\Remote]\n"
        "\"port\"=dword:00000050\n"
        "\"server\"=-\n"
        "\"notthere\"=-\n"
        "\"password\"=\"plain\"\n";
    const Result result = RunTool({"import", "-"}, text);
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(Dump(std::string(kTop) + "\\Zoom"), "<missing>");
    const Result query = RunTool({"query", std::string(kTop) + "\\Remote"});
    // The whole output is compared. Port stays ahead of password as in MakeTree, because
    // overwriting a value keeps its place, and 0x50 is shown without the file's leading zeros.
    EXPECT_EQ(query.out,
              "HKEY_CURRENT_USER\\Software\\Quorvanta\\Vistrelo\\Remote\n"
              "    port    REG_DWORD    0x50\n"
              "    password    REG_SZ    plain\n");
}

TEST(VistreloReg, ImportOnAReadOnlyHiveFailsWholeWithExitOne) {
    MakeTree();
    const std::string before = Dump(kTop);
    // The tool inherits this process's configuration folder, so the mode set here applies to the
    // file it opens.
    ASSERT_EQ(chmod((ConfigFolder() + "/registry.db").c_str(), 0444), 0);
    // The older REGEDIT4 header is accepted as well. Exit code 1 rather than 2 shows that the text
    // was understood and the write was what failed.
    const Result result = RunTool({"import", "-"}, "REGEDIT4\n[HKCU\\Software\\X]\n\"a\"=\"b\"\n");
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("access denied"), std::string::npos) << result.err;
    EXPECT_EQ(RunTool({"query", kTop, ""}).code, 0);  // reads still work
    // The checks since the first chmod are EXPECTs, so this line is reached and write access comes
    // back even when one of them fails.
    ASSERT_EQ(chmod((ConfigFolder() + "/registry.db").c_str(), 0600), 0);
    EXPECT_EQ(Dump(kTop), before);
}

// One round trip through the command line: `type` and `data` are passed to "set" as typed, and
// `shown` is how "query" must print the result.
struct SetCase {
    const char* type;
    const char* data;
    const char* shown;  // the query line after "    v    "
};

TEST(VistreloReg, SetThenQueryEveryType) {
    // Accepted spellings meet in one printed form: -1, 0xFFFFFFFF and 4294967295 are the same 32
    // bits. In the last row \0 is a typed backslash and zero that stands for the separator, since
    // an argument cannot hold a real zero byte.
    const SetCase cases[] = {
        {"REG_SZ", "C:\\dir \"x\"", "REG_SZ    C:\\dir \"x\""},
        {"reg_expand_sz", "%HOME%", "REG_EXPAND_SZ    %HOME%"},
        {"REG_DWORD", "9000", "REG_DWORD    0x2328"},
        {"REG_DWORD", "0xFFFFFFFF", "REG_DWORD    0xffffffff"},
        {"REG_DWORD", "-1", "REG_DWORD    0xffffffff"},
        {"REG_DWORD", "4294967295", "REG_DWORD    0xffffffff"},
        {"REG_QWORD", "0x123456789", "REG_QWORD    0x123456789"},
        {"REG_BINARY", "01,02,ff", "REG_BINARY    0102FF"},
        {"REG_BINARY", "0a0B", "REG_BINARY    0A0B"},
        {"REG_BINARY", "", "REG_BINARY    "},
        {"REG_MULTI_SZ", "a\\0b", "REG_MULTI_SZ    a\\0b"},
    };
    for (const auto& c : cases) {
        // All the cases write the same value, so each also replaces the type and data left by the
        // one before. Setting with the HKCU prefix and querying without it must reach the same
        // key.
        const Result set = RunTool({"set", "HKCU\\Software\\T", "v", c.type, c.data});
        ASSERT_EQ(set.code, 0) << c.type << " " << c.data << ": " << set.err;
        const Result query = RunTool({"query", "Software\\T", "v"});
        EXPECT_EQ(query.code, 0);
        // The whole output has to match, down to the trailing blanks that empty binary data leaves
        // after its type.
        EXPECT_EQ(query.out, std::string("HKEY_CURRENT_USER\\Software\\T\n    v    ") + c.shown + "\n")
            << c.type << " " << c.data;
    }
    // The default value is named by the empty string.
    ASSERT_EQ(RunTool({"set", "Software\\T", "", "REG_SZ", "dflt"}).code, 0);
    EXPECT_EQ(RunTool({"query", "Software\\T", ""}).out, "HKEY_CURRENT_USER\\Software\\T\n    (Default)    REG_SZ    dflt\n");
}

TEST(VistreloReg, QueryOfOneValueShowsItsStoredSpelling) {
    MakeTree();
    const Result query = RunTool({"query", "software\\quorvanta\\VISTRELO\\snap", "autofolder"});
    ASSERT_EQ(query.code, 0) << query.err;
    EXPECT_EQ(query.out,
              "HKEY_CURRENT_USER\\Software\\Quorvanta\\Vistrelo\\Snap\n"
              "    AutoFolder    REG_SZ    C:\\Program Files\\\"Vistrelo\"\\\n");
}

TEST(VistreloReg, DeleteRemovesAValueOrAWholeTree) {
    MakeTree();
    // Stored as "port" and deleted as "PORT": value names are matched without regard to case. The
    // query after it gets exit code 2, the code for something not found.
    EXPECT_EQ(RunTool({"delete", std::string(kTop) + "\\Remote", "PORT"}).code, 0);
    EXPECT_EQ(RunTool({"query", std::string(kTop) + "\\Remote", "port"}).code, 2);
    // Without a value name the key goes together with everything beneath it, here Deeper and
    // Deepest.
    EXPECT_EQ(RunTool({"delete", std::string(kTop) + "\\Zoom"}).code, 0);
    EXPECT_EQ(Dump(std::string(kTop) + "\\Zoom"), "<missing>");
    const Result query = RunTool({"query", kTop});
    // A key's own values come first, then a blank line, then its direct subkeys by full path but
    // without their contents.
    EXPECT_EQ(query.out,
              "HKEY_CURRENT_USER\\Software\\Quorvanta\\Vistrelo\n"
              "    (Default)    REG_SZ    default\n"
              "\n"
              "HKEY_CURRENT_USER\\Software\\Quorvanta\\Vistrelo\\Remote\n"
              "HKEY_CURRENT_USER\\Software\\Quorvanta\\Vistrelo\\Snap\n"
              "HKEY_CURRENT_USER\\Software\\Quorvanta\\Vistrelo\\Camera\n");
}

struct WhileRunningCase {
    std::vector<std::string> args;
    std::string input;  // for import -
    bool refused;
};

// The program itself is held up by its single-instance lock here; the whole
// program's run is in tests/integration/app.
TEST(VistreloReg, ChangesToTheProgramsSettingsWhileItRunsAreRefusedUnlessForced) {
    MakeTree();
    std::unique_ptr<InstanceLock> running;
    ASSERT_EQ(InstanceLock::Create(InstanceLockName(), running), ERROR_SUCCESS);
    const std::string remote = std::string(kTop) + "\\Remote";
    const std::string import = "REGEDIT4\n[HKCU\\Software\\Quorvanta\\Vistrelo\\Remote]\n\"port\"=dword:50\n";
    const WhileRunningCase cases[] = {
        {{"set", remote, "port", "REG_DWORD", "9100"}, "", true},
        {{"set", "hkcu\\SOFTWARE\\quorvanta\\vistrelo", "x", "REG_SZ", "1"}, "", true},
        {{"delete", remote, "port"}, "", true},
        {{"delete", remote}, "", true},
        {{"delete", "Software\\Quorvanta"}, "", true},  // takes the program's tree with it
        {{"import", "-"}, import, true},
        {{"import", "-"}, "REGEDIT4\n[-HKCU\\Software]\n", true},
        // Beside the program's tree: nothing of it is written back.
        {{"set", "Software\\Quorvanta\\Vistrelo2", "x", "REG_SZ", "1"}, "", false},
        {{"set", "Software\\Quorvanta", "x", "REG_SZ", "1"}, "", false},
        {{"delete", "Software\\Quorvanta", "x"}, "", false},
        {{"import", "-"}, "REGEDIT4\n[HKCU\\Software\\Other]\n\"a\"=\"b\"\n", false},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) shown += "[" + arg + "] ";
        const std::string before = Dump("Software");
        const Result result = RunTool(c.args, c.input);
        if (c.refused) {
            EXPECT_EQ(result.code, 3) << shown << result.err;
            EXPECT_NE(result.err.find("Vistrelo is running for this user"), std::string::npos) << shown << result.err;
            EXPECT_NE(result.err.find("--force"), std::string::npos) << shown << result.err;
            EXPECT_EQ(Dump("Software"), before) << shown;
        } else {
            EXPECT_EQ(result.code, 0) << shown << result.err;
            EXPECT_EQ(result.err, "") << shown;
        }
    }
    EXPECT_EQ(RunTool({"query", remote, "port"}).code, 0);  // reading is no change
    EXPECT_EQ(RunTool({"export", kTop}).code, 0);

    // Forced: written, with the warning that it lasts until the program ends.
    const Result forced = RunTool({"set", "--force", remote, "port", "REG_DWORD", "9100"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_NE(forced.err.find("will overwrite this change"), std::string::npos) << forced.err;
    EXPECT_NE(RunTool({"query", remote, "port"}).out.find("0x238c"), std::string::npos);
    const Result forcedImport = RunTool({"import", "-f", "-"}, import);
    EXPECT_EQ(forcedImport.code, 0) << forcedImport.err;
    EXPECT_NE(forcedImport.err.find("will overwrite this change"), std::string::npos) << forcedImport.err;
    EXPECT_EQ(RunTool({"delete", "--force", remote}).code, 0);
    EXPECT_EQ(Dump(remote), "<missing>");

    // Once it has ended, the same change goes through without a word.
    running.reset();
    const Result after = RunTool({"set", remote, "port", "REG_DWORD", "9200"});
    EXPECT_EQ(after.code, 0) << after.err;
    EXPECT_EQ(after.err, "");
}

// The arguments are kept as a vector so that a case can have none at all. The message is matched
// as a part of the text, which leaves the rest of the wording free.
struct BadArgs {
    std::vector<std::string> args;
    const char* message;  // a part of what stderr says
};

TEST(VistreloReg, BadInputGetsAMessageAndExitTwo) {
    MakeTree();
    // Taken from the Software key rather than kTop, because the refused "set" cases name
    // Software\T, which lies outside kTop.
    const std::string before = Dump("Software");
    const BadArgs cases[] = {
        {{}, "usage"},
        {{"frobnicate"}, "unknown command"},
        {{"query"}, "missing arguments"},
        {{"query", "a", "b", "c"}, "too many arguments"},
        {{"set", "Software\\T", "v", "REG_SZ"}, "missing arguments"},
        {{"set", "Software\\T", "v", "REG_TEXT", "x"}, "unknown type"},
        {{"set", "Software\\T", "v", "REG_NONE", "x"}, "unknown type"},
        {{"set", "Software\\T", "v", "REG_DWORD", "4294967296"}, "32-bit number"},
        {{"set", "Software\\T", "v", "REG_DWORD", "-2147483649"}, "32-bit number"},
        {{"set", "Software\\T", "v", "REG_DWORD", "12ab"}, "32-bit number"},
        {{"set", "Software\\T", "v", "REG_DWORD", ""}, "32-bit number"},
        {{"set", "Software\\T", "v", "REG_QWORD", "0x10000000000000000"}, "64-bit number"},
        {{"set", "Software\\T", "v", "REG_BINARY", "123"}, "hex bytes"},
        {{"set", "Software\\T", "v", "REG_BINARY", "zz"}, "hex bytes"},
        {{"set", "HKEY_LOCAL_MACHINE\\Software", "v", "REG_SZ", "x"}, "only HKEY_CURRENT_USER"},
        {{"query", "Software\\Missing"}, "not found"},
        {{"query", kTop, "missing"}, "not found"},
        {{"delete", "Software\\Missing"}, "not found"},
        {{"delete", "Software\\Missing", "v"}, "not found"},
        {{"delete", std::string(kTop) + "\\Remote", "missing"}, "not found"},
        {{"delete", "HKCU"}, "cannot be deleted"},
        {{"export", "Software\\Missing"}, "not found"},
        {{"import", "/nonexistent/file.reg"}, "cannot read"},
        {{"import", "-"}, "line 1"},
    };
    for (const auto& c : cases) {
        const Result result = RunTool(c.args);
        std::string shown;
        // Brackets around each argument keep an empty one visible as [] in a failure message.
        for (const auto& arg : c.args) shown += "[" + arg + "] ";
        EXPECT_EQ(result.code, 2) << shown << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << shown << "stderr: " << result.err;
        // Standard output has to stay empty on failure, so that redirected output does not pick up
        // error text.
        EXPECT_TRUE(result.out.empty()) << shown << result.out;
    }
    EXPECT_EQ(Dump("Software"), before);
}

// Asking for help is a success on standard output, whereas running the tool with no arguments
// prints its usage to standard error and exits with 2.
TEST(VistreloReg, HelpGoesToStandardOutput) {
    const Result result = RunTool({"--help"});
    EXPECT_EQ(result.code, 0);
    EXPECT_NE(result.out.find("export KEY"), std::string::npos);
}

TEST(VistreloReg, DamagedHiveIsAFailureWithExitOne) {
    // Overwrites the entire hive with 4096 equal bytes. The test itself makes no registry calls,
    // so the child is the one that meets the damage.
    WriteFile(ConfigFolder() + "/registry.db", std::string(4096, '\x7f'));
    const Result result = RunTool({"query", "Software"});
    // Code 1 stands for a hive that fails, as with the read-only one. A key that is merely absent
    // would give 2, so the two must not be confused.
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("damaged"), std::string::npos) << result.err;
}

TEST(VistreloReg, DefaultsWritesEveryGroupAndKeepsWhatIsStored) {
    HKEY remote = Create("Software\\Quorvanta\\Vistrelo\\Remote");
    Set(remote, "port", REG_DWORD, std::string("\x39\x30\x00\x00", 4));  // 12345
    RegCloseKey(remote);

    const Result result = RunTool({"defaults"});
    ASSERT_EQ(result.code, 0) << result.err;

    // One row for each group checked by value. The text is searched for in the query's output, so
    // the type column is not pinned. The port row shows that an existing value survives while its
    // neighbour "server" is filled in.
    const struct {
        const char* key;
        const char* value;
        const char* shown;
    } expected[] = {
        {"Software\\Quorvanta\\Vistrelo\\Remote", "port", "0x3039"},  // kept, not reset to 9000
        {"Software\\Quorvanta\\Vistrelo\\Remote", "server", "0x1"},
        {"Software\\Quorvanta\\Vistrelo\\Snap", "Prefix", "pics"},
        {"Software\\Quorvanta\\Vistrelo\\Camera", "devname", "null"},
        {"Software\\Quorvanta\\Vistrelo\\Splitter", "cx", "0x140"},
        {"Software\\Quorvanta\\Vistrelo\\Zoom", "zoom_method", "0xffffffff"},
    };
    for (const auto& row : expected) {
        const Result query = RunTool({"query", row.key, row.value});
        EXPECT_EQ(query.code, 0) << row.key << " " << row.value << ": " << query.err;
        EXPECT_NE(query.out.find(row.shown), std::string::npos) << row.value << " shows as:\n" << query.out;
    }
    // This group is checked by opening its key alone, so the test asks for no particular value in
    // it.
    HKEY videoSource = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Quorvanta\\Vistrelo\\VideoSource", KEY_READ, &videoSource),
              ERROR_SUCCESS);
    RegCloseKey(videoSource);
}

TEST(VistreloReg, DefaultsOnAReadOnlyHiveFailsWithTheReasonAndWritesNothing) {
    MakeTree();
    // MakeTree has no Splitter key, which the defaults would add below kTop, so even a partly
    // finished run changes this dump.
    const std::string before = Dump(kTop);
    ASSERT_EQ(chmod((ConfigFolder() + "/registry.db").c_str(), 0444), 0);
    const Result result = RunTool({"defaults"});
    EXPECT_EQ(result.code, 1);
    // The message has to name the command as well as the cause, which is checked separately on the
    // next line.
    EXPECT_NE(result.err.find("vistrelo-reg: defaults: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("access denied"), std::string::npos) << result.err;
    ASSERT_EQ(chmod((ConfigFolder() + "/registry.db").c_str(), 0600), 0);
    EXPECT_EQ(Dump(kTop), before);
}

namespace {

// The AutoFolder and SingleImage that `defaults` run from `tool` writes.
void DefaultsFolders(const std::string& tool, std::string& autoFolder, std::string& singleImage) {
    // The command keeps what is already stored, so without this a second run would report the
    // folders written by the first. The result is not checked because the tree need not exist yet.
    RegDeleteTree(HKEY_CURRENT_USER, kTop);
    const Result result = test::ChildProcess::Run(tool, {"defaults"});
    ASSERT_EQ(result.code, 0) << result.err;
    HKEY snap = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, (std::string(kTop) + "\\Snap").c_str(), KEY_READ, &snap),
              ERROR_SUCCESS);
    // Pairs each value name with the caller's string to fill, so both are read by the same code.
    for (auto [name, out] : {std::pair{"AutoFolder", &autoFolder}, std::pair{"SingleImage", &singleImage}}) {
        char text[1024] = {};
        // One byte less than the zero-filled buffer is offered, so the text ends in a zero even if
        // the stored data has no terminator.
        DWORD size = sizeof text - 1;
        EXPECT_EQ(RegQueryValueEx(snap, name, nullptr, reinterpret_cast<std::uint8_t*>(text), &size), ERROR_SUCCESS);
        *out = text;
    }
    RegCloseKey(snap);
}

// Makes a real copy, so that the tool finds itself in the new folder and not, through a link, in
// the build tree.
void CopyExecutable(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_all);
}

}  // namespace

// The snapshot folders that `defaults` writes are the program's own defaults:
// in the user's pictures folder, wherever the tool runs from.
TEST(VistreloReg, DefaultsGiveThePicturesFolderWhereverTheToolRuns) {
    test::PicturesHome home("$HOME/Bilder");
    const std::string pictures = home.str() + "/Bilder/Vistrelo";
    std::string autoFolder, singleImage;
    DefaultsFolders(VISTRELO_REG_PATH, autoFolder, singleImage);
    EXPECT_EQ(autoFolder, pictures);
    EXPECT_EQ(singleImage, pictures + "/mypic.jpg");

    test::TempDir alone("vistrelo-alone");
    CopyExecutable(VISTRELO_REG_PATH, alone.str() + "/vistrelo-reg");
    DefaultsFolders(alone.str() + "/vistrelo-reg", autoFolder, singleImage);
    EXPECT_EQ(autoFolder, pictures);
    EXPECT_FALSE(std::filesystem::exists(pictures));  // made by the first snapshot, not here
}
