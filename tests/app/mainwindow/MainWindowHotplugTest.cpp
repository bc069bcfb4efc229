// The main window while cameras come and go, on a fake kernel's V4L2 webcams
// and a fake device watch: the lost camera's device is closed and the virtual
// camera shows the "camera lost" picture; the same camera plugged in again
// (under any node) is loaded again by itself, another one of the same name is
// not; a camera missing at the start is loaded when it is plugged in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/CMyMainWindow.h"
#include "app/CVideoDevLostAlert.h"
#include "app/MainWindowIds.h"
#include "app/mainwindow/MainWindowWorld.h"
#include "art/CameraLostPicture.h"
#include "platform/capture/hotplug/DeviceChanges.h"
#include "platform/message/MessageBox.h"
#include "platform/testing/CFakeDeviceWatch.h"
#include "platform/testing/CFakeV4l2System.h"
#include "platform/ui/CMenu.h"
#include "platform/v4l2/IV4l2System.h"
#include "store/SettingsStore.h"
#include "support/QtTestApp.h"
#include "support/QtWait.h"
#include "support/RingReaders.h"
#include "support/TempDir.h"

using namespace platform;
using platform::testing::CFakeDeviceWatch;
using platform::testing::CFakeV4l2System;
using platform::testing::FakeV4l2Device;
using Kind = platform::capture::DeviceChange::Kind;

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr int kFrameWaitMs = 10000;
constexpr const char* kDeskLink = "/dev/v4l/by-id/usb-Desk_Cam_0001-video-index0";

FakeV4l2Device Webcam(const std::string& node, const std::string& link, std::uint32_t fourcc) {
    FakeV4l2Device camera;
    camera.node = node;
    camera.card = "Desk Cam";
    camera.links = {link};
    platform::testing::FakeFrameSize size;
    size.width = kWidth;
    size.height = kHeight;
    size.intervals = {{1, 30}};
    camera.formats.push_back({fourcc, "fake", {size}});
    return camera;
}

// How far two BGR pictures are apart: the mean difference of a byte.
double MeanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
    return sum / static_cast<double>(a.size());
}

// The picture as a reader of the virtual camera gets it: BGR, rows bottom-up.
std::vector<std::uint8_t> AsRead(const QImage& picture) {
    const QImage bgr = picture.convertToFormat(QImage::Format_BGR888).mirrored(false, true);
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < bgr.height(); ++y)
        bytes.insert(bytes.end(), bgr.constScanLine(y), bgr.constScanLine(y) + bgr.width() * 3);
    return bytes;
}

class MainWindowHotplug : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("VISTRELO_SIMULATION");
        v4l2::SetV4l2System(m_kernel);
        capture::SetDeviceWatch(m_watch);
        test::PrepareMainWindowWorld(&m_boxes);
        m_readers = std::make_unique<test::RingReaders>(1);
    }
    void TearDown() override {
        SetMessageBoxPresenter({});
        capture::SetDeviceWatch(nullptr);
    }

    // Plugs a camera in and tells the window, as udev would.
    void PlugIn(const FakeV4l2Device& camera) {
        m_kernel->Add(camera);
        ASSERT_TRUE(m_watch->Report(Kind::Added, camera.node));
    }
    void Unplug(const std::string& node) {
        m_kernel->Unplug(node);
        ASSERT_TRUE(m_watch->Report(Kind::Removed, node));
    }
    // Waits until the window has handled every change reported so far.
    bool Handled(CMyMainWindow& window, std::uint32_t changes) {
        return test::PumpUntil([&] { return window.DeviceChangesHandled() >= changes; });
    }
    // Pushes one frame of `shade` into the streaming node and waits until a reader of the virtual camera has it.
    bool FrameReachesReaders(const std::string& node, std::uint32_t fourcc, std::uint8_t shade) {
        const std::size_t bytes = fourcc == V4L2_PIX_FMT_YUYV ? kWidth * kHeight * 2 : kWidth * kHeight * 3;
        std::vector<std::uint8_t> frame(bytes, shade);
        if (fourcc == V4L2_PIX_FMT_YUYV)
            for (std::size_t i = 1; i < bytes; i += 2) frame[i] = 128;  // grey chroma
        return test::PumpUntil([&] {
            if (m_kernel->QueuedBuffers(node) > 0) m_kernel->PushFrame(node, frame);
            std::vector<std::uint8_t> read;
            int w = 0, h = 0;
            m_sequence = std::max(m_sequence, m_readers->Next(m_sequence, 20, &read, &w, &h));
            return !read.empty() && std::abs(int{read[read.size() / 2]} - int{shade}) <= 8;  // YUY2 reads back as BT.601
        }, kFrameWaitMs);
    }

    test::QtTestApp qt;
    std::shared_ptr<CFakeV4l2System> m_kernel = std::make_shared<CFakeV4l2System>();
    std::shared_ptr<CFakeDeviceWatch> m_watch = std::make_shared<CFakeDeviceWatch>();
    std::unique_ptr<test::RingReaders> m_readers;  // one webcam application, once the virtual camera is installed
    std::uint64_t m_sequence = 0;
    std::vector<std::string> m_boxes;
};

}  // namespace

