/*
 * Drives a fake webcam's controls in two ways: through the property pages the camera filter
 * offers, and directly through IV4l2CameraControls. In the page test a presenter callback takes
 * the user's place, so OleCreatePropertyFrame hands it the pages, it sets fields by index, and the
 * results are read back from the fake device. The second test covers a camera with no controls and
 * settings that the device refuses. The cameras are bound but not connected or run, so none of
 * this depends on a streaming graph.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/capture/v4l2/CV4l2ControlsPage.h"
#include "platform/media/IPropertyPage.h"
#include "platform/media/OleCreatePropertyFrame.h"
#include "V4l2Fixture.h"

using namespace test::v4l2;

namespace {

FakeControl Control(std::uint32_t id, std::uint32_t type, const char* name, std::int64_t min, std::int64_t max,
                    std::int64_t step, std::int64_t def) {
    FakeControl c;
    c.id = id;
    c.type = type;
    c.name = name;
    c.minimum = min;
    c.maximum = max;
    c.step = step;
    c.defaultValue = def;
    return c;
}

// The control set gives the page test a range with a negative minimum, a coarse step, a check box,
// a menu with a gap, two controls to be left out and a button.
FakeV4l2Device CameraWithControls() {
    FakeV4l2Device d = Webcam("/dev/video0", V4L2_PIX_FMT_YUYV, 64, 48);
    // The default is the device's menu index 2. With index 1 absent that entry sits at position 1
    // of the choices, so position and index differ and a mix-up of the two shows.
    FakeControl power = Control(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 2, 1, 2);
    power.menu = {{0, "Disabled"}, {2, "60 Hz"}};  // index 1 is a gap
    FakeControl hidden = Control(V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, "Gain", 0, 10, 1, 0);
    hidden.flags = V4L2_CTRL_FLAG_DISABLED;
    FakeControl readOnly = Control(V4L2_CID_HUE, V4L2_CTRL_TYPE_INTEGER, "Hue", 0, 10, 1, 0);
    readOnly.flags = V4L2_CTRL_FLAG_READ_ONLY;
    // The tests address fields by position, so this order matters: brightness, contrast, flip and
    // power line are picture fields 0 to 3, zoom and auto focus are camera fields 0 and 1. A
    // control inserted in between shifts the indexes.
    d.controls = {
        Control(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", -64, 64, 1, 0),
        Control(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 100, 4, 32),
        Control(V4L2_CID_HFLIP, V4L2_CTRL_TYPE_BOOLEAN, "Horizontal Flip", 0, 1, 1, 0),
        power,
        hidden,
        readOnly,
        Control(V4L2_CID_ZOOM_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Zoom, Absolute", 100, 500, 1, 100),
        Control(V4L2_CID_AUTO_FOCUS_START, V4L2_CTRL_TYPE_BUTTON, "Auto Focus, Start", 0, 0, 0, 0),
    };
    return d;
}

struct Shown {
    std::string title;
    std::vector<PropertyPageField> fields;
};

}  // namespace

TEST(V4l2Controls, ThePagesShowTheControlsAndChangeThemAtOnce) {
    StreamRig rig(CameraWithControls());
    ASSERT_TRUE(rig.Bind());
    std::vector<CLSID> pages;
    ASSERT_EQ(QueryAs<ISpecifyPropertyPages>(rig.camera.get())->GetPages(&pages), S_OK);
    // The presenter below takes the picture page from position 0 and the camera page from position
    // 1, so the order is checked as well as the content.
    ASSERT_EQ(pages, (std::vector<CLSID>{CLSID_V4l2PictureControlsPage, CLSID_V4l2CameraControlsPage}));

    std::vector<Shown> shown;
    std::map<std::uint32_t, std::int32_t> duringFrame;  // device values seen before the frame closed
    SetPropertyFramePresenter([&](const PropertyFrameRequest& request) {
        // The fields are copied before anything is set, so the values checked later, such as 32
        // for contrast, are the device's defaults.
        for (const auto& page : request.pages) {
            Shown s;
            page->GetTitle(&s.title);
            page->GetFields(&s.fields);
            shown.push_back(s);
        }
        IPropertyPage* picture = request.pages.at(0).get();
        IPropertyPage* camera = request.pages.at(1).get();
        EXPECT_EQ(picture->SetFieldValue(0, 20), S_OK);    // brightness
        // With steps of 4 from the minimum 0, the neighbours of 43 are 40 and 44, and 44 is
        // closer.
        EXPECT_EQ(picture->SetFieldValue(1, 43), S_OK);    // contrast: the nearest step from 0 is 44
        EXPECT_EQ(picture->SetFieldValue(2, 1), S_OK);     // flip on
        EXPECT_EQ(picture->SetFieldValue(3, 0), S_OK);     // the first menu entry
        // One above the maximum of 64. The refusal must also leave the device alone, which the
        // later check for brightness 20 confirms.
        EXPECT_EQ(picture->SetFieldValue(0, 65), E_INVALIDARG);
        EXPECT_EQ(camera->SetFieldValue(0, 250), S_OK);    // zoom
        EXPECT_EQ(camera->SetFieldValue(1, 1), S_OK);      // press
        // The same value is sent twice on purpose: a button has no state to compare with, so the
        // device must count two presses.
        EXPECT_EQ(camera->SetFieldValue(1, 1), S_OK);      // and again
        for (std::uint32_t id : {V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST, V4L2_CID_HFLIP, V4L2_CID_POWER_LINE_FREQUENCY,
                                 V4L2_CID_ZOOM_ABSOLUTE})
            duringFrame[id] = rig.system->ControlValue(rig.node, id);
        return S_OK;  // closed without OK or Apply
    });
    IUnknown* object = rig.camera.get();
    const HRESULT hr = OleCreatePropertyFrame(nullptr, 30, 30, nullptr, 1, &object, static_cast<ULONG>(pages.size()),
                                              pages.data(), 0);
    // The presenter holds references to this test's locals. It is removed before the assertion on
    // hr, which could leave the test early.
    SetPropertyFramePresenter({});
    ASSERT_EQ(hr, S_OK);

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Video Proc Amp");
    EXPECT_EQ(shown[1].title, "Camera Control");
    const auto& picture = shown[0].fields;
    // Six picture controls are defined; Gain is disabled and Hue is read-only, which leaves four.
    ASSERT_EQ(picture.size(), 4u) << "disabled and read-only controls are left out";
    EXPECT_EQ(picture[0].label, "Brightness");
    EXPECT_EQ(picture[0].kind, PropertyPageField::Kind::Range);
    EXPECT_EQ(picture[0].minimum, -64);
    EXPECT_EQ(picture[0].maximum, 64);
    EXPECT_EQ(picture[1].step, 4);
    EXPECT_EQ(picture[1].value, 32);
    EXPECT_EQ(picture[2].kind, PropertyPageField::Kind::Check);
    EXPECT_EQ(picture[3].kind, PropertyPageField::Kind::Choice);
    EXPECT_EQ(picture[3].choices, (std::vector<std::string>{"Disabled", "60 Hz"}));
    EXPECT_EQ(picture[3].value, 1) << "the device's menu index 2 is the second choice";
    const auto& camera = shown[1].fields;
    ASSERT_EQ(camera.size(), 2u);
    EXPECT_EQ(camera[0].label, "Zoom, Absolute");
    EXPECT_EQ(camera[1].kind, PropertyPageField::Kind::Button);

    EXPECT_EQ(duringFrame[V4L2_CID_BRIGHTNESS], 20);
    EXPECT_EQ(duringFrame[V4L2_CID_CONTRAST], 44);
    EXPECT_EQ(duringFrame[V4L2_CID_HFLIP], 1);
    EXPECT_EQ(duringFrame[V4L2_CID_POWER_LINE_FREQUENCY], 0);
    EXPECT_EQ(duringFrame[V4L2_CID_ZOOM_ABSOLUTE], 250);
    EXPECT_EQ(rig.system->ButtonPresses(rig.node, V4L2_CID_AUTO_FOCUS_START), 2);
}

TEST(V4l2Controls, ACameraWithoutControlsOffersNoPageAndARefusalIsReported) {
    StreamRig plain(Webcam("/dev/video0", V4L2_PIX_FMT_YUYV, 64, 48));
    ASSERT_TRUE(plain.Bind());
    // The vector starts with an entry, so finding it empty shows that GetPages clears old content
    // and still reports S_OK.
    std::vector<CLSID> pages{CLSID_V4l2CameraControlsPage};
    ASSERT_EQ(QueryAs<ISpecifyPropertyPages>(plain.camera.get())->GetPages(&pages), S_OK);
    EXPECT_TRUE(pages.empty());

    StreamRig rig(CameraWithControls());
    ASSERT_TRUE(rig.Bind());
    ComPtr<IV4l2CameraControls> controls = QueryAs<IV4l2CameraControls>(rig.camera.get());
    ASSERT_TRUE(controls);
    EXPECT_EQ(controls->SetControl(V4L2_CID_HUE, 3), E_FAIL) << "read-only";
    // Index 1 lies inside the control's range of 0 to 2, so a range check alone would let it
    // through.
    EXPECT_EQ(controls->SetControl(V4L2_CID_POWER_LINE_FREQUENCY, 1), E_FAIL) << "a menu gap";
    // Unplugging comes last because the rig has no usable device afterwards. The value 1 is valid
    // for brightness, so the failure comes from the missing device.
    rig.system->Unplug(rig.node);
    EXPECT_EQ(controls->SetControl(V4L2_CID_BRIGHTNESS, 1), E_FAIL);
}
