#pragma once
// A settings page of a device or filter, and the interface of an object that
// has such pages. The page describes its settings as data
// (PropertyPageField), so that the page classes stay free of any window
// toolkit; the front end's property frame draws the fields, hands the user's
// changes back with SetFieldValue and calls Apply on OK or Apply.
#include <string>
#include <vector>

#include "platform/media/IUnknown.h"

namespace platform {

inline constexpr GUID IID_IPropertyPage = MakeGuid("b196b28d-bab4-101a-b69c-00aa00341d07");

struct PropertyPageField {
    enum class Kind {
        Choice,  // one of `choices`; value is its index
        Range,   // a number from minimum to maximum, in steps of `step`
        Check,   // off (0) or on (1)
        Button,  // an action: each press sets the value 1
    };
    Kind kind = Kind::Choice;
    std::string label;
    std::vector<std::string> choices;
    std::int32_t minimum = 0, maximum = 0;
    std::int32_t step = 1;
    std::int32_t value = 0;
};

class IPropertyPage : public IUnknown {
public:
    static constexpr GUID iid = IID_IPropertyPage;
    // The objects whose settings the page shows (the page keeps a reference
    // to the first it can work with); count 0 lets them go.
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
    virtual HRESULT GetTitle(std::string* title) = 0;
    // The fields with their current (possibly edited) values.
    virtual HRESULT GetFields(std::vector<PropertyPageField>* fields) = 0;
    // Edits field `index`; E_INVALIDARG for an unknown field or a value out of range.
    virtual HRESULT SetFieldValue(int index, std::int32_t value) = 0;
    // S_OK when there are edits not yet applied, else S_FALSE.
    virtual HRESULT IsPageDirty() = 0;
    // Writes the edits to the object; the page is clean afterwards even when
    // the object refused them (the refusal is the result).
    virtual HRESULT Apply() = 0;
};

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