TEST_F(MainWindowHotplug, ALostCameraIsClosedAtOnceAndReadersSeeTheCameraLostPicture) {
    const struct {
        const char* node;
        std::uint32_t fourcc;
        bool moves;  // a camera that pans, tilts and zooms itself, whose controls the command layer holds open
    } cases[] = {{"/dev/video0", V4L2_PIX_FMT_BGR24, false},
                 {"/dev/video1", V4L2_PIX_FMT_YUYV, false},
                 {"/dev/video3", V4L2_PIX_FMT_BGR24, true}};
    for (const auto& [node, fourcc, moves] : cases) {
        SCOPED_TRACE(node);
        m_sequence = 0;  // each window's feed numbers its frames afresh
        FakeV4l2Device camera = Webcam(node, kDeskLink, fourcc);
        if (moves) camera.controls = platform::testing::FakeMotionControls(capture::MotionForm::Absolute);
        m_kernel->Add(camera);
        MainWindowOptions options;
        options.cameraChoice = "Desk Cam";
        CMyMainWindow window(options);
        ASSERT_TRUE(window.Create());
        ASSERT_TRUE(test::PumpUntil([&] { return window.HasGraph(); })) << (m_boxes.empty() ? "" : m_boxes[0]);
        ASSERT_EQ(m_readers->Attached(), 1);
        ASSERT_TRUE(FrameReachesReaders(node, fourcc, 0x60));
        EXPECT_EQ(window.PanTiltZoom().IsCameraMotionAvailable(), moves);

        Unplug(node);
        ASSERT_TRUE(test::PumpUntil([&] { return window.CameraLost(); }));
        EXPECT_EQ(m_kernel->OpenDescriptors(node), 0u) << "the device is closed at once";
        EXPECT_FALSE(window.PanTiltZoom().IsCameraMotionAvailable());
        EXPECT_TRUE(window.DeviceLostAlert()->isVisible());
        // The states stay as they were: the camera is still the loaded one.
        EXPECT_TRUE(window.HasGraph());
        EXPECT_EQ(window.BuildTrayMenu()->ItemText(ID_LOAD_VIDEO_DEVICE), "Release Video Device : Desk Cam ");

        const std::vector<std::uint8_t> expected = AsRead(art::DrawCameraLostPicture(kWidth, kHeight));
        std::vector<std::uint8_t> read;
        int w = 0, h = 0;
        const bool shown = test::PumpUntil([&] {
            const std::uint64_t next = m_readers->Next(m_sequence, 20, &read, &w, &h);
            m_sequence = std::max(m_sequence, next);
            return next != 0 && MeanDifference(read, expected) < 6;
        }, kFrameWaitMs);
        EXPECT_TRUE(shown) << "the readers get the camera lost picture, not the last frame";
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        // And they keep getting it, frame after frame.
        const std::uint64_t before = m_sequence;
        EXPECT_TRUE(test::PumpUntil([&] { return m_readers->Next(before, 20, &read, &w, &h) > before; }, kFrameWaitMs));

        window.SendMessage(WM_COMMAND, ID_LOAD_VIDEO_DEVICE, 0);  // the user releases the lost camera
        EXPECT_FALSE(window.HasGraph());
        EXPECT_FALSE(window.CameraLost());
        window.Destroy();
    }
}

