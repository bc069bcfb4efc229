// The main window with its settings dialogs, in-process under the offscreen
// platform: the remote settings taken over after OK (the server kept, moved,
// stopped, or refused its port, with a real browser session on loopback),
// and the options window shown and hidden by the command layer's message.
#include <gtest/gtest.h>

#include <cerrno>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "app/CMyMainWindow.h"
#include "app/MainWindowIds.h"
#include "store/SettingsStore.h"
#include "platform/message/MessageBox.h"
#include "platform/vcam/VcamInstall.h"
#include "platform/vcam/filter/CVcamDeviceProvider.h"
#include "ptz/ui/CSelectZoomMethod.h"
#include "remote/LoopbackClient.h"
#include "remote/SessionTable.h"
#include "remote/simple_http_server.h"
#include "remote/ui/CRemoteSettings.h"
#include "remote/visca/ViscaTestSupport.h"
#include "support/QtTestApp.h"
#include "support/QtWait.h"
#include "support/RegistryProbe.h"
#include "support/ServerPort.h"
#include "support/TempDir.h"
#include "video/VirtualDriver.h"

using namespace platform;
using remote::simple_http_server;

namespace {

constexpr const char* kSimulation = R"({"devices": []})";
constexpr const char* kPassword = "secret";
constexpr int kAnswerLimitMs = 10000;

// A UDP port that was free a moment ago.
// The replies to one datagram; the Dashboard answers on this thread, so the
// wait keeps its events flowing.
std::vector<std::string> Ask(test::UdpClient& controller, const visca::Bytes& datagram, std::size_t count) {
    std::vector<std::string> replies;
    if (!controller.Send(datagram)) return replies;
    (void)QTest::qWaitFor(
        [&] {
            for (visca::Bytes reply = controller.Receive(0); !reply.empty(); reply = controller.Receive(0))
                replies.push_back(test::HexText(reply));
            return replies.size() >= count;
        },
        kAnswerLimitMs);
    return replies;
}

// A TCP socket on a port the system chose, listening while it lives.
class BoundPort {
public:
    BoundPort() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        socklen_t size = sizeof address;
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(m_fd, 1) == 0 && getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~BoundPort() { Release(); }
    std::uint16_t port() const { return m_port; }
    void Release() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// A port that was free a moment ago.
std::uint16_t FreePort() { return BoundPort().port(); }

std::string HttpGet(std::uint16_t port, const std::string& pathAndQuery) {
    test::LoopbackClient client(port);
    if (!client.connected()) return {};
    return client.Exchange("GET /" + pathAndQuery + " HTTP/1.1\r\nHost: cam\r\n\r\n");
}

// The session id of a login as a browser makes it, or "".
std::string Login(std::uint16_t port) {
    const std::string reply = HttpGet(port, "login?user=&password=" + remote::Md5Hex(kPassword));
    const std::size_t at = reply.find("sessid=");
    return at == std::string::npos ? std::string() : reply.substr(at + 7, 16);
}

bool SessionAlive(std::uint16_t port, const std::string& id) {
    const std::string reply = HttpGet(port, "control?sessid=" + id);
    return !reply.empty() && reply.find("sess_expired") == std::string::npos;
}

class MainWindowSettings : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string file = m_dir.str() + "/simulation.json";
        std::ofstream(file) << kSimulation;
        setenv("VISTRELO_SIMULATION", file.c_str(), 1);
        UseVirtualDriverLink();
        vcam::InstallVcamDeviceProvider();
        ASSERT_EQ(vcam::InstallVirtualCamera(), vcam::VcamError::None);
        regprobe::OpenKey remote("Software\\Quorvanta\\Vistrelo\\Remote");
        regprobe::Write(remote.get(), "server", REG_DWORD, regprobe::Le32(0));
        SetMessageBoxPresenter([this](const MessageBoxRequest& box) {
            m_boxes.push_back(box.caption + ": " + box.text);
            return IDOK;
        });
        // No camera remembered and none to load: no device dialog opens.
        CameraSettings stored{};
        std::strcpy(stored.devname, "Gone Cam");
        std::strcpy(stored.devpath, "sim:gone");
        SaveCameraSettings(stored);
        ASSERT_TRUE(window.Create());
    }
    void TearDown() override {
        window.Destroy();
        SetMessageBoxPresenter({});
    }

