#pragma once
// The automatic snapshot file name: folder, "/", prefix, the index number
// zero-padded to at least five digits, ".jpg"; and the index that follows.
//
// Thread rule: any thread (a pure function). Lock rule: none.
#include <string>
#include <string_view>

namespace snapshot {

constexpr const char* kSnapshotExtension = ".jpg";
constexpr char kSnapshotFolderSeparator = '/';

struct SnapshotName {
    std::string path;       // the file to write, joined as given (a folder ending in "/" doubles it)
    std::string nextIndex;  // what the Index field holds afterwards
};

// indexText is read as a decimal number: leading blanks, an optional sign, the
// digits; no number reads as 0, and one beyond the int range reads as the
// nearest int limit.
SnapshotName MakeSnapshotName(std::string_view folder, std::string_view prefix,
                              std::string_view indexText);

// The number that indexText holds, by the rule above.
int ParseIndexNumber(std::string_view indexText);

// "%05d" of the number.
std::string FormatIndexNumber(long long number);

}  // namespace snapshot
