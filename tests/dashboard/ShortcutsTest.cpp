// The keys from anywhere: the shortcuts stand for the Dashboard's own keys,
// are stored in the registry, bound through the chosen backend, and edited
// in their dialog.
#include <QDialogButtonBox>
#include <QKeySequenceEdit>
#include <QPushButton>
#include <QLabel>
#include <QToolButton>

#include "dashboard/CShortcutsDialog.h"
#include "dashboard/DashboardShortcuts.h"
#include "dashboard/ZoomPanelFixture.h"
#include "platform/message/MessageBox.h"
#include "platform/testing/ui/CFakeGlobalShortcuts.h"
#include "store/SettingsStore.h"

using namespace test;
using Calls = std::vector<std::string>;
using platform::testing::CFakeGlobalShortcuts;

namespace {

class Shortcuts : public PanelTest {
protected:
    CFakeGlobalShortcuts* fake = nullptr;  // owned by `shortcuts` once chosen
    bool offerBackend = true;
    std::string unavailable = "no portal; no X server";
    std::unique_ptr<DashboardShortcuts> shortcuts;
    std::vector<platform::MessageBoxRequest> boxes;

    Shortcuts() {
        Make();
        platform::SetMessageBoxPresenter([this](const platform::MessageBoxRequest& box) {
            boxes.push_back(box);
            return platform::IDOK;
        });
    }
    ~Shortcuts() override { platform::SetMessageBoxPresenter({}); }

    void Start() {
        CZoomPanel* target = panel.get();
        shortcuts = std::make_unique<DashboardShortcuts>(
            [target](int vk, bool pressed, bool repeat) { target->ShortcutKey(vk, pressed, repeat); },
            [this](auto chosen) {
                if (!offerBackend) return chosen(nullptr, unavailable);
                auto backend = std::make_unique<CFakeGlobalShortcuts>();
                fake = backend.get();
                chosen(std::move(backend), {});
            });
        shortcuts->Start();
    }

