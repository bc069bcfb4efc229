#pragma once
#include "platform/media/CUnknown.h"
#include "platform/media/ICreateDevEnum.h"

namespace platform {

// Lists the devices of one category from every registered provider.
// Thread rule: the calling thread; each enumerator is a snapshot.
// Lock rule: none of its own.
class CSystemDeviceEnum : public CUnknown, public ICreateDevEnum {
public:
    CSystemDeviceEnum() : CUnknown("CSystemDeviceEnum") {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;
    HRESULT CreateClassEnumerator(const GUID& category, IEnumMoniker** enumerator, std::uint32_t flags) override;
};

}  // namespace platform
