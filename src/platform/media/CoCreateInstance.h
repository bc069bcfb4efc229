#pragma once
#include <functional>

#include "platform/media/IUnknown.h"

namespace platform {

inline constexpr std::uint32_t CLSCTX_INPROC_SERVER = 1;

// Makes a new object of a class. The media layer knows the filter graph, the
// capture graph builder, the video renderer, the system device enumerator
// and the stream format page; REGDB_E_CLASSNOTREG for anything else.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context, const IID& iid, void** object);

// A factory returns a new object without references, or null.
using ClassFactory = std::function<IUnknown*()>;

// Replaces the factory of a class (an empty one restores the built-in);
// returns the one it replaced. For tests that need a class to be missing.
ClassFactory SetClassFactory(const CLSID& clsid, ClassFactory factory);

}  // namespace platform
