// The main window in-process under the offscreen platform: its tray menu as
// the state makes it, the busy guard, and the hint window across load and
// release, on a simulated camera and the installed virtual camera.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <fstream>

#include "app/CMyMainWindow.h"
#include "app/CWaitMsg.h"
#include "app/MainWindowIds.h"
#include "app/mainwindow/MainWindowWorld.h"
#include "store/SettingsStore.h"
#include "dashboard/CZoomPanel.h"
#include "platform/message/MessageBox.h"
#include "platform/ui/CMenu.h"
#include "platform/vcam/VcamInstall.h"
#include "platform/vcam/filter/CVcamDeviceProvider.h"
#include "remote/SharedImage.h"
#include "support/QtTestApp.h"
#include "support/QtWait.h"
#include "support/RegistryProbe.h"
#include "support/RingReaders.h"
#include "support/TempDir.h"
#include "video/VirtualDriver.h"

using namespace platform;
using platform::ui::CMenu;

namespace {

constexpr const char* kSimulation = R"({"devices": [
  {"friendly_name": "Desk Cam", "device_path": "sim:desk", "kind": "webcam",
   "capabilities": [{"subtype": "RGB24", "width": 320, "height": 240, "min_frame_interval": 333333}]}]})";

const std::vector<int> kTrayIds = {ID_LOAD_VIDEO_DEVICE, 0, ID_VIDEO_DEVICE_SETTINGS, ID_SHOW_DASHBOARD, 0,
                                   ID_REMOTE_SETTINGS,   0, ID_SELECT_MOUNT,          0, ID_PTZ_OPTIONS,
                                   ID_AUTO_FRAMING,      ID_RECALL_PRESET_MENU, 32851, 32852, 32853, 32854,
                                   32855, 32856, 32857, 32858, 32859, ID_STORE_PRESET_MENU, 32861, 32862, 32863,
                                   32864, 32865, 32866, 32867, 32868, 32869, ID_SHORTCUTS, 0, ID_HELP, ID_ABOUT, ID_CLOSE};

class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {}
    void SetUp() override {
        const std::string file = m_dir.str() + "/simulation.json";
        std::ofstream(file) << kSimulation;
        setenv("VISTRELO_SIMULATION", file.c_str(), 1);
        test::PrepareMainWindowWorld(&m_boxes);
    }
    void TearDown() override {
        CMenu::SetPopupPresenter({});
        SetMessageBoxPresenter({});
    }
    // A remembered camera that is not plugged in: the window starts without one and opens no dialog.
    void RememberMissingCamera() {
        CameraSettings stored{};
        std::strcpy(stored.devname, "Gone Cam");
        std::strcpy(stored.devpath, "sim:gone");
        SaveCameraSettings(stored);
    }

    test::QtTestApp qt;
    test::TempDir m_dir{"main-window"};
    std::vector<std::string> m_boxes;
};

}  // namespace

TEST_F(MainWindow, TrayMenuWithoutCameraOffersOnlyLoadHelpAboutAndClose) {
    RememberMissingCamera();
    CMyMainWindow window;
    ASSERT_TRUE(window.Create());
    auto menu = window.BuildTrayMenu();
    EXPECT_EQ(menu->ItemIds(), kTrayIds);
    EXPECT_EQ(menu->ItemText(ID_LOAD_VIDEO_DEVICE), "Load Video Device");
    for (const int id : {ID_VIDEO_DEVICE_SETTINGS, ID_SHOW_DASHBOARD, ID_REMOTE_SETTINGS, ID_SELECT_MOUNT, ID_PTZ_OPTIONS,
                         ID_RECALL_PRESET_MENU, ID_STORE_PRESET_MENU})
        EXPECT_TRUE(menu->IsGrayed(id)) << id;
    for (const int id : {ID_LOAD_VIDEO_DEVICE, ID_HELP, ID_ABOUT, ID_CLOSE, ID_AUTO_FRAMING, ID_SHORTCUTS})
        EXPECT_FALSE(menu->IsGrayed(id)) << id;
    EXPECT_EQ(menu->ItemText(ID_AUTO_FRAMING), "Auto Framing");
    EXPECT_EQ(menu->ItemText(ID_SHORTCUTS), "Keyboard Shortcuts ...");
    EXPECT_FALSE(menu->IsChecked(ID_AUTO_FRAMING));
    EXPECT_TRUE(m_boxes.empty());
    window.Destroy();
}

