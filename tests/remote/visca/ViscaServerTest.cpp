// VISCA over IP from a controller on the loopback: real datagrams, the
// replies they get, and the Dashboard messages they leave behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "TestDashboard.h"
#include "ViscaTestSupport.h"
#include "platform/message/PresetMessage.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteLinks.h"
#include "remote/visca/ViscaServer.h"

namespace test {
void PrintTo(const DashMessage& m, std::ostream* out) {
    *out << std::hex << "{0x" << m.message << ", " << std::dec << m.first << ", 0x" << std::hex << m.second << "}";
}
}  // namespace test

namespace visca {
namespace {

using platform::WM_DASH_BUTTON;
using platform::WM_DASH_PANTILT;
using platform::WM_DASH_PRESET;
using platform::WM_DASH_ZOOMTO;
using test::Command;
using test::DashMessage;
using test::HexText;
using test::Inquiry;
using test::Reply;

constexpr std::uint32_t kSequence = 0x0102A0FF;
// Replies of a carried-out command, and of one that cannot be.
const std::vector<Bytes> kDone = {Reply(kSequence, "90 41 FF"), Reply(kSequence, "90 51 FF")};
const std::vector<Bytes> kRefused = {Reply(kSequence, "90 41 FF"), Reply(kSequence, "90 61 41 FF")};

platform::LPARAM Packed(int low, int high) {
    return static_cast<platform::LPARAM>(static_cast<std::uint16_t>(low) |
                                         static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16);
}

std::vector<std::string> Texts(const std::vector<Bytes>& datagrams) {
    std::vector<std::string> texts;
    for (const Bytes& d : datagrams) texts.push_back(HexText(d));
    return texts;
}

class ViscaServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&settings, 0, sizeof settings);
        settings.pan_tilt = settings.zoom = settings.focus = settings.rec = settings.snap = 1;
        remote::PublishRemoteSettings(&settings);
        remote::RemoteStatus status = test::TestDashboard::DigitalZoomStatus();
        status.zoom_percent = 150;
        dashboard = std::make_unique<test::TestDashboard>(status);
        std::string why;
        ASSERT_TRUE(server.Start(kLoopbackAddress, 0, &why)) << why;
        ASSERT_NE(server.Port(), 0);
        client = std::make_unique<test::UdpClient>(server.Port());
        ASSERT_TRUE(client->ok());
    }
    void TearDown() override {
        server.Stop();
        dashboard.reset();
        remote::PublishRemoteSettings(nullptr);
    }

    // The replies to `datagram`, then proof that no other came: the next
    // reply after them is the answer to a power inquiry.
    std::vector<Bytes> Exchange(const Bytes& datagram, std::size_t count) {
        std::vector<Bytes> replies = client->Exchange(datagram, count);
        const std::vector<Bytes> fence = client->Exchange(Inquiry(7, "81 09 04 00 FF"), 1);
        EXPECT_EQ(HexText(fence.at(0)), HexText(Reply(7, "90 50 02 FF"))) << "a stray reply came before it";
        return replies;
    }

    RemoteSettings settings{};
    std::unique_ptr<test::TestDashboard> dashboard;
    ViscaServer server;
    std::unique_ptr<test::UdpClient> client;
};

// Each case is a run of commands; every one of them gets its acknowledge and
// completion, and the Dashboard sees the messages in order.
struct CommandCase {
    const char* name;
    std::vector<std::string> commands;  // payloads, each sent as a command with kSequence
    std::vector<DashMessage> messages;
};

