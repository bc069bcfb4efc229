// The settings pages of the simulated camera and of capture pins, and the
// property frame that shows them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QSlider>

#include "platform/capture/CSimulatedCamera.h"
#include "platform/capture/CSimulatedCameraPage.h"
#include "platform/media/CStreamFormatPage.h"
#include "platform/media/IPropertyPage.h"
#include "platform/media/OleCreatePropertyFrame.h"
#include "platform/media/ui/CPropertyFrame.h"
#include "support/SimulatedWebcam.h"

using namespace platform;
using namespace platform::capture;

namespace {

// The second capability is a copy of the first, so only subtype and size differ and both run at 30
// frames per second. Equal minimum and maximum fix each size. The order matters: the tests expect
// index 0 to be YUY2 at 640 x 480 and index 1 to be RGB24 at 320 x 240.
SimulatedDevice TwoFormats() {
    SimulatedDevice device = test::SimulatedWebcam("Sim Cam", "sim:cam", MEDIASUBTYPE_YUY2, 640, 480, kUnitsPerSecond / 30);
    SimulatedCapability small = device.capabilities.front();
    small.subtype = MEDIASUBTYPE_RGB24;
    small.minWidth = small.maxWidth = 320;
    small.minHeight = small.maxHeight = 240;
    device.capabilities.push_back(small);
    return device;
}

// Opens the frame for the object's own pages with `presenter` in place.
HRESULT OpenPages(IUnknown* object, PropertyFramePresenter presenter) {
    // The page list comes from the object itself, so a test also covers what the object offers.
    std::vector<CLSID> pages;
    EXPECT_EQ(QueryAs<ISpecifyPropertyPages>(object)->GetPages(&pages), S_OK);
    SetPropertyFramePresenter(std::move(presenter));
    const HRESULT hr = OleCreatePropertyFrame(nullptr, 30, 30, nullptr, 1, &object, static_cast<ULONG>(pages.size()),
                                              pages.data(), 0);
    // The presenter runs inside the call above, so it can be removed here; left in place, it would
    // answer frames opened by later tests.
    SetPropertyFramePresenter({});
    return hr;
}

// Each test gets a new camera with its own device state, so a format or brightness set in one test
// does not reach the next.
class PropertyPages : public ::testing::Test {
protected:
    ComPtr<CSimulatedCamera> camera{new CSimulatedCamera(TwoFormats(), std::make_shared<SimulatedDeviceState>())};
    // The pointer is borrowed: no reference is added, and it must not be used after the camera is
    // gone.
    IUnknown* Pin() { return static_cast<IAMStreamConfig*>(&camera->CapturePin()); }
};

}  // namespace

