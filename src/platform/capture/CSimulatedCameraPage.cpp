/*
 * Puts one camera setting, brightness, on a property page. OnConnect reads the current value
 * through ISimulatedCameraControl and adds it as the page's single range field, and OnApply writes
 * the edited field back through the same interface.
 */
#include "platform/capture/CSimulatedCameraPage.h"

#include <mutex>

#include "platform/media/CoCreateInstance.h"

namespace platform::capture {

void CSimulatedCameraPage::Register() {
    static std::once_flag once;
    std::call_once(once, [] {
        SetClassFactory(CLSID_SimulatedCameraPage,
                        [] { return static_cast<IPropertyPage*>(new CSimulatedCameraPage()); });
    });
}

bool CSimulatedCameraPage::OnConnect(IUnknown* object) {
    ComPtr<ISimulatedCameraControl> control = QueryAs<ISimulatedCameraControl>(object);
    std::int32_t brightness = 0;
    if (!control || FAILED(control->GetBrightness(&brightness))) return false;
    PropertyPageField field;
    field.kind = PropertyPageField::Kind::Range;
    field.label = kBrightnessFieldLabel;
    field.minimum = kMinSimulatedBrightness;
    field.maximum = kMaxSimulatedBrightness;
    field.value = brightness;
    m_fields.push_back(field);
    // Kept only once the read has succeeded, since OnApply uses both this pointer and the first
    // field without a test.
    m_control = std::move(control);
    return true;
}

HRESULT CSimulatedCameraPage::OnApply() { return m_control->SetBrightness(m_fields.front().value); }

}  // namespace platform::capture
