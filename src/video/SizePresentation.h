#pragma once
// How the camera's size set is offered: one list of "W x H" while it is
// short, else a width list and, for the chosen width, a height list.
//
// Thread rule: plain functions on values. Lock rule: none.
#include <optional>
#include <string>
#include <vector>

#include "video/StreamFormats.h"

// From this many sizes on, width and height are chosen apart.
inline constexpr std::size_t kSeparateSizeListsFrom = 30;

struct SizePresentation {
    bool separate = false;  // width and height lists
    std::vector<FrameSize> sizes;  // one list: every size
    std::vector<int> widths;       // separate lists: distinct widths, ascending
    int selected = 0;              // in `sizes` or `widths`: the current one, else the first
};

struct HeightChoice {
    std::vector<int> heights;
    int selected = -1;  // none
};

std::string SizeLabel(const FrameSize& size);  // "%d x %d"
std::string NumberLabel(int value);           // "%d"

SizePresentation PresentSizes(const std::vector<FrameSize>& sizes, const std::optional<FrameSize>& current);

// The heights of the size set with this width. Preselected: the first that
// is the current height (at the current width) or keeps a native size's
// shape at this width.
HeightChoice HeightsForWidth(int width, const std::vector<FrameSize>& sizes, const std::vector<FrameSize>& native,
                             const std::optional<FrameSize>& current);