    // The remote settings command; inside its dialog `fill` edits the fields,
    // then `button` is clicked. False when the dialog did not open.
    bool RemoteSettings(const std::function<void(CRemoteSettings&)>& fill, int button = IDOK) {
        bool opened = false;
        QTimer::singleShot(0, [&] {
            CRemoteSettings* dialog = nullptr;
            if (!QTest::qWaitFor([&] { return (dialog = dynamic_cast<CRemoteSettings*>(QApplication::activeModalWidget())); },
                                 kAnswerLimitMs))
                return;
            opened = true;
            fill(*dialog);
            dialog->Item<QAbstractButton>(button)->click();
        });
        window.SendMessage(WM_COMMAND, ID_REMOTE_SETTINGS, 0);
        return opened;
    }
    static void SetPort(CRemoteSettings& dialog, std::uint16_t port) {
        dialog.Item<QLineEdit>(CRemoteSettings::kIdPort)->setText(QString::number(port));
    }
    // The server on `port` with the password set.
    void EnableServer(std::uint16_t port) {
        ASSERT_TRUE(RemoteSettings([&](CRemoteSettings& d) {
            d.CheckDlgButton(CRemoteSettings::kIdAllow, true);
            SetPort(d, port);
            d.Item<QLineEdit>(CRemoteSettings::kIdPassword)->setText(kPassword);
        }));
    }

    test::QtTestApp qt;
    test::TempDir m_dir{"main-window-settings"};
    std::vector<std::string> m_boxes;
    CMyMainWindow window;
};

}  // namespace

