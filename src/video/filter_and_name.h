#pragma once
#include <string>

#include "platform/media/IBaseFilter.h"

inline constexpr std::size_t kMaxGraphFilterName = 255;

// A filter (not owned) and the name it gets in the graph, at most 255 characters.
struct filter_and_name {
    platform::IBaseFilter* filter;
    std::string name;

    filter_and_name(platform::IBaseFilter* f, const std::string& n) : filter(f), name(n.substr(0, kMaxGraphFilterName)) {}
};