TEST_F(MainWindow, KeyboardShortcutsWithoutADisplaySaySo) {
    RememberMissingCamera();
    CMyMainWindow window;
    ASSERT_TRUE(window.Create());
    window.SendMessage(WM_COMMAND, ID_SHORTCUTS);
    EXPECT_EQ(m_boxes, (std::vector<std::string>{std::string("Vistrelo: ") + kNoShortcutsText}));
    EXPECT_FALSE(window.IsBusy());
    window.Destroy();
}

TEST_F(MainWindow, TrayMenuWithCameraNamesItAndEnablesItsCommands) {
    MainWindowOptions options;
    options.cameraChoice = "Desk Cam";
    CMyMainWindow window(options);
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(test::PumpUntil([&] { return window.HasGraph(); })) << (m_boxes.empty() ? "" : m_boxes[0]);
    auto menu = window.BuildTrayMenu();
    EXPECT_EQ(menu->ItemText(ID_LOAD_VIDEO_DEVICE), "Release Video Device : Desk Cam ");
    EXPECT_FALSE(menu->IsGrayed(ID_VIDEO_DEVICE_SETTINGS));
    EXPECT_FALSE(menu->IsGrayed(ID_SHOW_DASHBOARD));
    EXPECT_TRUE(menu->IsChecked(ID_SHOW_DASHBOARD));  // the Dashboard shows after a load
    EXPECT_FALSE(menu->IsGrayed(ID_PTZ_OPTIONS));
    EXPECT_TRUE(menu->IsGrayed(ID_REMOTE_SETTINGS));  // the server is off
    EXPECT_TRUE(menu->IsGrayed(ID_SELECT_MOUNT));     // no mount service here
    window.Dashboard()->hide();
    EXPECT_FALSE(window.BuildTrayMenu()->IsChecked(ID_SHOW_DASHBOARD));
    window.Destroy();
}

TEST_F(MainWindow, TrayPresetsStoreTheCamerasWindowAndOfferOnlyStoredOnesForRecall) {
    MainWindowOptions options;
    options.cameraChoice = "Desk Cam";
    CMyMainWindow window(options);
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(test::PumpUntil([&] { return window.HasGraph(); })) << (m_boxes.empty() ? "" : m_boxes[0]);
    auto menu = window.BuildTrayMenu();
    EXPECT_FALSE(menu->IsGrayed(ID_STORE_PRESET_MENU));
    EXPECT_EQ(menu->ItemText(ID_STORE_PRESET_1 + 2), "Preset 3\tCtrl+3");
    EXPECT_TRUE(menu->IsGrayed(ID_RECALL_PRESET_1 + 2)) << "nothing stored yet";
    window.PanTiltZoom().SetDigitalZoom(2.0f);
    window.SendMessage(WM_COMMAND, ID_STORE_PRESET_1 + 2, 0);
    menu = window.BuildTrayMenu();
    EXPECT_FALSE(menu->IsGrayed(ID_RECALL_PRESET_1 + 2));
    window.PanTiltZoom().SetPresetMoveMs(0);
    window.PanTiltZoom().SetDigitalZoom(1.0f);
    window.SendMessage(WM_COMMAND, ID_RECALL_PRESET_1 + 2, 0);
    ASSERT_TRUE(test::PumpUntil([&] {
        float zoom = 0;
        window.PanTiltZoom().GetDigitalZoom(zoom);
        return zoom > 1.99f;
    })) << "the recall reaches the picture on the next frame";
    window.Destroy();
}

