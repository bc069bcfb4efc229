/*
 * Holds a settings page's fields between connecting to an object and writing the edits back.
 * SetObjects lets the derived page's OnConnect take an object and fill m_fields, SetFieldValue
 * checks edits and stores them there, and Apply hands them to OnApply only if a value really
 * changed.
 */
#include "platform/media/CBasePropertyPage.h"

namespace platform {

HRESULT CBasePropertyPage::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IID_IPropertyPage || iid == IID_IUnknown) return GetInterface(static_cast<IPropertyPage*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBasePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    if (count && !objects) return E_POINTER;
    if (m_connected) OnDisconnect();
    m_connected = false;
    m_dirty = false;
    m_fields.clear();
    // A count of 0 is a plain disconnect and succeeds.
    if (count == 0) return S_OK;
    // Objects are offered in order until the page takes one; null entries are skipped.
    for (ULONG i = 0; i < count && !m_connected; ++i)
        if (objects[i]) m_connected = OnConnect(objects[i]);
    return m_connected ? S_OK : E_NOINTERFACE;
}

HRESULT CBasePropertyPage::GetTitle(std::string* title) {
    if (!title) return E_POINTER;
    *title = m_title;
    return S_OK;
}

HRESULT CBasePropertyPage::GetFields(std::vector<PropertyPageField>* fields) {
    if (!fields) return E_POINTER;
    *fields = m_fields;
    return S_OK;
}

HRESULT CBasePropertyPage::SetFieldValue(int index, std::int32_t value) {
    if (index < 0 || index >= static_cast<int>(m_fields.size())) return E_INVALIDARG;
    PropertyPageField& field = m_fields[static_cast<std::size_t>(index)];
    // A Choice value is an index, so with 3 choices 0 to 2 pass and 3 is refused. For other kinds
    // both limits are included.
    const bool valid = field.kind == PropertyPageField::Kind::Choice
                           ? value >= 0 && value < static_cast<std::int32_t>(field.choices.size())
                           : value >= field.minimum && value <= field.maximum;
    if (!valid) return E_INVALIDARG;
    if (field.value != value) m_dirty = true;
    field.value = value;
    return S_OK;
}

HRESULT CBasePropertyPage::Apply() {
    if (!m_connected) return E_UNEXPECTED;
    if (!m_dirty) return S_OK;
    m_dirty = false;
    return OnApply();
}

}  // namespace platform
