#pragma once
#include <vector>

#include "platform/media/IUnknown.h"

namespace platform {

inline constexpr GUID IID_ISpecifyPropertyPages = MakeGuid("b196b28b-bab4-101a-b69c-00aa00341d07");

// An object that has settings pages: it names the page classes, and
// OleCreatePropertyFrame makes and shows them.
class ISpecifyPropertyPages : public IUnknown {
public:
    static constexpr GUID iid = IID_ISpecifyPropertyPages;
    // Replaces *pages with the page classes, possibly none.
    virtual HRESULT GetPages(std::vector<CLSID>* pages) = 0;
};

}  // namespace platform