TEST_F(MainWindow, AutoFramingTogglesFromTheTrayMenuAndIsRememberedForTheNextStart) {
    RememberMissingCamera();
    {
        CMyMainWindow window;
        ASSERT_TRUE(window.Create());
        window.SendMessage(WM_COMMAND, ID_AUTO_FRAMING, 0);
        EXPECT_TRUE(window.BuildTrayMenu()->IsChecked(ID_AUTO_FRAMING));
        EXPECT_TRUE(m_boxes.empty()) << m_boxes[0];
        std::int32_t stored = 0;
        LoadAutoFraming(stored);
        EXPECT_EQ(stored, 1);
        window.Destroy();
    }
    {
        CMyMainWindow window;
        ASSERT_TRUE(window.Create());
        EXPECT_TRUE(window.BuildTrayMenu()->IsChecked(ID_AUTO_FRAMING)) << "on again after a restart";
        window.SendMessage(WM_COMMAND, ID_AUTO_FRAMING_OFF, 0);
        EXPECT_FALSE(window.BuildTrayMenu()->IsChecked(ID_AUTO_FRAMING));
        std::int32_t stored = 1;
        LoadAutoFraming(stored);
        EXPECT_EQ(stored, 0);
        window.Destroy();
    }
}

TEST_F(MainWindow, RightClickOnTheTrayIconDoesNothingWhileADialogIsOpen) {
    RememberMissingCamera();
    CMyMainWindow window;
    ASSERT_TRUE(window.Create());
    int menusShown = 0;
    CMenu::SetPopupPresenter([&](CMenu&, QPoint) {
        ++menusShown;
        return 0;
    });
    PostMessage(window.GetSafeHwnd(), WM_TRAY_NOTIFY, 1, kTrayRightButtonDown);
    ASSERT_TRUE(test::PumpUntil([&] { return menusShown == 1; }));

    // Inside the About box's modal run the window is busy.
    bool sawBusy = false;
    QTimer::singleShot(0, [&] {
        sawBusy = window.IsBusy();
        PostMessage(window.GetSafeHwnd(), WM_TRAY_NOTIFY, 1, kTrayRightButtonDown);
        PostMessage(window.GetSafeHwnd(), WM_COMMAND, ID_ABOUT, 0);  // a second dialog does not open
        QTimer::singleShot(200, [] {
            if (QWidget* about = QApplication::activeModalWidget()) about->close();
        });
    });
    window.SendMessage(WM_COMMAND, ID_ABOUT, 0);
    EXPECT_TRUE(sawBusy);
    EXPECT_FALSE(window.IsBusy());
    EXPECT_EQ(menusShown, 1);
    // WM_SHOW_TRAY_MENU shows it whatever the state.
    PostMessage(window.GetSafeHwnd(), WM_SHOW_TRAY_MENU, 0, 0);
    EXPECT_TRUE(test::PumpUntil([&] { return menusShown == 2; }));
    window.Destroy();
}

// A left click is "Show Dashboard": it shows and hides the Dashboard, but
// not while a modal dialog of this window is open.
TEST_F(MainWindow, LeftClickOnTheTrayIconTogglesTheDashboardOnlyWhenNotBusy) {
    RememberMissingCamera();
    CMyMainWindow window;
    ASSERT_TRUE(window.Create());
    CZoomPanel* dashboard = window.Dashboard();
    ASSERT_NE(dashboard, nullptr);
    const bool before = dashboard->isVisible();
    PostMessage(window.GetSafeHwnd(), WM_TRAY_NOTIFY, 1, kTrayLeftButtonDown);
    ASSERT_TRUE(test::PumpUntil([&] { return dashboard->isVisible() != before; }));
    PostMessage(window.GetSafeHwnd(), WM_TRAY_NOTIFY, 1, kTrayLeftButtonDown);
    ASSERT_TRUE(test::PumpUntil([&] { return dashboard->isVisible() == before; }));

    // Inside the About box's modal run: the click, then a tray menu (shown
    // whatever the state) that closes the box once the click was handled.
    bool sawBusy = false;
    CMenu::SetPopupPresenter([&](CMenu&, QPoint) {
        if (QWidget* about = QApplication::activeModalWidget()) about->close();
        return 0;
    });
    QTimer::singleShot(0, [&] {
        sawBusy = window.IsBusy();
        PostMessage(window.GetSafeHwnd(), WM_TRAY_NOTIFY, 1, kTrayLeftButtonDown);
        PostMessage(window.GetSafeHwnd(), WM_SHOW_TRAY_MENU, 0, 0);
    });
    window.SendMessage(WM_COMMAND, ID_ABOUT, 0);
    EXPECT_TRUE(sawBusy);
    EXPECT_EQ(dashboard->isVisible(), before);
    window.Destroy();
}

