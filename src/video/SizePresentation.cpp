/*
 * Turns a camera's size set into the lists a dialog can show, with an entry preselected where one
 * fits. PresentSizes chooses between one combined list and a width list; with the latter,
 * HeightsForWidth supplies the heights for the width picked. Both work on the values passed in and
 * keep no state.
 */
#include "video/SizePresentation.h"

#include <cstdio>

std::string SizeLabel(const FrameSize& size) {
    char text[48];
    std::snprintf(text, sizeof text, "%d x %d", size.width, size.height);
    return text;
}

std::string NumberLabel(int value) {
    char text[24];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

SizePresentation PresentSizes(const std::vector<FrameSize>& sizes, const std::optional<FrameSize>& current) {
    SizePresentation shown;
    // 29 sizes still give one list, 30 give separate ones.
    shown.separate = sizes.size() >= kSeparateSizeListsFrom;
    if (!shown.separate) {
        shown.sizes = sizes;
        for (std::size_t i = 0; i < sizes.size(); ++i)
            if (current && sizes[i] == *current) {
                shown.selected = static_cast<int>(i);
                break;
            }
        return shown;
    }
    // The set is ordered by width, so equal widths stand together.
    for (const FrameSize& size : sizes)
        if (shown.widths.empty() || shown.widths.back() != size.width) shown.widths.push_back(size.width);
    for (std::size_t i = 0; i < shown.widths.size(); ++i)
        if (current && shown.widths[i] == current->width) {
            shown.selected = static_cast<int>(i);
            break;
        }
    return shown;
}

HeightChoice HeightsForWidth(int width, const std::vector<FrameSize>& sizes, const std::vector<FrameSize>& native,
                             const std::optional<FrameSize>& current) {
    HeightChoice choice;
    for (const FrameSize& size : sizes) {
        if (size.width != width) continue;
        const int height = size.height;
        choice.heights.push_back(height);
        // Once a height is preselected, the loop goes on just to collect the remaining heights.
        if (choice.selected >= 0) continue;
        // A native 1280 x 720 at width 640 gives 720 * 640 / 1280 = 360, so height 360 matches.
        // The division drops fractions, and a native width of zero is skipped to avoid dividing by
        // it.
        bool match = current && current->width == width && current->height == height;
        for (const FrameSize& n : native)
            match = match || (n.width != 0 && height == n.height * width / n.width);
        if (match) choice.selected = static_cast<int>(choice.heights.size()) - 1;
    }
    return choice;
}
