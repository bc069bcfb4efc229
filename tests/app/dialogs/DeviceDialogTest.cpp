// The device dialog on simulated devices: its modes, preselection and no-device state.
#include "app/CLoadVideoDevice.h"

#include <QComboBox>
#include <cerrno>
#include <algorithm>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/dialogs/DialogFixture.h"
#include "platform/capture/hotplug/DeviceChanges.h"
#include "platform/capture/v4l2/CV4l2DeviceProvider.h"
#include "platform/testing/CFakeDeviceWatch.h"
#include "platform/testing/CFakeV4l2System.h"
#include "video/dshow.h"
#include "video/ui/CCameraTest.h"
#include "video/ui/CPreviewSurface.h"

using namespace platform;

namespace {

const std::string kWebcam = test::SimDevice("USB Cam", "sim:usb", "webcam");
const std::string kCamcorder = test::SimDevice("DV Cam", "sim:dv", "dv_camcorder");
const std::string kCamcorder2 = test::SimDevice("DV Cam 2", "sim:dv2", "dv_camcorder");
// Its kind is webcam, yet camera mode is expected to leave it out, so the kind alone does not
// decide what is listed.
const std::string kSecondVirtual = test::SimDevice("Vistrelo Loopback", "sim:loop", "webcam");

// What the dialog shows once its list is collected.
struct Shown {
    std::string title, prompt;
    std::vector<std::string> items;
    // -1 is also what QComboBox gives when no row is current.
    int selected = -1;
    bool listEnabled = false, okShown = false, okEnabled = false, testShown = false, testEnabled = false;
};

class DeviceDialog : public test::DialogFixture {
protected:
    std::vector<MessageBoxRequest> boxes;
    // Every box the dialog shows is kept in `boxes` and answered with OK.
    void RecordBoxes() {
        SetMessageBoxPresenter([this](const MessageBoxRequest& box) {
            boxes.push_back(box);
            return IDOK;
        });
    }
    static Shown Read(CLoadVideoDevice& dialog) {
        Shown s;
        s.title = dialog.windowTitle().toStdString();
        s.prompt = dialog.GetDlgItemText(IDC_DEVICE_PROMPT);
        auto* list = dialog.Item<QComboBox>(IDC_DEVICE_LIST);
        for (int i = 0; i < list->count(); ++i) s.items.push_back(list->itemText(i).toStdString());
        s.selected = list->currentIndex();
        s.listEnabled = list->isEnabled();
        s.okShown = !dialog.GetDlgItem(IDOK)->isHidden();
        s.okEnabled = dialog.GetDlgItem(IDOK)->isEnabled();
        s.testShown = !dialog.GetDlgItem(IDC_TEST_CAMERA)->isHidden();
        s.testEnabled = dialog.GetDlgItem(IDC_TEST_CAMERA)->isEnabled();
        return s;
    }
    // Opens the dialog and waits until its collector is done.
    static bool Collect(CLoadVideoDevice& dialog) {
        if (!dialog.Create()) return false;
        dialog.show();
        return QTest::qWaitFor([&] { return dialog.Collected(); }, test::kDialogWaitMs);
    }
};

// A V4L2 webcam of the fake kernel, found again by its stable link wherever it is plugged in.
platform::testing::FakeV4l2Device FakeCamera(const std::string& node, const std::string& card) {
    platform::testing::FakeV4l2Device camera;
    camera.node = node;
    camera.card = card;
    std::string link = card;
    std::replace(link.begin(), link.end(), ' ', '_');
    camera.links = {"/dev/v4l/by-id/usb-" + link + "-video-index0"};
    platform::testing::FakeFrameSize size;
    size.width = 320;
    size.height = 240;
    size.intervals = {{1, 30}};
    camera.formats.push_back({V4L2_PIX_FMT_YUYV, "YUYV", {size}});
    return camera;
}

}  // namespace

// Calls neither Create nor the event loop, so it sees the state the constructor leaves, before any
// collected device can arrive.
TEST_F(DeviceDialog, OpensCollectingWithItsControlsDisabled) {
    Install({test::VirtualCamera(), kWebcam});
    CLoadVideoDevice dialog(nullptr, CLoadVideoDevice::kCameraMode);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Collecting device information...");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_DEVICE_PROMPT), "Collecting device information...");
    for (int id : {IDC_DEVICE_LIST, IDC_TEST_CAMERA, static_cast<int>(IDOK)})
        EXPECT_FALSE(dialog.GetDlgItem(id)->isEnabled()) << id;
    EXPECT_TRUE(dialog.GetDlgItem(IDCANCEL)->isEnabled());
    // Until a device is chosen, index and type are both -1, which keeps them apart from row 0.
    EXPECT_EQ(dialog.ChosenIndex(), -1);
    EXPECT_EQ(dialog.ChosenType(), -1);
    EXPECT_TRUE(dialog.ChosenName().empty());
}

