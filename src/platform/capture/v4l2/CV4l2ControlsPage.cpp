/*
 * Turns the controls of a V4L2 camera into the fields of a property page and sends edits back to
 * the camera. Connecting reads the control list once, keeps the controls of this page's group and
 * builds a field for each; editing finds the control by the field's index and writes the value
 * straight to the device. The field list and the control list must therefore stay in step: the
 * same position in both means the same control.
 */
#include "platform/capture/v4l2/CV4l2ControlsPage.h"

#include <linux/videodev2.h>

#include <mutex>

#include "platform/media/CoCreateInstance.h"

namespace platform::capture::v4l2 {

CV4l2ControlsPage::CV4l2ControlsPage(Which which)
    : CBasePropertyPage(which == Which::Picture ? kPictureControlsPageTitle : kCameraControlsPageTitle),
      m_which(which) {}

void CV4l2ControlsPage::Register() {
    static std::once_flag once;
    std::call_once(once, [] {
        SetClassFactory(CLSID_V4l2PictureControlsPage,
                        [] { return static_cast<IPropertyPage*>(new CV4l2ControlsPage(Which::Picture)); });
        SetClassFactory(CLSID_V4l2CameraControlsPage,
                        [] { return static_cast<IPropertyPage*>(new CV4l2ControlsPage(Which::Camera)); });
    });
}

// The class sits in the upper bits of the id: brightness, 0x00980900, has the user class
// 0x00980000, while the exposure controls have the camera class and go to the other page.
bool CV4l2ControlsPage::IsPictureControl(std::uint32_t id) { return V4L2_CTRL_ID2CLASS(id) == V4L2_CTRL_CLASS_USER; }

bool CV4l2ControlsPage::OnConnect(IUnknown* object) {
    ComPtr<IV4l2CameraControls> controls = QueryAs<IV4l2CameraControls>(object);
    std::vector<V4l2Control> all;
    if (!controls || FAILED(controls->GetControls(&all))) return false;
    for (V4l2Control& c : all) {
        if (IsPictureControl(c.id) != (m_which == Which::Picture)) continue;
        PropertyPageField field;
        field.label = c.name;
        switch (c.type) {
            case V4L2_CTRL_TYPE_INTEGER:
                field.kind = PropertyPageField::Kind::Range;
                field.minimum = c.minimum;
                field.maximum = c.maximum;
                field.step = c.step;
                field.value = c.value;
                break;
            case V4L2_CTRL_TYPE_BOOLEAN:
                field.kind = PropertyPageField::Kind::Check;
                field.minimum = 0;
                field.maximum = 1;
                field.value = c.value ? 1 : 0;
                break;
            case V4L2_CTRL_TYPE_MENU:
                field.kind = PropertyPageField::Kind::Choice;
                for (std::size_t i = 0; i < c.menu.size(); ++i) {
                    field.choices.push_back(c.menu[i].second);
                    // The field holds a position in the list, not the driver's menu index: with
                    // entries 1 and 3 and a current value of 3, the field's value is 1.
                    if (static_cast<std::int32_t>(c.menu[i].first) == c.value) field.value = static_cast<std::int32_t>(i);
                }
                break;
            case V4L2_CTRL_TYPE_BUTTON:
                field.kind = PropertyPageField::Kind::Button;
                field.minimum = 0;
                field.maximum = 1;
                break;
            // This continues the outer loop, so an unsupported type adds to neither list.
            default: continue;
        }
        m_fields.push_back(std::move(field));
        m_shown.push_back(std::move(c));
    }
    if (m_shown.empty()) return false;
    m_controls = std::move(controls);
    return true;
}

// With m_shown empty, SetFieldValue refuses every index before it reaches the released m_controls.
void CV4l2ControlsPage::OnDisconnect() {
    m_controls.Reset();
    m_shown.clear();
}

HRESULT CV4l2ControlsPage::SetFieldValue(int index, std::int32_t value) {
    if (index < 0 || index >= static_cast<int>(m_shown.size())) return E_INVALIDARG;
    const V4l2Control& c = m_shown[static_cast<std::size_t>(index)];
    if (c.type == V4L2_CTRL_TYPE_INTEGER && c.step > 1) {
        // The device takes only values on its step from the minimum.
        const std::int64_t offset = std::int64_t{value} - c.minimum;
        // Rounds to the nearest step: in a range of 0 to 255 with step 10, 47 becomes 50, while
        // 255 becomes 260 and the next line brings it back to 250.
        value = static_cast<std::int32_t>(c.minimum + (offset + c.step / 2) / c.step * c.step);
        if (value > c.maximum) value -= c.step;
    }
    const HRESULT hr = CBasePropertyPage::SetFieldValue(index, value);
    // A button press goes to the device even when the base class refuses the value.
    if (FAILED(hr) && c.type != V4L2_CTRL_TYPE_BUTTON) return hr;
    std::int32_t deviceValue = value;
    // Turns the position in the list back into the driver's menu index, the reverse of what
    // OnConnect did.
    if (c.type == V4L2_CTRL_TYPE_MENU) deviceValue = static_cast<std::int32_t>(c.menu[static_cast<std::size_t>(value)].first);
    if (c.type == V4L2_CTRL_TYPE_BUTTON) deviceValue = 1;
    return m_controls->SetControl(c.id, deviceValue);
}

}  // namespace platform::capture::v4l2