TEST_F(ViscaServerTest, CommandsBecomeTheDashboardMessagesOfTheWebRemote) {
    const int press = remote::kButtonPressed, release = remote::kButtonReleased;
    const int in = remote::kZoomInButton, out = remote::kZoomOutButton;
    const std::vector<CommandCase> cases = {
        {"home", {"81 01 06 04 FF"}, {{WM_DASH_PANTILT, remote::kPanTiltStep, remote::kPanTiltHome}}},
        {"tele then stop", {"81 01 04 07 02 FF", "81 01 04 07 00 FF"},
         {{WM_DASH_BUTTON, press, in}, {WM_DASH_BUTTON, release, in}}},
        {"wide at speed 5, tele at speed 7, then stop",
         {"81 01 04 07 35 FF", "81 01 04 07 27 FF", "81 01 04 07 00 FF"},
         {{WM_DASH_BUTTON, press, out}, {WM_DASH_BUTTON, release, out}, {WM_DASH_BUTTON, press, in},
          {WM_DASH_BUTTON, release, in}}},
        {"a repeated tele holds the one button", {"81 01 04 07 02 FF", "81 01 04 07 23 FF", "81 01 04 07 00 FF"},
         {{WM_DASH_BUTTON, press, in}, {WM_DASH_BUTTON, release, in}}},
        {"a stop without a zoom", {"81 01 04 07 00 FF"}, {}},
        {"zoom direct: the ends and the middle",
         {"81 01 04 47 00 00 00 00 FF", "81 01 04 47 04 00 00 00 FF", "81 01 04 47 02 00 00 00 FF"},
         {{WM_DASH_ZOOMTO, 10, 0}, {WM_DASH_ZOOMTO, 30, 0}, {WM_DASH_ZOOMTO, 20, 0}}},
        {"zoom direct lets go of a held zoom", {"81 01 04 07 02 FF", "81 01 04 47 01 00 00 00 FF"},
         {{WM_DASH_BUTTON, press, in}, {WM_DASH_BUTTON, release, in}, {WM_DASH_ZOOMTO, 15, 0}}},
        {"memory set 0 and recall 8 are presets 1 and 9", {"81 01 04 3F 01 00 FF", "81 01 04 3F 02 08 FF"},
         {{WM_DASH_PRESET, PRESET_STORE, 1}, {WM_DASH_PRESET, PRESET_RECALL, 9}}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        dashboard->Clear();
        for (const std::string& command : c.commands)
            EXPECT_EQ(Texts(Exchange(Command(kSequence, command), 2)), Texts(kDone)) << command;
        EXPECT_EQ(dashboard->Drain(), c.messages);
    }
}

TEST_F(ViscaServerTest, InquiriesAnswerPowerZoomAndPanTilt) {
    dashboard->SetPositionAnswer(Packed(-40, 12));
    struct Case {
        const char* inquiry;
        const char* answer;
    };
    const Case cases[] = {
        {"81 09 04 00 FF", "90 50 02 FF"},
        // 150 % is a quarter of the way from 1.0 to 3.0.
        {"81 09 04 47 FF", "90 50 01 00 00 00 FF"},
        // -40 is FFD8 as four nibbles; up is positive.
        {"81 09 06 12 FF", "90 50 0F 0F 0D 08 00 00 00 0C FF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Texts(Exchange(Inquiry(kSequence, c.inquiry), 1)), Texts({Reply(kSequence, c.answer)})) << c.inquiry;
    EXPECT_EQ(dashboard->Drain(), (std::vector<DashMessage>{{platform::WM_DASH_POSITION, 0, 0}}));
}

TEST_F(ViscaServerTest, SequenceResetAndInterfaceClearGetTheirOwnReplies) {
    EXPECT_EQ(Texts(Exchange(test::Datagram(kTypeControlCommand, 0, "01"), 1)),
              Texts({test::Datagram(kTypeControlReply, 0, "01")}));
    // A clear lets go of a held zoom and answers with the completion alone.
    Exchange(Command(kSequence, "81 01 04 07 02 FF"), 2);
    EXPECT_EQ(Texts(Exchange(Command(kSequence, "81 01 00 01 FF"), 1)), Texts({Reply(kSequence, "90 51 FF")}));
    EXPECT_EQ(dashboard->Drain(),
              (std::vector<DashMessage>{{WM_DASH_BUTTON, remote::kButtonPressed, remote::kZoomInButton},
                                        {WM_DASH_BUTTON, remote::kButtonReleased, remote::kZoomInButton}}));
}

TEST_F(ViscaServerTest, MalformedDatagramsGetTheSyntaxErrorAndChangeNothing) {
    // A zoom is held, so that a datagram that looked like a stop would show.
    Exchange(Command(kSequence, "81 01 04 07 02 FF"), 2);
    dashboard->Clear();
    struct Case {
        const char* name;
        Bytes datagram;
        std::uint32_t echoed;  // the sequence number the error names
    };
    Bytes lengthLies = Command(5, "81 01 04 07 00 FF");
    lengthLies[3] = 9;
    Bytes oversized = Command(5, "81 01 04 07 00 FF");
    oversized.resize(kLargestDatagram + 40, 0x00);
    oversized[3] = static_cast<std::uint8_t>(oversized.size() - kHeaderSize);
    const Case cases[] = {
        {"shorter than a header", test::Hex("01 00 00"), 0},
        {"a header that names more bytes than follow", lengthLies, 5},
        {"larger than any VISCA message", oversized, 5},
        {"header only", test::Datagram(kTypeCommand, 5, ""), 5},
        {"no terminator", Command(5, "81 01 04 07 00"), 5},
        {"another camera's address", Command(5, "82 01 04 07 00 FF"), 5},
        {"a terminator inside", Command(5, "81 01 FF 07 00 FF"), 5},
        {"an unknown command", Command(5, "81 01 04 99 00 FF"), 5},
        {"zoom: an unknown drive byte", Command(5, "81 01 04 07 04 FF"), 5},
        {"zoom: speed 8", Command(5, "81 01 04 07 28 FF"), 5},
        {"zoom direct: a nibble with its high half set", Command(5, "81 01 04 47 00 10 00 00 FF"), 5},
        {"zoom direct: beyond the tele end", Command(5, "81 01 04 47 04 00 00 01 FF"), 5},
        {"zoom direct: one nibble short", Command(5, "81 01 04 47 00 00 00 FF"), 5},
        {"drive: speed 0 on a moving axis", Command(5, "81 01 06 01 00 05 01 03 FF"), 5},
        {"drive: pan speed 0x19", Command(5, "81 01 06 01 19 05 01 03 FF"), 5},
        {"drive: tilt speed 0x18", Command(5, "81 01 06 01 05 18 03 01 FF"), 5},
        {"drive: an unknown direction", Command(5, "81 01 06 01 05 05 04 03 FF"), 5},
        {"memory: an unknown action", Command(5, "81 01 04 3F 03 01 FF"), 5},
        {"memory: a number outside the protocol", Command(5, "81 01 04 3F 02 80 FF"), 5},
        {"an inquiry sent as a command", Command(5, "81 09 04 00 FF"), 5},
        {"an unknown inquiry", Inquiry(5, "81 09 04 99 FF"), 5},
        {"an unknown payload type", test::Datagram(0x0999, 5, "81 01 04 07 00 FF"), 5},
        {"a control command that is no reset", test::Datagram(kTypeControlCommand, 5, "02"), 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Texts(Exchange(c.datagram, 1)), Texts({Reply(c.echoed, "90 60 02 FF")})) << c.name;
    EXPECT_EQ(dashboard->Drain(), std::vector<DashMessage>{});
}

TEST_F(ViscaServerTest, PresetsOutsideNineOrNeverStoredAreRefused) {
    dashboard->SetPresetAnswer(static_cast<int>(PresetResult::NotStored));
    EXPECT_EQ(Texts(Exchange(Command(kSequence, "81 01 04 3F 02 03 FF"), 2)), Texts(kRefused));
    dashboard->SetPresetAnswer(static_cast<int>(PresetResult::Done));
    // Memory 9 would be preset 10; the Dashboard never hears of it. Presets are never cleared.
    EXPECT_EQ(Texts(Exchange(Command(kSequence, "81 01 04 3F 01 09 FF"), 2)), Texts(kRefused));
    EXPECT_EQ(Texts(Exchange(Command(kSequence, "81 01 04 3F 02 7F FF"), 2)), Texts(kRefused));
    EXPECT_EQ(Texts(Exchange(Command(kSequence, "81 01 04 3F 00 01 FF"), 2)), Texts(kRefused));
    EXPECT_EQ(dashboard->Drain(), (std::vector<DashMessage>{{WM_DASH_PRESET, PRESET_RECALL, 4}}));
}

TEST_F(ViscaServerTest, TheWebRemotesPermissionsHoldHere) {
    struct Case {
        const char* name;
        std::uint32_t RemoteSettings::*permission;
        const char* command;
    };
    const Case cases[] = {
        {"zoom", &RemoteSettings::zoom, "81 01 04 07 02 FF"},
        {"zoom direct", &RemoteSettings::zoom, "81 01 04 47 01 00 00 00 FF"},
        {"drive", &RemoteSettings::pan_tilt, "81 01 06 01 05 05 01 03 FF"},
        {"home", &RemoteSettings::pan_tilt, "81 01 06 04 FF"},
        {"recall without zoom", &RemoteSettings::zoom, "81 01 04 3F 02 00 FF"},
        {"store without pan and tilt", &RemoteSettings::pan_tilt, "81 01 04 3F 01 00 FF"},
    };
    for (const Case& c : cases) {
        settings.*c.permission = 0;
        EXPECT_EQ(Texts(Exchange(Command(kSequence, c.command), 2)), Texts(kRefused)) << c.name;
        settings.*c.permission = 1;
    }
    EXPECT_EQ(dashboard->Drain(), std::vector<DashMessage>{});
}

TEST_F(ViscaServerTest, WithoutADashboardCommandsAreRefusedAndPowerIsStillOn) {
    dashboard.reset();
    EXPECT_EQ(Texts(client->Exchange(Command(kSequence, "81 01 06 04 FF"), 2)), Texts(kRefused));
    EXPECT_EQ(Texts(client->Exchange(Inquiry(kSequence, "81 09 06 12 FF"), 1)),
              Texts({Reply(kSequence, "90 61 41 FF")}));
    EXPECT_EQ(Texts(client->Exchange(Inquiry(kSequence, "81 09 04 00 FF"), 1)),
              Texts({Reply(kSequence, "90 50 02 FF")}));
}

TEST_F(ViscaServerTest, ADriveStepsUntilItsStopAndStoppingTheServerLetsGoOfAZoom) {
    Exchange(Command(kSequence, "81 01 06 01 04 02 02 01 FF"), 2);
    // The first step comes with the command; wait for the ticks that follow it.
    std::vector<DashMessage> seen;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kViscaReplyLimitMs);
    while (seen.size() < 3 && std::chrono::steady_clock::now() < limit) seen = dashboard->Drain();
    ASSERT_GE(seen.size(), 3u);
    for (const DashMessage& m : seen) EXPECT_EQ(m, (DashMessage{WM_DASH_PANTILT, remote::kPanTiltPadDrag, Packed(4, 2)}));
    Exchange(Command(kSequence, "81 01 06 01 04 02 03 03 FF"), 2);
    Exchange(Command(kSequence, "81 01 04 07 03 FF"), 2);
    dashboard->Clear();
    server.Stop();
    EXPECT_EQ(dashboard->Drain(),
              (std::vector<DashMessage>{{WM_DASH_BUTTON, remote::kButtonReleased, remote::kZoomOutButton}}));
}

TEST_F(ViscaServerTest, TheTcpFormTakesBareMessagesJoinedOrSplitAndStartsAfreshAfterGarbage) {
    test::TcpController controller(server.Port());
    ASSERT_TRUE(controller.ok());
    // Two messages in one write, then one in two.
    ASSERT_TRUE(controller.Send("81 01 06 04 FF 81 09 04 00 FF"));
    EXPECT_EQ(controller.Read(10), "90 41 FF 90 51 FF 90 50 02 FF");
    ASSERT_TRUE(controller.Send("81 01 04"));
    ASSERT_TRUE(controller.Send("07 02 FF"));
    EXPECT_EQ(controller.Read(6), "90 41 FF 90 51 FF");
    // Sixteen bytes without an end are no message; nor is another camera's.
    ASSERT_TRUE(controller.Send("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 82 01 04 07 00 FF"));
    EXPECT_EQ(controller.Read(8), "90 60 02 FF 90 60 02 FF");
    ASSERT_TRUE(controller.Send("81 01 04 07 00 FF 81 09 04 00 FF"));
    EXPECT_EQ(controller.Read(10), "90 41 FF 90 51 FF 90 50 02 FF");
    EXPECT_EQ(dashboard->Drain(),
              (std::vector<DashMessage>{{WM_DASH_PANTILT, remote::kPanTiltStep, remote::kPanTiltHome},
                                        {WM_DASH_BUTTON, remote::kButtonPressed, remote::kZoomInButton},
                                        {WM_DASH_BUTTON, remote::kButtonReleased, remote::kZoomInButton}}));
    // The UDP form goes on beside it.
    EXPECT_EQ(Texts(Exchange(Inquiry(kSequence, "81 09 04 00 FF"), 1)), Texts({Reply(kSequence, "90 50 02 FF")}));
}

TEST_F(ViscaServerTest, AControllerBeyondTheFourOfTheTcpFormIsClosedAtOnce) {
    std::vector<std::unique_ptr<test::TcpController>> kept;
    for (std::size_t i = 0; i < kMaxTcpControllers; ++i) {
        kept.push_back(std::make_unique<test::TcpController>(server.Port()));
        ASSERT_TRUE(kept.back()->Send("81 09 04 00 FF"));
        ASSERT_EQ(kept.back()->Read(4), "90 50 02 FF") << i;
    }
    test::TcpController extra(server.Port());
    ASSERT_TRUE(extra.ok());
    EXPECT_TRUE(extra.Closed());
    // One that leaves makes room.
    kept.pop_back();
    test::TcpController next(server.Port());
    ASSERT_TRUE(next.Send("81 09 04 00 FF"));
    EXPECT_EQ(next.Read(4), "90 50 02 FF");
}

TEST(ViscaServerStart, SaysWhyItCannotListen) {
    ViscaServer first, second;
    std::string why;
    EXPECT_FALSE(first.Start("localhost", 0, &why));
    EXPECT_NE(why.find("localhost"), std::string::npos) << why;
    EXPECT_FALSE(first.IsRunning());
    ASSERT_TRUE(first.Start(kLoopbackAddress, 0, &why)) << why;
    EXPECT_FALSE(second.Start(kLoopbackAddress, first.Port(), &why));
    EXPECT_NE(why.find("bind"), std::string::npos) << why;
}

}  // namespace
}  // namespace visca
