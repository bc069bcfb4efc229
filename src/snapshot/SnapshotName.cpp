/*
 * Turns the text of an index field into the path of one snapshot and the index text for the next.
 * The text is parsed and clamped to int, then formatted twice: as it stands for the path, and
 * raised by one for the field. No state is kept and the disk is not touched.
 */
#include "snapshot/SnapshotName.h"

#include <climits>
#include <cstdio>

namespace snapshot {
namespace {

// The width is a minimum and counts the sign: 7 gives 00007, -7 gives -0007 and 123456 stays
// whole.
constexpr const char* kIndexFormat = "%05lld";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

int ParseIndexNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a magnitude that stops growing once past the int range.
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The last magnitude let through is 2147483648, so the result cannot pass 21474836489 and
        // fits long long; further digits are consumed without effect.
        if (magnitude <= static_cast<long long>(INT_MAX) + 1) {
            magnitude = magnitude * 10 + (text[i] - '0');
        }
    }
    const long long value = negative ? -magnitude : magnitude;
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

std::string FormatIndexNumber(long long number) {
    char text[32];
    std::snprintf(text, sizeof text, kIndexFormat, number);
    return text;
}

SnapshotName MakeSnapshotName(std::string_view folder, std::string_view prefix,
                              std::string_view indexText) {
    const int number = ParseIndexNumber(indexText);
    SnapshotName name;
    name.path.reserve(folder.size() + prefix.size() + 16);
    name.path.append(folder);
    name.path.push_back(kSnapshotFolderSeparator);
    name.path.append(prefix);
    name.path.append(FormatIndexNumber(number));
    name.path.append(kSnapshotExtension);
    // Counted wider than int, so the index after INT_MAX does not wrap negative.
    name.nextIndex = FormatIndexNumber(static_cast<long long>(number) + 1);
    return name;
}

}  // namespace snapshot