TEST_F(MainWindowHotplug, TheSameCameraPluggedInUnderAnotherNodeIsLoadedAgainWithItsZoom) {
    m_kernel->Add(Webcam("/dev/video0", kDeskLink, V4L2_PIX_FMT_BGR24));
    MainWindowOptions options;
    options.cameraChoice = "Desk Cam";
    CMyMainWindow window(options);
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(test::PumpUntil([&] { return window.HasGraph(); })) << (m_boxes.empty() ? "" : m_boxes[0]);
    window.PanTiltZoom().SetDigitalZoom(2.0f);
    Unplug("/dev/video0");
    ASSERT_TRUE(test::PumpUntil([&] { return window.CameraLost(); }));

    // Another camera of the same name (another serial number, so another by-id link) is not taken.
    PlugIn(Webcam("/dev/video2", "/dev/v4l/by-id/usb-Desk_Cam_0002-video-index0", V4L2_PIX_FMT_BGR24));
    ASSERT_TRUE(Handled(window, 2));
    EXPECT_TRUE(window.CameraLost());
    EXPECT_EQ(m_kernel->OpenDescriptors("/dev/video2"), 0u);

    // The camera itself, on another port and node.
    PlugIn(Webcam("/dev/video4", kDeskLink, V4L2_PIX_FMT_BGR24));
    ASSERT_TRUE(test::PumpUntil([&] { return !window.CameraLost(); }));
    EXPECT_EQ(window.Camera().path, kDeskLink);
    EXPECT_FALSE(window.DeviceLostAlert()->isVisible()) << "the alert goes with the loss";
    // The live picture again, numbered on from the lost ones: the readers kept their connection.
    EXPECT_TRUE(FrameReachesReaders("/dev/video4", V4L2_PIX_FMT_BGR24, 0x50));
    float zoom = 0;
    window.PanTiltZoom().GetDigitalZoom(zoom);
    EXPECT_FLOAT_EQ(zoom, 2.0f);
    EXPECT_TRUE(m_boxes.empty()) << m_boxes[0];

    // Gone and back once more: every loss is recovered from.
    Unplug("/dev/video4");
    ASSERT_TRUE(test::PumpUntil([&] { return window.CameraLost(); }));
    PlugIn(Webcam("/dev/video6", kDeskLink, V4L2_PIX_FMT_BGR24));
    EXPECT_TRUE(test::PumpUntil([&] { return !window.CameraLost(); }));
    window.Destroy();
    EXPECT_FALSE(m_watch->Running()) << "the destroyed window no longer listens";
}

