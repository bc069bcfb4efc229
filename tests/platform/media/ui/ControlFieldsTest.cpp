// Check boxes and push buttons in the property frame, driven against a V4L2 camera's page on the fake kernel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>

#include "platform/capture/v4l2/CV4l2Camera.h"
#include "platform/capture/v4l2/CV4l2ControlsPage.h"
#include "platform/media/OleCreatePropertyFrame.h"
#include "platform/media/ui/CPropertyFrame.h"
#include "platform/testing/CFakeV4l2System.h"

using namespace platform;
using namespace platform::capture::v4l2;
using namespace platform::testing;

// The presenter plays the user: it ticks the box, clicks the button, reads the device while the
// frame is still open and then cancels. The values it reads can therefore only come from writes
// made at the moment of use, not from an OK.
TEST(PropertyFrameControls, ACheckBoxAndAButtonWriteToTheCameraWhenUsed) {
    int argc = 1;
    // QApplication keeps references to argc and argv, so they are declared before it and outlive
    // it.
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app(argc, argv);
    auto system = std::make_shared<CFakeV4l2System>();
    FakeV4l2Device device;
    device.node = "/dev/video0";
    FakeFrameSize size;
    size.width = 64;
    size.height = 48;
    size.intervals = {{1, 30}};
    device.formats = {{V4L2_PIX_FMT_YUYV, "YUYV", {size}}};
    FakeControl flip;
    flip.id = V4L2_CID_VFLIP;
    flip.type = V4L2_CTRL_TYPE_BOOLEAN;
    flip.name = "Vertical Flip";
    flip.maximum = 1;
    // Pan reset appears on the camera controls page and the flip on the picture controls page,
    // which is why the widgets are looked up on pages 1 and 0.
    FakeControl reset;
    reset.id = V4L2_CID_PAN_RESET;
    reset.type = V4L2_CTRL_TYPE_BUTTON;
    reset.name = "Pan, Reset";
    device.controls = {flip, reset};
    system->Add(device);
    int error = 0;
    ComPtr<CV4l2Camera> camera(new CV4l2Camera(CV4l2Device::Open(system, "/dev/video0", &error)));

    const CLSID pages[] = {CLSID_V4l2PictureControlsPage, CLSID_V4l2CameraControlsPage};
    IUnknown* object = static_cast<IBaseFilter*>(camera.get());
    // -1 remains if the presenter does not run or returns early, so the checks at the end fail in
    // that case as well.
    int seenFlip = -1, seenPresses = -1;
    SetPropertyFramePresenter([&](const PropertyFrameRequest& request) {
        ui::CPropertyFrame frame(request, nullptr);
        QCheckBox* check = frame.CheckControl(0, 0);
        QPushButton* button = frame.ButtonControl(1, 0);
        EXPECT_TRUE(check && button);
        // The fatal ASSERT macros need a function returning void, so the lambda leaves by hand.
        if (!check || !button) return E_FAIL;
        EXPECT_EQ(button->text().toStdString(), "Pan, Reset");
        check->setChecked(true);
        button->click();
        seenFlip = system->ControlValue("/dev/video0", V4L2_CID_VFLIP);
        seenPresses = system->ButtonPresses("/dev/video0", V4L2_CID_PAN_RESET);
        frame.reject();
        return S_OK;
    });
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 30, 30, nullptr, 1, &object, 2, pages, 0), S_OK);
    // The presenter outlasts the call and refers to local variables, so it is removed before they
    // go out of scope.
    SetPropertyFramePresenter({});
    EXPECT_EQ(seenFlip, 1) << "the device changed while the frame was open";
    EXPECT_EQ(seenPresses, 1);
}