TEST_F(MainWindow, ClosedHintStaysAwayUntilTheNextReleaseOrLoad) {
    MainWindowOptions options;
    options.cameraChoice = "Desk Cam";
    CMyMainWindow window(options);
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(test::PumpUntil([&] { return window.HasGraph(); }));
    CWaitMsg* hint = window.HintWindow();
    ASSERT_NE(hint, nullptr);
    // Nobody reads the virtual camera: the hint shows.
    EXPECT_TRUE(test::PumpUntil([&] { return hint->isVisible(); }));
    hint->close();  // the close box
    EXPECT_TRUE(hint->Dismissed());
    EXPECT_FALSE(hint->isVisible());

    window.SendMessage(WM_COMMAND, ID_LOAD_VIDEO_DEVICE, 0);  // release
    EXPECT_FALSE(window.HasGraph());
    EXPECT_FALSE(hint->Dismissed());
    EXPECT_FALSE(hint->isVisible());
    EXPECT_EQ(window.Camera().name, "null");
    window.Destroy();
}

TEST_F(MainWindow, TheTrayTipNamesHowManyApplicationsWatch) {
    MainWindowOptions options;
    options.cameraChoice = "Desk Cam";
    CMyMainWindow window(options);
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(test::PumpUntil([&] { return window.HasGraph(); }));
    EXPECT_EQ(window.TrayTip(), "Vistrelo");
    test::RingReaders readers(3);
    ASSERT_EQ(readers.Attached(), 3);
    // The monitor asks every 2 seconds.
    EXPECT_TRUE(test::PumpUntil([&] { return window.TrayTip() == "Vistrelo: 3 applications watching"; }));
    readers.KeepOnly(1);
    EXPECT_TRUE(test::PumpUntil([&] { return window.TrayTip() == "Vistrelo: 1 application watching"; }));
    window.SendMessage(WM_COMMAND, ID_LOAD_VIDEO_DEVICE, 0);  // release
    EXPECT_EQ(window.TrayTip(), "Vistrelo");
    window.Destroy();
}

// The camera's frame interval reaches the web server's image share when the
// graph starts: 15 frames a second share an encoding for 66 ms.
TEST_F(MainWindow, TheCamerasFrameIntervalReachesTheWebImage) {
    const std::string file = m_dir.str() + "/slow.json";
    std::ofstream(file) << R"({"devices": [
      {"friendly_name": "Slow Cam", "device_path": "sim:slow", "kind": "webcam",
       "capabilities": [{"subtype": "RGB24", "width": 320, "height": 240, "min_frame_interval": 666666}]}]})";
    setenv("VISTRELO_SIMULATION", file.c_str(), 1);
    remote::ServerImage().SetFrameInterval(remote::kDefaultImageFrameIntervalMs);
    MainWindowOptions options;
    options.cameraChoice = "Slow Cam";
    CMyMainWindow window(options);
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(test::PumpUntil([&] { return window.HasGraph(); })) << (m_boxes.empty() ? "" : m_boxes[0]);
    EXPECT_EQ(remote::ServerImage().FrameInterval(), 66u);
    window.Destroy();
    remote::ServerImage().SetFrameInterval(remote::kDefaultImageFrameIntervalMs);
}
