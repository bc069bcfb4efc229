// Global shortcuts through the desktop portal, against a stand-in portal on
// a private session bus; and the choice of a backend when none is offered.
#include <QDBusConnection>
#include <QDBusMessage>
#include <fstream>

#include "platform/ui/shortcuts/GlobalShortcutsChoice.h"
#include "platform/ui/shortcuts/PortalGlobalShortcuts.h"
#include "platform/ui/shortcuts/PortalShortcut.h"
#include "platform/ui/shortcuts/ShortcutTestSupport.h"
#include "support/ProgramProcess.h"
#include "support/QtWait.h"
#include "support/TempDir.h"

using namespace platform::ui;

namespace {

constexpr int kStartLimitMs = test::kShortcutStartLimitMs;
constexpr const char* kBusName = "shortcut-test-bus";

class PortalShortcuts : public ::testing::Test {
protected:
    test::CoreApp qt;
    test::TempDir folder{"portal-bus"};
    std::string address = "unix:path=" + folder.str() + "/bus";
    std::unique_ptr<test::ProgramProcess> daemon, portal;
    std::vector<std::pair<std::string, bool>> keys;

    ~PortalShortcuts() override { QDBusConnection::disconnectFromBus(kBusName); }

    // A bus of our own with no service folders, so that asking for the portal
    // never starts the desktop's real one: only the stand-in answers.
    void StartBus() {
        const std::string config = folder.str() + "/bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>" << address
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        daemon = std::make_unique<test::ProgramProcess>(
            std::vector<std::string>{"dbus-daemon", "--nofork", "--print-address", "--config-file=" + config});
        ASSERT_TRUE(daemon->WaitFor("unix:path=", kStartLimitMs)) << daemon->Output();
    }
    void StartPortal(const std::vector<std::string>& args = {}) {
        std::vector<std::string> command{SHORTCUT_PORTAL_STAND_IN};
        command.insert(command.end(), args.begin(), args.end());
        portal = std::make_unique<test::ProgramProcess>(command,
                                                        std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address});
        ASSERT_TRUE(portal->WaitFor("ready", kStartLimitMs)) << portal->Output();
    }
    QDBusConnection Bus() { return QDBusConnection::connectToBus(QString::fromStdString(address), kBusName); }

    std::unique_ptr<PortalGlobalShortcuts> Probe(std::string* reason = nullptr) {
        std::unique_ptr<PortalGlobalShortcuts> found;
        bool answered = false;
        PortalGlobalShortcuts::Probe(Bus(), [&](std::unique_ptr<PortalGlobalShortcuts> p, const std::string& why) {
            found = std::move(p);
            if (reason) *reason = why;
            answered = true;
        });
        EXPECT_TRUE(test::PumpUntil([&] { return answered; }, kStartLimitMs));
        return found;
    }
    // The stand-in's own interface: presses, and what it was told.
    std::string Ask(const char* member, const QString& argument = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                           "org.vistrelo.test.StandInPortal", member);
        if (!argument.isEmpty()) call << argument;
        const QDBusMessage reply = Bus().call(call);
        EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).toString().toStdString();
    }
};

const std::vector<GlobalShortcut> kTwo = {
    {"zoom_in", "Zoom in", "Ctrl+Alt+="},
    {"pan_left", "Pan left", "Meta+Shift+Left"},
    {"recall_1", "Recall preset 1", ""},
};

TEST_F(PortalShortcuts, BindWithPreferredTriggersAndReportPressesOfOurSession) {
    StartBus();
    StartPortal();
    std::unique_ptr<PortalGlobalShortcuts> backend = Probe();
    ASSERT_NE(backend, nullptr);
    backend->SetHandler([&](const std::string& id, bool pressed) { keys.emplace_back(id, pressed); });

    const ShortcutBindOutcome outcome = test::BindAndWait(*backend, kTwo);
    EXPECT_EQ(outcome.error, "");
    using Triggers = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(outcome.triggers, (Triggers{{"zoom_in", "CTRL+ALT+equal"}, {"pan_left", "SHIFT+LOGO+Left"},
                                          {"recall_1", ""}}));
    EXPECT_EQ(Ask("Bound"), "zoom_in=CTRL+ALT+equal\npan_left=SHIFT+LOGO+Left\nrecall_1=");

    Ask("Press", "pan_left");
    Ask("Release", "pan_left");
    ASSERT_TRUE(test::PumpUntil([&] { return keys.size() == 2; }, kStartLimitMs));
    EXPECT_EQ(keys, (std::vector<std::pair<std::string, bool>>{{"pan_left", true}, {"pan_left", false}}));

    // A second bind closes the first session; the old session's keys are not ours.
    const std::string before = Ask("Closed");
    EXPECT_EQ(before, "");
    EXPECT_EQ(test::BindAndWait(*backend, {{"zoom_out", "Zoom out", "Ctrl+Alt+-"}}).error, "");
    EXPECT_NE(Ask("Closed").find("/org/freedesktop/portal/desktop/session/"), std::string::npos);
    EXPECT_EQ(Ask("Bound"), "zoom_out=CTRL+ALT+minus");
    keys.clear();
    Ask("Press", "zoom_out");
    ASSERT_TRUE(test::PumpUntil([&] { return !keys.empty(); }, kStartLimitMs));
    EXPECT_EQ(keys.front(), (std::pair<std::string, bool>{"zoom_out", true}));
}

TEST_F(PortalShortcuts, ADeclinedBindIsReportedAsSuch) {
    StartBus();
    StartPortal({"--decline"});
    std::unique_ptr<PortalGlobalShortcuts> backend = Probe();
    ASSERT_NE(backend, nullptr);
    const ShortcutBindOutcome outcome = test::BindAndWait(*backend, kTwo);
    EXPECT_EQ(outcome.error, "the desktop portal: the shortcuts were declined");
    EXPECT_TRUE(outcome.triggers.empty());
}

TEST_F(PortalShortcuts, ABusWithoutThePortalOffersNone) {
    StartBus();
    std::string reason;
    EXPECT_EQ(Probe(&reason), nullptr);
    EXPECT_NE(reason.find("offers no global shortcuts"), std::string::npos) << reason;

    // Neither the portal nor X: no backend, and a note with both reasons.
    std::unique_ptr<IGlobalShortcuts> chosen;
    std::string note;
    bool answered = false;
    ChooseGlobalShortcuts(Bus(), "", false, [&](std::unique_ptr<IGlobalShortcuts> b, const std::string& why) {
        chosen = std::move(b);
        note = why;
        answered = true;
    });
    ASSERT_TRUE(test::PumpUntil([&] { return answered; }, kStartLimitMs));
    EXPECT_EQ(chosen, nullptr);
    EXPECT_NE(note.find("offers no global shortcuts"), std::string::npos) << note;
    EXPECT_NE(note.find("Wayland"), std::string::npos) << note;
}

TEST_F(PortalShortcuts, ThePortalIsPreferredWhenOffered) {
    StartBus();
    StartPortal();
    std::unique_ptr<IGlobalShortcuts> chosen;
    bool answered = false;
    ChooseGlobalShortcuts(Bus(), ":no-such-display", true, [&](std::unique_ptr<IGlobalShortcuts> b, const std::string&) {
        chosen = std::move(b);
        answered = true;
    });
    ASSERT_TRUE(test::PumpUntil([&] { return answered; }, kStartLimitMs));
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->Way(), "the desktop's shortcut portal");
}

}  // namespace
