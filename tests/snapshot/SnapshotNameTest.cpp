/*
 * Passes a folder, a prefix and an index text to MakeSnapshotName and checks the file path and the
 * next index it returns. A table covers odd index texts, and a second test feeds each returned
 * index into the next call.
 */
#include "snapshot/SnapshotName.h"

#include <gtest/gtest.h>

namespace {

TEST(SnapshotName, FollowsTheNamingRule) {
    struct Case {
        const char* folder;
        const char* prefix;
        const char* index;
        const char* path;
        const char* next;
    };
    // Leading blanks and a sign are accepted, reading stops at the first other character, and no
    // digits means 0. Five is the least width, sign included: -5 gives -0005, and 99999 is
    // followed by 100000. Numbers beyond 32 bits are clamped, yet the index after 2147483647 is
    // 2147483648, so the increment must not wrap.
    const Case cases[] = {
        {"/snaps", "pics", "7", "/snaps/pics00007.jpg", "00008"},
        {"/snaps", "pics", "abc", "/snaps/pics00000.jpg", "00001"},
        {"/snaps", "pics", "99999", "/snaps/pics99999.jpg", "100000"},
        {"/opt/vistrelo", "pics", "0000", "/opt/vistrelo/pics00000.jpg", "00001"},
        {"/snaps/", "pics", "1", "/snaps//pics00001.jpg", "00002"},  // used as formatted
        {"/snaps", "pics", "  42xyz", "/snaps/pics00042.jpg", "00043"},
        {"/snaps", "pics", "\t+12", "/snaps/pics00012.jpg", "00013"},
        {"/snaps", "pics", "-5", "/snaps/pics-0005.jpg", "-0004"},
        {"/snaps", "pics", "", "/snaps/pics00000.jpg", "00001"},
        {"/snaps", "pics", "1 2", "/snaps/pics00001.jpg", "00002"},
        {"/snaps", "pics", "- 3", "/snaps/pics00000.jpg", "00001"},
        {"/snaps", "", "123456", "/snaps/123456.jpg", "123457"},
        {"/snaps", "pics", "99999999999", "/snaps/pics2147483647.jpg", "2147483648"},
        {"/snaps", "pics", "-99999999999", "/snaps/pics-2147483648.jpg", "-2147483647"},
    };
    for (const Case& c : cases) {
        const snapshot::SnapshotName name = snapshot::MakeSnapshotName(c.folder, c.prefix, c.index);
        EXPECT_EQ(name.path, c.path) << "index \"" << c.index << "\"";
        EXPECT_EQ(name.nextIndex, c.next) << "index \"" << c.index << "\"";
    }
}

TEST(SnapshotName, TheNextIndexNamesTheNextFile) {
    std::string index = "0000";
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        const auto name = snapshot::MakeSnapshotName("/snaps", "pics", index);
        paths.push_back(name.path);
        index = name.nextIndex;
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/snaps/pics00000.jpg", "/snaps/pics00001.jpg",
                                               "/snaps/pics00002.jpg"}));
    // The start text has four digits, but returned indexes have five.
    EXPECT_EQ(index, "00003");
}

}  // namespace