// Rows are numbered after the virtual camera is left out. In the second case the camcorder is
// installed third but becomes row 1, and it is preselected over the webcam in row 0. With two
// camcorders the first one wins.
TEST_F(DeviceDialog, CameraModeListsTheRealCamerasAndPrefersAnOpticalZoomCamcorder) {
    struct Case {
        const char* what;
        std::vector<std::string> devices;
        std::vector<std::string> items;
        int selected;
    };
    const Case cases[] = {
        {"one camera", {test::VirtualCamera(), kWebcam}, {"USB Cam"}, 0},
        {"a camera and a DV camcorder", {kWebcam, test::VirtualCamera(), kCamcorder}, {"USB Cam", "DV Cam"}, 1},
        {"two camcorders: the first", {kCamcorder, kCamcorder2, test::VirtualCamera()}, {"DV Cam", "DV Cam 2"}, 0},
        {"a second device named after the program", {test::VirtualCamera(), kSecondVirtual, kWebcam}, {"USB Cam"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Install(c.devices);
        CLoadVideoDevice dialog(nullptr, CLoadVideoDevice::kCameraMode);
        ASSERT_TRUE(Collect(dialog));
        const Shown s = Read(dialog);
        EXPECT_EQ(s.title, "Load Video Device");
        EXPECT_EQ(s.prompt, "Select Camera");
        EXPECT_EQ(s.items, c.items);
        EXPECT_EQ(s.selected, c.selected);
        EXPECT_TRUE(s.listEnabled && s.okShown && s.okEnabled && s.testShown && s.testEnabled);
        // Cancel holds the focus even though OK is enabled and a camera is preselected.
        EXPECT_EQ(dialog.focusWidget(), dialog.GetDlgItem(IDCANCEL));
        // Install adds a provider and removes none, and the fixture cleans up only after the whole
        // test. Without this the next case would also list this case's devices.
        for (auto& p : DeviceProviders::All()) DeviceProviders::Remove(p);
    }
}

// Both modes see two camcorders in some test but choose differently: camera mode takes the first,
// row 0, and this mode the last, row 1. The webcam and the virtual camera between them must not
// shift the rows.
TEST_F(DeviceDialog, ZoomDeviceModeListsOnlyCamcordersAndPicksTheLastOne) {
    Install({kCamcorder, kWebcam, test::VirtualCamera(), kCamcorder2});
    CLoadVideoDevice dialog(nullptr, CLoadVideoDevice::kZoomDeviceMode);
    ASSERT_TRUE(Collect(dialog));
    const Shown s = Read(dialog);
    EXPECT_EQ(s.title, "Load FireWire Optical Zoom Device");
    EXPECT_EQ(s.prompt, "Select FireWire Optical Zoom Device");
    EXPECT_EQ(s.items, (std::vector<std::string>{"DV Cam", "DV Cam 2"}));
    EXPECT_EQ(s.selected, 1);
    EXPECT_TRUE(s.okShown && s.okEnabled);
    EXPECT_FALSE(s.testShown) << "no test button in zoom-device mode";
}

// The message takes the place of a device as the single, selected row of an enabled list. A
// selected row therefore does not prove that there is a device, which is why OK and the test
// button must be hidden. The third case has a webcam, but zoom-device mode does not count it.
TEST_F(DeviceDialog, WithoutADeviceToChooseOnlyCancelRemains) {
    struct Case {
        const char* what;
        std::vector<std::string> devices;
        int mode;
        const char* item;
        const char* title;
    };
    const Case cases[] = {
        {"only the virtual camera", {test::VirtualCamera()}, CLoadVideoDevice::kCameraMode, "No video device found!",
         "Load Video Device"},
        {"nothing at all", {}, CLoadVideoDevice::kCameraMode, "No video device found!", "Load Video Device"},
        {"a webcam but no camcorder", {test::VirtualCamera(), kWebcam}, CLoadVideoDevice::kZoomDeviceMode,
         "No FireWire Optical Zoom Device Found!", "Load FireWire Optical Zoom Device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Install(c.devices);
        CLoadVideoDevice dialog(nullptr, c.mode);
        ASSERT_TRUE(Collect(dialog));
        const Shown s = Read(dialog);
        EXPECT_EQ(s.items, std::vector<std::string>{c.item});
        EXPECT_EQ(s.selected, 0);
        EXPECT_EQ(s.title, c.title);
        EXPECT_TRUE(s.listEnabled);
        EXPECT_FALSE(s.okShown);
        EXPECT_FALSE(s.testShown);
        // Collect has shown the dialog, so isVisible can be used here.
        EXPECT_TRUE(dialog.GetDlgItem(IDCANCEL)->isVisible());
        for (auto& p : DeviceProviders::All()) DeviceProviders::Remove(p);
    }
}

TEST_F(DeviceDialog, OkGivesTheSelectedDevicesRecordAndCancelNone) {
    Install({kWebcam, test::VirtualCamera(), kCamcorder});
    for (const int button : {static_cast<int>(IDOK), static_cast<int>(IDCANCEL)}) {
        CLoadVideoDevice dialog(nullptr, CLoadVideoDevice::kCameraMode);
        // DoModal blocks until the dialog ends, so the clicks are queued first and run inside its
        // event loop.
        QTimer::singleShot(0, &dialog, [&] {
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Collected(); }, test::kDialogWaitMs));
            // Camera mode preselects the camcorder in row 1. Moving to row 0 proves that OK
            // returns the user's choice and not the preselection.
            dialog.Item<QComboBox>(IDC_DEVICE_LIST)->setCurrentIndex(0);
            QTest::mouseClick(dialog.Item<QPushButton>(button), Qt::LeftButton);
        });
        EXPECT_EQ(dialog.DoModal(), button);
        if (button == IDOK) {
            EXPECT_EQ(dialog.ChosenName(), "USB Cam");
            EXPECT_EQ(dialog.ChosenPath(), "sim:usb");
            EXPECT_EQ(dialog.ChosenIndex(), 0);
            EXPECT_EQ(dialog.ChosenType(), DEVTYPE_PATH);
        } else {
            // Row 0 was selected before Cancel too, so this shows that a selection alone records
            // nothing.
            EXPECT_TRUE(dialog.ChosenName().empty());
            EXPECT_EQ(dialog.ChosenIndex(), -1);
        }
    }
}

