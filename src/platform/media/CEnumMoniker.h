#pragma once
#include <vector>

#include "platform/media/CUnknown.h"
#include "platform/media/ComPtr.h"
#include "platform/media/IEnumMoniker.h"

namespace platform {

// Walks a fixed list of monikers.
// Thread rule: one thread at a time.
// Lock rule: none.
class CEnumMoniker : public CUnknown, public IEnumMoniker {
public:
    explicit CEnumMoniker(std::vector<ComPtr<IMoniker>> monikers)
        : CUnknown("CEnumMoniker"), m_monikers(std::move(monikers)) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;
    HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override;
    HRESULT Reset() override;

private:
    std::vector<ComPtr<IMoniker>> m_monikers;
    std::size_t m_next = 0;
};

}  // namespace platform