TEST_F(MainWindowSettings, SamePortKeepsSessionsANewPortMovesTheServerAndAllowOffStopsIt) {
    const std::uint16_t first = FreePort();
    EnableServer(first);
    ASSERT_TRUE(simple_http_server::IsRunning());
    EXPECT_EQ(simple_http_server::ListeningPort(), first);
    EXPECT_FALSE(window.IsBusy());
    const std::string id = Login(first);
    ASSERT_EQ(id.size(), 16u);
    ASSERT_TRUE(SessionAlive(first, id));

    // Only a permission changes: no restart, the browser stays logged in.
    ASSERT_TRUE(RemoteSettings([](CRemoteSettings& d) { d.Item<QAbstractButton>(CRemoteSettings::kIdZoom)->click(); }));
    EXPECT_EQ(simple_http_server::ListeningPort(), first);
    EXPECT_TRUE(SessionAlive(first, id));

    // Cancel changes nothing, whatever was typed.
    ASSERT_TRUE(RemoteSettings([](CRemoteSettings& d) { SetPort(d, 1025); }, IDCANCEL));
    EXPECT_EQ(simple_http_server::ListeningPort(), first);
    EXPECT_TRUE(SessionAlive(first, id));

    // A new port: the server moves there and the old sessions are gone.
    const std::uint16_t second = FreePort();
    ASSERT_NE(second, first);
    ASSERT_TRUE(RemoteSettings([&](CRemoteSettings& d) { SetPort(d, second); }));
    ASSERT_TRUE(simple_http_server::IsRunning());
    EXPECT_EQ(simple_http_server::ListeningPort(), second);
    EXPECT_FALSE(SessionAlive(second, id));
    EXPECT_FALSE(test::LoopbackClient(first).connected());

    ASSERT_TRUE(RemoteSettings([](CRemoteSettings& d) { d.CheckDlgButton(CRemoteSettings::kIdAllow, false); }));
    EXPECT_FALSE(simple_http_server::IsRunning());
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(MainWindowSettings, PortInUseIsSaidAndLeavesTheServerOff) {
    BoundPort taken;
    ASSERT_NE(taken.port(), 0);
    EnableServer(taken.port());
    EXPECT_FALSE(simple_http_server::IsRunning());
    EXPECT_EQ(m_boxes,
              (std::vector<std::string>{"Vistrelo: The TCP/IP server can not be started!\nPlease change port number.\n" +
                                        std::string(std::strerror(EADDRINUSE))}));
    // The record took the server off: the dialog shows "Allow" cleared.
    bool allowShown = true;
    ASSERT_TRUE(RemoteSettings([&](CRemoteSettings& d) { allowShown = d.IsDlgButtonChecked(CRemoteSettings::kIdAllow); },
                               IDCANCEL));
    EXPECT_FALSE(allowShown);
}

TEST_F(MainWindowSettings, OptionsWindowFollowsTheMethodChoiceAndTheMenuEntry) {
    CSelectZoomMethod* options = window.ZoomOptions();
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->isHidden());
    // No zoom device here, so the method is digital once chosen.
    ASSERT_TRUE(window.PanTiltZoom().SetZoomMethod(ZOOM_DIGITAL));
    window.PanTiltZoom().SetDigitalZoomStep(5);

    PostMessage(window.GetSafeHwnd(), WM_PTZ_CHANGED, 1, 0);
    ASSERT_TRUE(test::PumpUntil([&] { return options->isVisible(); }));
    EXPECT_TRUE(options->IsDlgButtonChecked(CSelectZoomMethod::kIdDigital));
    EXPECT_EQ(options->Item<QComboBox>(CSelectZoomMethod::kIdStep)->currentText().toStdString(), "5");
    PostMessage(window.GetSafeHwnd(), WM_PTZ_CHANGED, 0, 0);
    ASSERT_TRUE(test::PumpUntil([&] { return options->isHidden(); }));

    window.PanTiltZoom().SetDigitalZoomStep(2);
    window.SendMessage(WM_COMMAND, ID_PTZ_OPTIONS, 0);
    EXPECT_TRUE(options->isVisible());
    EXPECT_EQ(options->Item<QComboBox>(CSelectZoomMethod::kIdStep)->currentText().toStdString(), "2");
}

TEST_F(MainWindowSettings, ViscaTurnedOnInTheDialogReachesTheDashboardAndTurnedOffStops) {
    const std::uint16_t port = test::FreeServerPort(SOCK_DGRAM);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(RemoteSettings([&](CRemoteSettings& d) {
        d.CheckDlgButton(CRemoteSettings::kIdViscaAllow, true);
        d.Item<QLineEdit>(CRemoteSettings::kIdViscaPort)->setText(QString::number(port));
    }));
    EXPECT_TRUE(m_boxes.empty());
    test::UdpClient controller(port);
    ASSERT_TRUE(controller.ok());
    // Through the real Dashboard and command layer: the zoom factor 2.0 comes back from the inquiry.
    EXPECT_EQ(Ask(controller, test::Command(1, "81 01 04 47 02 00 00 00 FF"), 2),
              (std::vector<std::string>{test::HexText(test::Reply(1, "90 41 FF")),
                                        test::HexText(test::Reply(1, "90 51 FF"))}));
    EXPECT_EQ(Ask(controller, test::Inquiry(2, "81 09 04 47 FF"), 1),
              (std::vector<std::string>{test::HexText(test::Reply(2, "90 50 02 00 00 00 FF"))}));

    ASSERT_TRUE(RemoteSettings([](CRemoteSettings& d) { d.CheckDlgButton(CRemoteSettings::kIdViscaAllow, false); }));
    // Nothing listens now: the loopback refuses the datagram at once.
    EXPECT_TRUE(controller.Send(test::Inquiry(3, "81 09 04 00 FF")));
    EXPECT_TRUE(controller.Receive().empty());
    ViscaSettings stored{};
    LoadViscaSettings(stored);
    EXPECT_EQ(stored.on, 0u);
    EXPECT_EQ(stored.port, port);
}