    std::string BoundKeys(const std::string& id) const {
        for (const auto& s : fake->binds.back())
            if (s.id == id) return s.keys;
        return "(absent)";
    }
    std::string StoredKeys(const std::string& id) const {
        std::vector<std::pair<std::string, std::string>> keys{{id, "(default)"}};
        LoadShortcutKeys(keys);
        return keys[0].second;
    }
};

TEST_F(Shortcuts, BindEveryShortcutWithItsDefaultOrStoredKeys) {
    SaveShortcutKeys({{"pan_left", "Meta+Shift+J"}, {"recall_3", ""}});
    Start();
    ASSERT_NE(fake, nullptr);
    ASSERT_EQ(fake->binds.size(), 1u);
    EXPECT_EQ(fake->binds[0].size(), 8u + 9u);
    EXPECT_EQ(BoundKeys("zoom_in"), "Ctrl+Alt+=");
    EXPECT_EQ(BoundKeys("pan_left"), "Meta+Shift+J");
    EXPECT_EQ(BoundKeys("recall_3"), "");  // turned off by the user
    EXPECT_EQ(BoundKeys("recall_9"), "Ctrl+Alt+9");
    EXPECT_FALSE(shortcuts->HasProblem());
    EXPECT_NE(shortcuts->Note().find("from any window"), std::string::npos);
}

TEST_F(Shortcuts, DoWhatTheDashboardKeysDo) {
    Start();
    struct Case {
        const char* id;
        Calls calls;
    };
    const Case cases[] = {
        {"zoom_in", {"ZoomStart(1)", "ZoomStop"}},
        {"zoom_out", {"ZoomStart(-1)", "ZoomStop"}},
        {"zoom_home", {"ZoomHome"}},
        {"pan_left", {"PanLeft(1)"}},
        {"tilt_down", {"TiltDown(1)"}},
        {"pan_tilt_home", {"PanTiltHome"}},
        {"recall_4", {"RecallPreset(4)"}},
    };
    for (const Case& c : cases) {
        now += 1000;  // each starts the accelerated step afresh
        ASSERT_TRUE(fake->Press(c.id)) << c.id;
        ASSERT_TRUE(fake->Release(c.id)) << c.id;
        Drain();
        EXPECT_EQ(commands.Take(), c.calls) << c.id;
    }
}

TEST_F(Shortcuts, AHeldShortcutRepeatsSingleStepsAndRecallsOnce) {
    Start();
    // The first press steps accelerated, the repeats single; a fresh press
    // soon after accelerates on.
    now += 1000;
    fake->Press("pan_right");
    fake->Press("pan_right");
    fake->Release("pan_right");
    fake->Press("pan_right");
    fake->Release("pan_right");
    Drain();
    EXPECT_EQ(commands.Take(), (Calls{"PanRight(1)", "PanRight(1)", "PanRight(2)"}));

    fake->Press("recall_2");
    fake->Press("recall_2");
    fake->Release("recall_2");
    Drain();
    EXPECT_EQ(commands.Take(), (Calls{"RecallPreset(2)"}));
}

TEST_F(Shortcuts, WithoutABackendTheNoteSaysWhyAndNothingIsBound) {
    offerBackend = false;
    Start();
    EXPECT_FALSE(shortcuts->Available());
    EXPECT_TRUE(shortcuts->HasProblem());
    const std::string note = shortcuts->Note();
    EXPECT_NE(note.find("not available"), std::string::npos) << note;
    EXPECT_NE(note.find("\n(" + unavailable + ")"), std::string::npos) << note;

    CShortcutsDialog dialog(*shortcuts);
    EXPECT_NE(dialog.findChild<QLabel*>("noteIcon"), nullptr);
    EXPECT_EQ(dialog.findChild<QLabel*>("note")->text().toStdString(), note);
}

TEST_F(Shortcuts, ARefusedBindIsAWarningInTheDialog) {
    Start();
    fake->refuse = "Pan left (Ctrl+Alt+Left): another program already uses these keys";
    std::vector<std::string> keys;
    for (const auto& s : shortcuts->Shortcuts()) keys.push_back(s.keys);
    shortcuts->SetKeys(keys);
    EXPECT_TRUE(shortcuts->HasProblem());
    CShortcutsDialog dialog(*shortcuts);
    EXPECT_NE(dialog.findChild<QLabel*>("noteIcon"), nullptr);
    EXPECT_NE(dialog.findChild<QLabel*>("note")->text().toStdString().find(fake->refuse), std::string::npos);
}

TEST_F(Shortcuts, TheDialogStoresAndBindsNewKeysOnOk) {
    Start();
    CShortcutsDialog dialog(*shortcuts);
    dialog.Editor("zoom_in")->setKeySequence(QKeySequence("Ctrl+Shift+Z"));
    dialog.findChild<QToolButton*>("recall_1_clear")->click();
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(StoredKeys("zoom_in"), "Ctrl+Shift+Z");
    EXPECT_EQ(StoredKeys("recall_1"), "");
    EXPECT_EQ(StoredKeys("zoom_out"), "Ctrl+Alt+-");
    ASSERT_EQ(fake->binds.size(), 2u);
    EXPECT_EQ(BoundKeys("zoom_in"), "Ctrl+Shift+Z");
    EXPECT_FALSE(fake->Press("recall_1"));
}

TEST_F(Shortcuts, TheDialogRefusesTwoShortcutsOnTheSameKeys) {
    Start();
    CShortcutsDialog dialog(*shortcuts);
    dialog.Editor("tilt_up")->setKeySequence(QKeySequence("Ctrl+Alt+Shift+Left"));
    dialog.accept();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "\"Pan left\" and \"Tilt up\" have the same keys. Give one of them other keys.");
    EXPECT_EQ(boxes[0].style, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(fake->binds.size(), 1u);
    EXPECT_EQ(StoredKeys("tilt_up"), "(default)");

    // Restore Defaults mends it, and only what is kept is stored.
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::RestoreDefaults)->click();
    dialog.accept();
    EXPECT_EQ(QKeySequence(QString::fromStdString(StoredKeys("tilt_up"))), QKeySequence("Ctrl+Alt+Shift+Up"));
}

TEST_F(Shortcuts, ASecondChordIsDropped) {
    Start();
    CShortcutsDialog dialog(*shortcuts);
    dialog.Editor("pan_right")->setKeySequence(QKeySequence("Ctrl+K, Ctrl+L"));
    EXPECT_EQ(dialog.EditedKeys()[4], "Ctrl+K");
}

}  // namespace