TEST_F(MainWindowHotplug, ACameraThatMovesItselfIsSteeredThroughItsOwnControlsAgainWhenItIsBack) {
    FakeV4l2Device camera = Webcam("/dev/video0", kDeskLink, V4L2_PIX_FMT_BGR24);
    camera.controls = platform::testing::FakeMotionControls(capture::MotionForm::Absolute);
    m_kernel->Add(camera);
    MainWindowOptions options;
    options.cameraChoice = "Desk Cam";
    CMyMainWindow window(options);
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(test::PumpUntil([&] { return window.HasGraph(); })) << (m_boxes.empty() ? "" : m_boxes[0]);
    ASSERT_TRUE(window.PanTiltZoom().IsCameraZoomActive());
    Unplug("/dev/video0");
    ASSERT_TRUE(test::PumpUntil([&] { return window.CameraLost(); }));

    camera.node = "/dev/video4";
    PlugIn(camera);
    ASSERT_TRUE(test::PumpUntil([&] { return !window.CameraLost(); }));
    EXPECT_TRUE(window.PanTiltZoom().IsCameraZoomActive());
    window.PanTiltZoom().ZoomStart(1);
    window.PanTiltZoom().ZoomStop();
    EXPECT_GT(m_kernel->ControlValue("/dev/video4", V4L2_CID_ZOOM_ABSOLUTE), 100) << "the camera on its new node zooms";
    window.Destroy();
}

TEST_F(MainWindowHotplug, ACameraMissingAtTheStartIsLoadedWhenItIsPluggedIn) {
    struct Case {
        const char* what;
        bool remembered;  // else named on the command line of a headless start
    };
    for (const Case& c : {Case{"the remembered camera", true}, Case{"headless --camera NAME", false}}) {
        SCOPED_TRACE(c.what);
        const std::string node = c.remembered ? "/dev/video0" : "/dev/video1";
        MainWindowOptions options;
        if (c.remembered) {
            CameraSettings stored{};
            std::strcpy(stored.devname, "Desk Cam");
            std::strcpy(stored.devpath, kDeskLink);
            SaveCameraSettings(stored);
        } else {
            options.headless = true;
            options.cameraChoice = "Desk Cam";
        }
        CMyMainWindow window(options);
        ASSERT_TRUE(window.Create());
        // The remembered camera waits from the start; the named one once its load found nothing.
        ASSERT_TRUE(test::PumpUntil(
            [&] { return c.remembered ? window.AwaitsRememberedCamera() : window.AwaitsNamedCamera(); }));
        EXPECT_FALSE(window.HasGraph());

        PlugIn(Webcam(node, kDeskLink, V4L2_PIX_FMT_BGR24));
        ASSERT_TRUE(test::PumpUntil([&] { return window.HasGraph(); }));
        EXPECT_EQ(window.Camera().path, kDeskLink);
        EXPECT_FALSE(window.AwaitsRememberedCamera() || window.AwaitsNamedCamera());
        EXPECT_TRUE(FrameReachesReaders(node, V4L2_PIX_FMT_BGR24, 0x70));
        EXPECT_TRUE(m_boxes.empty()) << m_boxes[0];
        window.SendMessage(WM_COMMAND, ID_LOAD_VIDEO_DEVICE, 0);
        window.Destroy();
        m_kernel->Unplug(node);
        m_sequence = 0;
    }
}

TEST_F(MainWindowHotplug, ACameraPluggedInWhileADialogIsOpenLoadsWhenItCloses) {
    CameraSettings stored{};
    std::strcpy(stored.devname, "Desk Cam");
    std::strcpy(stored.devpath, kDeskLink);
    SaveCameraSettings(stored);
    CMyMainWindow window;
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(window.AwaitsRememberedCamera());
    bool loadedWhileOpen = true;
    QTimer::singleShot(0, [&] {
        // Inside the About box's modal run: the load would meet the busy guard, so it waits.
        PlugIn(Webcam("/dev/video0", kDeskLink, V4L2_PIX_FMT_BGR24));
        EXPECT_TRUE(Handled(window, 1));
        loadedWhileOpen = window.HasGraph();
        if (QWidget* about = QApplication::activeModalWidget()) about->close();
    });
    window.SendMessage(WM_COMMAND, ID_ABOUT, 0);
    EXPECT_FALSE(loadedWhileOpen);
    EXPECT_TRUE(test::PumpUntil([&] { return window.HasGraph(); })) << "loaded once the dialog is closed";
    window.Destroy();
}
