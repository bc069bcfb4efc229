#pragma once
#include <string>
#include <vector>

#include "platform/media/CUnknown.h"
#include "platform/media/ComPtr.h"
#include "platform/media/IPropertyPage.h"

namespace platform {

// What every settings page shares: its title, its fields and the edits made
// since the last Apply. A page class says which object it works with
// (OnConnect, which also reads the current values into the fields) and how
// the edits are written (OnApply).
// Thread rule: the user-interface thread. Lock rule: none.
class CBasePropertyPage : public CUnknown, public IPropertyPage {
public:
    explicit CBasePropertyPage(std::string title) : CUnknown("property page"), m_title(std::move(title)) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT GetTitle(std::string* title) override;
    HRESULT GetFields(std::vector<PropertyPageField>* fields) override;
    HRESULT SetFieldValue(int index, std::int32_t value) override;
    HRESULT IsPageDirty() override { return m_dirty ? S_OK : S_FALSE; }
    HRESULT Apply() override;

protected:
    // Takes the object if the page works with it and fills m_fields; false to refuse it.
    virtual bool OnConnect(IUnknown* object) = 0;
    virtual void OnDisconnect() = 0;
    virtual HRESULT OnApply() = 0;

    std::vector<PropertyPageField> m_fields;

private:
    const std::string m_title;
    bool m_connected = false;
    bool m_dirty = false;
};

}  // namespace platform
