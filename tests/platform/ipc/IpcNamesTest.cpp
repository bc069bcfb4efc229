/*
 * Checks the rules that turn Windows object and pipe names into POSIX ones. Names are
 * percent-encoded first; one that is still too long is shortened around a '~' mark, and one that
 * cannot fit even then becomes an empty string. Shared object names are held to NAME_MAX, socket
 * paths to the length a Unix socket address can carry. Both depend on XDG_RUNTIME_DIR, which two
 * tests change for the whole process and put back before they end.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <set>

#include "platform/ipc/IpcNames.h"
#include "platform/kernel/Paths.h"

using namespace platform;

namespace {

const std::string kShare = "SwivelrigServiceShare{7D092729-8CA4-44bd-BE27-8CEDF1278522}";
const std::string kPipe = "\\\\.\\pipe\\SwivelrigServicePipe{7D092729-8CA4-44bd-BE27-8CEDF1278522}";

TEST(IpcNames, EncodingKeepsReadableCharactersAndEscapesTheRest) {
    // Each pair is the Windows name and its expected encoding. '%' is itself escaped, so an escape
    // in the output can't be confused with the same text in the input, and '~' is escaped because
    // shortened names use it as their mark.
    const std::pair<std::string, std::string> table[] = {
        {"Global\\Exec" + kShare, "Global%5CExec" + kShare},
        {"a/b", "a%2Fb"},
        {"..", ".."},
        {"%", "%25"},
        {"~", "%7E"},
        {"Vistrelo,100,200", "Vistrelo,100,200"},
        {"Quorvanta Inc.", "Quorvanta%20Inc."},
        {std::string("\xff\x01", 2), "%FF%01"},
    };
    for (const auto& [windows, posix] : table) EXPECT_EQ(EncodeWindowsName(windows), posix) << windows;
}

TEST(IpcNames, ObjectNamesAreUniqueAndWithinNameMax) {
    std::set<std::string> seen;
    // 400 characters is beyond NAME_MAX, so these suffixes force the shortened form. The two long
    // ones differ only by a final 'r' and must still give different names.
    const std::string longTail(400, 'q');
    for (const char* kind : {"Exec", "Done", "Free", "Map"}) {
        for (const std::string& suffix : {std::string(), std::string("_0"), std::string("_3"), std::string("_-1"),
                                         std::string("_2147483647"), "_" + longTail, "_" + longTail + "r"}) {
            const std::string name = PosixObjectName(std::string("Global\\") + kind + kShare + suffix);
            ASSERT_FALSE(name.empty());
            EXPECT_EQ(name[0], '/');
            EXPECT_EQ(name.find('/', 1), std::string::npos) << name;
            // The leading slash is not counted: the limit applies to the part after it.
            EXPECT_LE(name.size() - 1, static_cast<std::size_t>(NAME_MAX)) << name;
            EXPECT_TRUE(seen.insert(name).second) << name;
        }
    }
    // Names that only differ in a byte the encoding escapes stay apart.
    EXPECT_NE(PosixObjectName("Global\\X"), PosixObjectName("Global/X"));
    // The backslash gives "Global%5CX", while the literal text "Global%5CX" has its '%' escaped
    // and gives "Global%255CX".
    EXPECT_NE(PosixObjectName("Global\\X"), PosixObjectName("Global%5CX"));
}

TEST(IpcNames, ObjectNamesDependOnTheUserAndTheRuntimeFolder) {
    const std::string before = PosixObjectName("Global\\Exec" + kShare);
    EXPECT_NE(before.find("quorvanta-" + std::to_string(geteuid()) + "-"), std::string::npos) << before;
    // XDG_RUNTIME_DIR has to be set before the test runs, because a std::string can't be built
    // from the null pointer getenv returns for a missing variable.
    const std::string saved = getenv("XDG_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", (saved + "/other").c_str(), 1);
    const std::string after = PosixObjectName("Global\\Exec" + kShare);
    // Restored before the last check, which needs the first folder again to get the first name.
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    EXPECT_NE(before, after);
    EXPECT_EQ(before, PosixObjectName("Global\\Exec" + kShare));  // the same rule gives the same name
}

TEST(IpcNames, ShortenedNamesKeepHeadAndTailAndNeverMeetUnshortenedOnes) {
    // Letters pass through the encoding unchanged, so this is 104 characters long and has to lose
    // some to fit into 60.
    const std::string encoded = EncodeWindowsName(std::string(100, 'a') + "TAIL");
    const std::string shortened = ShortenName(encoded, 60);
    EXPECT_EQ(shortened.size(), 60u);
    EXPECT_EQ(shortened.substr(0, kShortHead), encoded.substr(0, kShortHead));
    EXPECT_EQ(shortened.back(), 'L');
    // Encoding turns '~' into "%7E", so an unshortened name can't contain the mark and can't equal
    // a shortened one.
    EXPECT_NE(shortened.find('~'), std::string::npos);
    // Same length and same head, but another last letter; the next check changes the first letter
    // instead.
    EXPECT_NE(ShortenName(EncodeWindowsName(std::string(100, 'a') + "TAIM"), 60), shortened);
    EXPECT_NE(ShortenName(EncodeWindowsName("b" + std::string(99, 'a') + "TAIL"), 60), shortened);
    EXPECT_EQ(ShortenName("short", 60), "short");
    EXPECT_EQ(ShortenName(encoded, 10), "");  // below the shortest shortened form
}

TEST(IpcNames, PipePathsFitTheLongestRegistrationAndStayDistinct) {
    const std::string folder = RuntimeFolder();
    std::set<std::string> seen;
    for (const char* registration : {"Vistrelo,1,1", "Vistrelo,1234567,1234567", "Vistrelo,1234567,1234568",
                                           "Vistrelo,4194304,4194304", "Quorvanta Inc.,1234567,1234567"}) {
        const std::string path = PosixSocketPath(kPipe + "_" + registration);
        ASSERT_FALSE(path.empty()) << registration;
        EXPECT_LE(path.size(), MaxSocketPathLength()) << path;
        // rfind with position 0 matches at the start only, so this is a prefix test. The next
        // check allows no further slash, which puts the socket directly in the runtime folder.
        EXPECT_EQ(path.rfind(folder + "/", 0), 0u) << path;
        EXPECT_EQ(path.find('/', folder.size() + 1), std::string::npos) << path;
        EXPECT_TRUE(seen.insert(path).second) << path;
    }
    // A short name keeps its readable form; only "\\.\pipe\" goes.
    EXPECT_EQ(PosixSocketPath("\\\\.\\pipe\\p_A,1,2"), folder + "/p_A,1,2");
}

TEST(IpcNames, PipePathsFitInAVeryLongRuntimeFolderOrAreRefused) {
    const std::string saved = getenv("XDG_RUNTIME_DIR");
    const std::string registration = "Vistrelo,1234567,1234567";
    // A runtime folder of 60 characters ("<deep>/quorvanta") leaves 46 for the leaf.
    ASSERT_LT(saved.size(), 40u);
    // The filler brings this path to 50 characters, and the folder name of 10 characters, slash
    // included, makes 60. With a 13-character start it is 13 + 1 + 36 = 50. The subtraction is
    // unsigned and would wrap for a long start, hence the assertion before it.
    const std::string deep = saved + "/" + std::string(60 - 10 - saved.size() - 1, 'd');
    setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
    const std::string path = PosixSocketPath(kPipe + "_" + registration);
    EXPECT_FALSE(path.empty());
    EXPECT_LE(path.size(), MaxSocketPathLength());
    // The shortened leaf uses up all the room that is left, so the path comes out at exactly the
    // limit.
    EXPECT_EQ(path.size(), MaxSocketPathLength());
    // The last 8 characters are ",1234567": the end of the registration, where the numbers tell
    // clients apart, survives the shortening.
    EXPECT_EQ(path.substr(path.size() - 8), registration.substr(registration.size() - 8)) << path;
    // One that does not.
    setenv("XDG_RUNTIME_DIR", (saved + "/" + std::string(120, 'e')).c_str(), 1);
    // The folder alone is over the limit here, so no leaf could fit and the answer is the empty
    // string.
    EXPECT_EQ(PosixSocketPath(kPipe + "_" + registration), "");
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
