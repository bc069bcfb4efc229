// Global shortcuts as X11 key grabs, on a private Xvfb; xdotool presses the keys.
#include <regex>

#include "platform/ui/shortcuts/X11GlobalShortcuts.h"
#include "platform/ui/shortcuts/ShortcutTestSupport.h"
#include "support/ChildProcess.h"
#include "support/ProgramProcess.h"
#include "support/QtWait.h"

using namespace platform::ui;

namespace {

constexpr int kStartLimitMs = test::kShortcutStartLimitMs;
using Keys = std::vector<std::pair<std::string, bool>>;

class X11Shortcuts : public ::testing::Test {
protected:
    test::CoreApp qt;
    std::unique_ptr<test::ProgramProcess> server;
    std::string display;
    Keys keys;

    void SetUp() override {
        // The server picks a free display number and writes it on a line of its own.
        server = std::make_unique<test::ProgramProcess>(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"});
        const std::regex number("(^|\n)([0-9]+)\n");
        std::smatch found;
        ASSERT_TRUE(test::PumpUntil(
            [&] {
                const std::string out = server->Output();
                if (std::regex_search(out, found, number)) display = ":" + found[2].str();
                return !display.empty() || server->Exited();
            },
            kStartLimitMs))
            << server->Output();
        ASSERT_FALSE(display.empty()) << server->Output();
    }

    std::unique_ptr<X11GlobalShortcuts> Open() {
        std::string error;
        std::unique_ptr<X11GlobalShortcuts> grabs = X11GlobalShortcuts::Open(display, error);
        EXPECT_NE(grabs, nullptr) << error;
        return grabs;
    }
    void Type(const std::string& xdotoolArgs) {
        const test::ChildProcess run =
            test::ChildProcess::Run("/bin/sh", {"-c", "DISPLAY=" + display + " exec xdotool " + xdotoolArgs});
        ASSERT_EQ(run.code, 0) << run.err;
    }
};

TEST_F(X11Shortcuts, AGrabbedChordReportsItsPressAndRelease) {
    std::unique_ptr<X11GlobalShortcuts> grabs = Open();
    ASSERT_NE(grabs, nullptr);
    grabs->SetHandler([&](const std::string& id, bool pressed) { keys.emplace_back(id, pressed); });
    const ShortcutBindOutcome outcome =
        test::BindAndWait(*grabs, {{"pan_right", "Pan right", "Ctrl+Alt+Right"}, {"zoom_in", "Zoom in", "Ctrl+Alt+="},
                      {"recall_1", "Recall preset 1", ""}});
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.triggers.size(), 2u);

    Type("key ctrl+alt+Right");
    Type("key Right");       // without the modifiers: not ours
    Type("key ctrl+alt+1");  // turned off
    Type("key ctrl+alt+equal");
    ASSERT_TRUE(test::PumpUntil([&] { return keys.size() >= 4; }, kStartLimitMs));
    EXPECT_EQ(keys, (Keys{{"pan_right", true}, {"pan_right", false}, {"zoom_in", true}, {"zoom_in", false}}));
}

TEST_F(X11Shortcuts, KeysAnotherProgramHoldsAreRefusedAndTheRestStillWork) {
    std::unique_ptr<X11GlobalShortcuts> first = Open(), second = Open();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(test::BindAndWait(*first, {{"pan_left", "Pan left", "Ctrl+Alt+Left"}}).error, "");

    second->SetHandler([&](const std::string& id, bool pressed) { keys.emplace_back(id, pressed); });
    const ShortcutBindOutcome outcome =
        test::BindAndWait(*second, {{"pan_left", "Pan left", "Ctrl+Alt+Left"}, {"tilt_up", "Tilt up", "Ctrl+Alt+Up"}});
    EXPECT_EQ(outcome.error, "Pan left (Ctrl+Alt+Left): another program already uses these keys");
    EXPECT_EQ(outcome.triggers, (std::vector<std::pair<std::string, std::string>>{{"tilt_up", "Ctrl+Alt+Up"}}));

    Type("key ctrl+alt+Up");
    ASSERT_TRUE(test::PumpUntil([&] { return keys.size() >= 2; }, kStartLimitMs));
    EXPECT_EQ(keys, (Keys{{"tilt_up", true}, {"tilt_up", false}}));

    // Once the first lets go, binding again takes the keys.
    first.reset();
    EXPECT_EQ(test::BindAndWait(*second, {{"pan_left", "Pan left", "Ctrl+Alt+Left"}}).error, "");
}

TEST_F(X11Shortcuts, ABindReplacesTheLastAndNoServerIsAClearError) {
    std::unique_ptr<X11GlobalShortcuts> grabs = Open();
    ASSERT_NE(grabs, nullptr);
    grabs->SetHandler([&](const std::string& id, bool pressed) { keys.emplace_back(id, pressed); });
    test::BindAndWait(*grabs, {{"zoom_out", "Zoom out", "Ctrl+Alt+-"}});
    test::BindAndWait(*grabs, {{"zoom_home", "Zoom back to the start", "Ctrl+Alt+End"}});
    Type("key ctrl+alt+minus ctrl+alt+End");
    ASSERT_TRUE(test::PumpUntil([&] { return keys.size() >= 2; }, kStartLimitMs));
    EXPECT_EQ(keys, (Keys{{"zoom_home", true}, {"zoom_home", false}}));

    std::string error;
    EXPECT_EQ(X11GlobalShortcuts::Open(":no-such-display", error), nullptr);
    EXPECT_EQ(error, "cannot connect to the X server \":no-such-display\"");
}

}  // namespace
