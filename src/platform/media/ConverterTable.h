#pragma once
#include <vector>

#include "platform/media/IBaseFilter.h"

namespace platform {

// The converters that intelligent connection may insert, in the order it tries them.
struct ConverterEntry {
    const char* name;  // the converter's name in the graph
    CLSID clsid;
    IBaseFilter* (*create)();  // a new filter without references
};

const std::vector<ConverterEntry>& ConverterTable();

}  // namespace platform