TEST_F(DeviceDialog, TestThisCameraShowsTheLivePreviewModally) {
    Install({test::VirtualCamera(), kWebcam});
    CLoadVideoDevice dialog(nullptr, CLoadVideoDevice::kCameraMode);
    ASSERT_TRUE(Collect(dialog));
    std::string caption;
    bool sawFrames = false;
    // The click on the test button returns only when the preview closes, so the code that inspects
    // and closes the preview must be queued before it.
    QTimer::singleShot(0, &dialog, [&] {
        CCameraTest* test = nullptr;
        // The assignment inside the condition is intended: it polls until the active modal window
        // is a CCameraTest and keeps the pointer for the steps below.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (test = dynamic_cast<CCameraTest*>(QApplication::activeModalWidget())); },
                                    test::kDialogWaitMs));
        caption = test->windowTitle().toStdString();
        // A picture that is not null means that at least one frame has travelled through the graph
        // to the surface.
        sawFrames = QTest::qWaitFor([&] { return !test->PreviewSurface()->Picture().isNull(); }, test::kDialogWaitMs);
        QTest::mouseClick(test->Item<QPushButton>(IDOK), Qt::LeftButton);
    });
    QTest::mouseClick(dialog.Item<QPushButton>(IDC_TEST_CAMERA), Qt::LeftButton);
    // If the queued code gave up early, caption is still empty and sawFrames still false, so both
    // checks fail.
    EXPECT_EQ(caption, "Vistrelo : USB Cam");
    EXPECT_TRUE(sawFrames);
    EXPECT_TRUE(dialog.isVisible()) << "the device dialog stays open";
}

