#pragma once
// The root of every media interface: identity lookup and reference counting.
// An object starts with no reference; whoever keeps a pointer holds one and
// gives it back with Release. The last Release destroys the object.
#include <cstdint>

#include "platform/media/Guid.h"
#include "platform/media/HResult.h"
#include "platform/media/MediaGuids.h"

namespace platform {

using ULONG = std::uint32_t;

class IUnknown {
public:
    static constexpr GUID iid = IID_IUnknown;
    // On success *object holds one new reference; on failure it is null.
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

}  // namespace platform