// The presenter reads the only field, tries an index past the end, then picks the second format
// and applies it. The camera is asked for its format afterwards, which shows that the choice went
// beyond the page.
TEST_F(PropertyPages, TheStreamFormatPageListsTheFormatsAndSetsTheChosenOne) {
    const HRESULT hr = OpenPages(Pin(), [](const PropertyFrameRequest& request) {
        EXPECT_EQ(request.x, 30);
        EXPECT_EQ(request.pages.size(), 1u);
        std::vector<PropertyPageField> fields;
        request.pages[0]->GetFields(&fields);
        EXPECT_EQ(fields.size(), 1u);
        EXPECT_EQ(fields[0].choices, (std::vector<std::string>{"YUY2 640 x 480, 30 fps", "RGB24 320 x 240, 30 fps"}));
        EXPECT_EQ(fields[0].value, 0) << "the current format";
        // Two choices make 0 and 1 the valid indexes. The refused 2 must also leave the page
        // clean, so that is checked before the valid change marks it dirty.
        EXPECT_EQ(request.pages[0]->SetFieldValue(0, 2), E_INVALIDARG);
        EXPECT_EQ(request.pages[0]->IsPageDirty(), S_FALSE);
        EXPECT_EQ(request.pages[0]->SetFieldValue(0, 1), S_OK);
        EXPECT_EQ(request.pages[0]->IsPageDirty(), S_OK);
        // The result of Apply becomes the result of the whole frame, which the test checks as hr.
        return request.pages[0]->Apply();
    });
    EXPECT_EQ(hr, S_OK);
    AM_MEDIA_TYPE now;
    ASSERT_EQ(camera->CapturePin().GetFormat(&now), S_OK);
    EXPECT_EQ(now.subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(now.BitmapHeader()->biWidth, 320);
}

// The first round sets the field to 200 without applying it and expects the camera to stay
// neutral; the second applies it and expects 200.
TEST_F(PropertyPages, TheCameraPageSetsTheBrightnessOnlyWhenApplied) {
    for (bool apply : {false, true}) {
        OpenPages(static_cast<IBaseFilter*>(camera.get()), [&](const PropertyFrameRequest& request) {
            std::vector<PropertyPageField> fields;
            request.pages[0]->GetFields(&fields);
            EXPECT_EQ(fields.at(0).label, "Brightness");
            EXPECT_EQ(fields[0].kind, PropertyPageField::Kind::Range);
            EXPECT_EQ(fields[0].value, kNeutralSimulatedBrightness);
            request.pages[0]->SetFieldValue(0, 200);
            return apply ? request.pages[0]->Apply() : S_OK;
        });
        std::int32_t brightness = 0;
        camera->GetBrightness(&brightness);
        EXPECT_EQ(brightness, apply ? 200 : kNeutralSimulatedBrightness);
        // Each round expects the page to open with the neutral value, so the camera is put back.
        camera->SetBrightness(kNeutralSimulatedBrightness);
    }
    // 200 was accepted above and 256 is refused, so the upper limit lies between them.
    EXPECT_EQ(camera->SetBrightness(256), E_INVALIDARG);
}

// Covers two ways to fail: a known page that cannot use the object, and a class id with no page
// behind it. Each has its own error code, and neither may reach the presenter.
TEST_F(PropertyPages, APageThatTakesNoneOfTheObjectsFailsTheFrameBeforeItIsShown) {
    bool shown = false;
    const CLSID formatPage = CLSID_StreamFormatPage;
    IUnknown* object = static_cast<IBaseFilter*>(camera.get());  // a filter, not a pin
    SetPropertyFramePresenter([&](const PropertyFrameRequest&) {
        // The presenter would report success, so the errors below must arise before it is called.
        shown = true;
        return S_OK;
    });
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, nullptr, 1, &object, 1, &formatPage, 0), E_NOINTERFACE);
    const CLSID unknown = MakeGuid("00000000-1111-2222-3333-444444444444");
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, nullptr, 1, &object, 1, &unknown, 0), REGDB_E_CLASSNOTREG);
    SetPropertyFramePresenter({});
    EXPECT_FALSE(shown);
}

// One camera serves both rounds, with the cancelled one first. It must leave the neutral
// brightness and the width of 640; the accepted one then writes 40 and 320.
TEST_F(PropertyPages, TheQtFrameDrawsTheFieldsAndWritesThemOnOkOnly) {
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app(argc, argv);
    // Pages are found by class id, and an unknown id fails the frame, so the registration comes
    // first.
    CSimulatedCameraPage::Register();
    const CLSID pages[] = {CLSID_SimulatedCameraPage, CLSID_StreamFormatPage};
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        // The camera page works with the filter, the format page with the pin: each takes the object it knows.
        IUnknown* objects[] = {static_cast<IBaseFilter*>(camera.get()), Pin()};
        SetPropertyFramePresenter([&](const PropertyFrameRequest& request) {
            ui::CPropertyFrame frame(request, nullptr);
            EXPECT_EQ(frame.windowTitle().toStdString(), "Properties");
            // The first number is the position in the pages array and the second the field on that
            // page, so (0, 0) is the brightness and (1, 0) the format list.
            QSlider* brightness = frame.RangeControl(0, 0);
            QComboBox* format = frame.ChoiceControl(1, 0);
            EXPECT_TRUE(brightness && format);
            if (!brightness || !format) return E_FAIL;
            EXPECT_EQ(format->count(), 2);
            brightness->setValue(40);
            format->setCurrentIndex(1);
            // Both widgets have been changed by now in either round, so only the way the frame is
            // closed decides what reaches the camera.
            if (ok)
                frame.accept();
            else
                frame.reject();
            return S_OK;
        });
        // Cancelling is not an error: both rounds return S_OK.
        EXPECT_EQ(OleCreatePropertyFrame(nullptr, 30, 30, nullptr, 2, objects, 2, pages, 0), S_OK);
        SetPropertyFramePresenter({});
        std::int32_t value = 0;
        camera->GetBrightness(&value);
        AM_MEDIA_TYPE now;
        camera->CapturePin().GetFormat(&now);
        EXPECT_EQ(value, ok ? 40 : kNeutralSimulatedBrightness);
        EXPECT_EQ(now.BitmapHeader()->biWidth, ok ? 320 : 640);
    }
}