TEST_F(DeviceDialog, ACameraThatCannotBeBuiltIsReportedWithItsName) {
    // A format no converter takes, so the preview graph cannot be built.
    Install({test::VirtualCamera(), test::SimDevice("Odd Cam", "sim:odd", "webcam", "{12345678-0000-0010-8000-00AA00389B71}")});
    RecordBoxes();
    CLoadVideoDevice dialog(nullptr, CLoadVideoDevice::kCameraMode);
    ASSERT_TRUE(Collect(dialog));
    QTest::mouseClick(dialog.Item<QPushButton>(IDC_TEST_CAMERA), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot initialize this camera!");
    EXPECT_EQ(boxes[0].caption, "Odd Cam");
    EXPECT_EQ(boxes[0].owner, dialog.GetSafeHwnd());
    EXPECT_EQ(boxes[0].style, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(DeviceDialog, ACameraThatCannotBeOpenedIsReportedWithTheSystemsReason) {
    Install({test::VirtualCamera()});
    auto kernel = std::make_shared<platform::testing::CFakeV4l2System>();
    kernel->Add(FakeCamera("/dev/video0", "Desk Cam"));
    DeviceProviders::Add(std::make_shared<capture::v4l2::CV4l2DeviceProvider>(kernel));
    RecordBoxes();
    CLoadVideoDevice dialog(nullptr, CLoadVideoDevice::kCameraMode);
    ASSERT_TRUE(Collect(dialog));

    // Another program holds it, or the user may not read it.
    for (const int error : {EBUSY, EACCES}) {
        kernel->FailOpens("/dev/video0", error);
        QTest::mouseClick(dialog.Item<QPushButton>(IDC_TEST_CAMERA), Qt::LeftButton);
        ASSERT_EQ(boxes.size(), 1u) << error;
        EXPECT_EQ(boxes[0].text, "Cannot initialize this camera!\n/dev/video0: " + std::string(std::strerror(error)));
        EXPECT_EQ(boxes[0].caption, "Desk Cam");
        EXPECT_EQ(boxes[0].style, MB_OK | MB_ICONEXCLAMATION);
        boxes.clear();
    }
}

TEST_F(DeviceDialog, ACameraUnpluggedOrPluggedInWhileOpenChangesTheList) {
    Install({test::VirtualCamera()});
    auto kernel = std::make_shared<platform::testing::CFakeV4l2System>();
    kernel->Add(FakeCamera("/dev/video0", "Desk Cam"));
    kernel->Add(FakeCamera("/dev/video2", "Other Cam"));
    kernel->Add(FakeCamera("/dev/video6", "Third Cam"));
    DeviceProviders::Add(std::make_shared<capture::v4l2::CV4l2DeviceProvider>(kernel));
    auto watch = std::make_shared<platform::testing::CFakeDeviceWatch>();
    capture::SetDeviceWatch(watch);
    {
        CLoadVideoDevice dialog(nullptr, CLoadVideoDevice::kCameraMode);
        ASSERT_TRUE(Collect(dialog));
        ASSERT_EQ(Read(dialog).items, (std::vector<std::string>{"Desk Cam", "Other Cam", "Third Cam"}));
        dialog.Item<QComboBox>(IDC_DEVICE_LIST)->setCurrentIndex(2);
        const auto shows = [&](std::vector<std::string> items) {
            return QTest::qWaitFor([&] { return dialog.Collected() && Read(dialog).items == items; },
                                   test::kDialogWaitMs);
        };

        // Another camera goes: the highlighted one stays highlighted.
        kernel->Unplug("/dev/video0");
        ASSERT_TRUE(watch->Report(capture::DeviceChange::Kind::Removed, "/dev/video0"));
        ASSERT_TRUE(shows({"Other Cam", "Third Cam"}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return Read(dialog).selected == 1; }, test::kDialogWaitMs));

        // The last ones go, one report hard on the other: only Cancel remains.
        kernel->Unplug("/dev/video2");
        kernel->Unplug("/dev/video6");
        ASSERT_TRUE(watch->Report(capture::DeviceChange::Kind::Removed, "/dev/video2"));
        ASSERT_TRUE(watch->Report(capture::DeviceChange::Kind::Removed, "/dev/video6"));
        ASSERT_TRUE(shows({"No video device found!"}));
        EXPECT_FALSE(Read(dialog).okShown);

        // Plugged in again under another node: it can be chosen again.
        kernel->Add(FakeCamera("/dev/video4", "Desk Cam"));
        ASSERT_TRUE(watch->Report(capture::DeviceChange::Kind::Added, "/dev/video4"));
        ASSERT_TRUE(shows({"Desk Cam"}));
        const Shown s = Read(dialog);
        EXPECT_TRUE(s.okShown && s.okEnabled && s.testShown && s.testEnabled && s.listEnabled);
        QTest::mouseClick(dialog.Item<QPushButton>(IDOK), Qt::LeftButton);
        EXPECT_EQ(dialog.ChosenPath(), "/dev/v4l/by-id/usb-Desk_Cam-video-index0");
    }
    EXPECT_FALSE(watch->Running()) << "the closed dialog no longer listens";
    capture::SetDeviceWatch(nullptr);
}
