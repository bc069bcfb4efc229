// Message windows, dialogs and menus of the Qt side, under the offscreen platform.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <thread>

#include "platform/ui/CDialog.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/MaskRegion.h"
#include "support/QtTestApp.h"
#include "support/QtWait.h"

using namespace platform;
using namespace platform::ui;

namespace {

constexpr UINT kPing = WM_USER + 7;

class QtUi : public ::testing::Test {
protected:
    test::QtTestApp qt;
};

// Logs what reaches the window and on which thread. A WM_COMMAND shows up twice, once from
// WindowProc and once from OnCommand, which the base class calls; the counts in the tests rely on
// this.
class Receiver : public CWnd {
public:
    std::vector<std::pair<UINT, WPARAM>> seen;
    std::thread::id thread;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        seen.emplace_back(message, wParam);
        thread = std::this_thread::get_id();
        // Answered here without the base class, so a ping is logged once and a sent 41 comes back
        // as 42.
        if (message == kPing) return static_cast<LRESULT>(wParam) + 1;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    void OnCommand(int id) override { seen.emplace_back(WM_COMMAND, static_cast<WPARAM>(id)); }
};

// Each control gives its kind, id, text, position, size and optional flags, with positions and
// sizes in dialog units. The tests refer to controls by these ids, so changing one means changing
// them as well.
const DialogTemplate kSample{
    900, "Sample", 100, 50,
    {{ControlKind::Label, 10, "Save && go", 5, 5, 60, 8},
     {ControlKind::CheckBox, 11, "Check", 5, 15, 60, 10, kDisabled},
     {ControlKind::ComboBox, 12, "", 5, 28, 60, 80},
     {ControlKind::PushButton, 1, "OK", 70, 30, 25, 14, kDefault},
     {ControlKind::PushButton, 2, "Cancel", 70, 10, 25, 14, kHidden}}};

class SampleDialog : public CDialog {
public:
    SampleDialog() : CDialog(kSample) {}
    int initCalls = 0;
    std::vector<int> commands;

protected:
    bool OnInitDialog() override {
        ++initCalls;
        return true;
    }
    void OnCommand(int id) override {
        // Logged before the base class acts on the command, so the list shows each id that
        // arrived, in order.
        commands.push_back(id);
        CDialog::OnCommand(id);
    }
};

}  // namespace

TEST_F(QtUi, AnotherThreadPostsAndSendsToAWidgetWhoseProcedureRunsOnTheGuiThread) {
    Receiver window;
    const HWND hwnd = window.GetSafeHwnd();
    ASSERT_EQ(MessageTarget::FromHandle(hwnd), &window);
    LRESULT answer = 0;
    std::thread worker([&] {
        platform::PostMessage(hwnd, WM_COMMAND, 32772, 0);
        answer = platform::SendMessage(hwnd, kPing, 41, 0);
    });
    // This thread has to pump messages before the join, because the worker's SendMessage waits for
    // it to answer; joining first would hang. Three entries are expected: one for the ping and two
    // for the command.
    ASSERT_TRUE(test::PumpUntil([&] { return answer == 42 && window.seen.size() >= 3; }));
    worker.join();
    ASSERT_EQ(window.seen.size(), 3u);
    // The post may be handled before or after the send; it reaches OnCommand through WindowProc.
    const std::pair<UINT, WPARAM> command{WM_COMMAND, 32772};
    EXPECT_EQ(std::count(window.seen.begin(), window.seen.end(), command), 2);
    EXPECT_EQ(std::count_if(window.seen.begin(), window.seen.end(), [](auto& m) { return m.first == kPing; }), 1);
    EXPECT_EQ(window.thread, std::this_thread::get_id());
}

TEST_F(QtUi, DestroyedWindowsHandleIsInvalid) {
    // Declared outside the inner block so that the handle outlives its window and can be tried
    // afterwards.
    HWND hwnd;
    {
        Receiver window;
        hwnd = window.GetSafeHwnd();
        EXPECT_TRUE(IsWindow(hwnd));
    }
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(MessageTarget::FromHandle(hwnd), nullptr);
    EXPECT_FALSE(platform::PostMessage(hwnd, kPing, 0, 0));
}

TEST_F(QtUi, DialogIsBuiltFromItsTableInDialogUnits) {
    SampleDialog dialog;
    const DialogUnits& units = dialog.Units();
    EXPECT_EQ(dialog.size(), QSize(units.X(100), units.Y(50)));
    EXPECT_EQ(dialog.windowTitle(), "Sample");
    ASSERT_NE(dialog.Item<QLabel>(10), nullptr);
    // The doubled ampersand in the template is the escape for a literal one, so a single "&" is
    // left.
    EXPECT_EQ(dialog.Item<QLabel>(10)->text(), "Save & go");
    EXPECT_EQ(dialog.GetDlgItem(11)->geometry(), units.Rect(5, 15, 60, 10));
    EXPECT_FALSE(dialog.GetDlgItem(11)->isEnabled());
    EXPECT_TRUE(dialog.Item<QPushButton>(1)->isDefault());
    EXPECT_TRUE(dialog.GetDlgItem(2)->isHidden());
    EXPECT_EQ(dialog.GetDlgItem(99), nullptr);
    dialog.SetDlgItemText(1, "Go");
    EXPECT_EQ(dialog.GetDlgItemText(1), "Go");
}

TEST_F(QtUi, DialogUnitsFollowTheFontsBaseUnits) {
    const DialogUnits units;
    EXPECT_GT(units.BaseX(), 3);
    EXPECT_GT(units.BaseY(), 8);
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height. Four and eight units therefore give the base values exactly, whatever the font.
    EXPECT_EQ(units.X(4), units.BaseX());
    EXPECT_EQ(units.Y(8), units.BaseY());
    EXPECT_EQ(units.X(0), 0);
}

TEST_F(QtUi, ModalRunKeepsTimersAndPostsGoingAndEndsWithTheButtonsCommand) {
    SampleDialog dialog;
    Receiver other;
    int ticks = 0;
    // Queued before DoModal but run only once its loop turns, so both the post and the timer have
    // to work inside the modal run.
    QTimer::singleShot(0, [&] {
        other.PostMessage(kPing, 5);
        other.SetTimer(3, 5);
    });
    QTimer poll;
    // Plays the user: each round counts the timer messages and erases them, so none is counted
    // twice and only the ping stays in the log. After two ticks and the ping it clicks OK, which
    // ends the modal run with 1.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (auto& [message, wParam] : other.seen)
            if (message == WM_TIMER) ++ticks;
        other.seen.erase(std::remove_if(other.seen.begin(), other.seen.end(),
                                        [](auto& m) { return m.first == WM_TIMER; }),
                         other.seen.end());
        if (ticks >= 2 && !other.seen.empty()) dialog.Item<QPushButton>(1)->click();
    });
    poll.start(5);
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_EQ(dialog.initCalls, 1);
    EXPECT_EQ(dialog.commands, std::vector<int>{1});
    EXPECT_GE(ticks, 2);
    // The log cannot be empty here, since the button is clicked only when something other than
    // timer messages is left in it.
    EXPECT_EQ(other.seen.front().first, kPing);
}

TEST_F(QtUi, EscapeAndCloseBoxComeBackAsCancel) {
    SampleDialog dialog;
    // Qt calls reject() for the Escape key, so this takes the same path without a key event. The
    // result must arrive as command 2 as well as the return value.
    QTimer::singleShot(0, [&] { dialog.reject(); });
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_EQ(dialog.commands, std::vector<int>{2});
}

TEST_F(QtUi, MenuKeepsIdsTextsAndStatesAndPostsTheChoiceToItsOwner) {
    // The separator has id 0 and keeps its place in the id list, hence 1, 0, 2, 3 below.
    const MenuTemplate resource{129, "TRAY",
                                {{1, "One"}, {0, "", kSeparator}, {2, "Two", kGrayed}, {3, "Three", kChecked}}};
    CMenu menu(resource);
    EXPECT_EQ(menu.ItemIds(), (std::vector<int>{1, 0, 2, 3}));
    EXPECT_TRUE(menu.IsGrayed(2));
    EXPECT_TRUE(menu.IsChecked(3));
    EXPECT_TRUE(menu.SetItemText(1, "Release : cam "));
    // Lifts the grayed state that the template gave item 2; the presenter below checks for it.
    EXPECT_TRUE(menu.EnableMenuItem(2, true));
    EXPECT_FALSE(menu.EnableMenuItem(77, true));
    EXPECT_TRUE(menu.RemoveItem(3));
    Receiver owner;
    std::string seenText;
    // Stands in for the user's choice. It returns 2 only if the item is no longer grayed, and
    // otherwise 0, which fails the expectation on TrackPopupMenu.
    CMenu::SetPopupPresenter([&](CMenu& shown, QPoint) {
        seenText = shown.ItemText(1);
        return shown.IsGrayed(2) ? 0 : 2;
    });
    EXPECT_EQ(menu.TrackPopupMenu(QPoint(10, 10), owner.GetSafeHwnd()), 2);
    // The presenter is shared by all menus and captures a local variable, so it must not stay
    // installed after this test.
    CMenu::SetPopupPresenter({});
    EXPECT_EQ(seenText, "Release : cam ");
    // The choice is also posted to the owner, so it arrives only when messages are pumped.
    // Receiver logs the one command twice, hence two entries.
    ASSERT_TRUE(test::PumpUntil([&] { return owner.seen.size() >= 2; }));
    EXPECT_EQ(owner.seen.back(), (std::pair<UINT, WPARAM>{WM_COMMAND, 2}));
    EXPECT_EQ(menu.ItemIds(), (std::vector<int>{1, 0, 2}));
}

TEST_F(QtUi, MaskRegionKeepsExactlyTheNonBlackPixels) {
    QImage mask(5, 4, QImage::Format_RGB32);
    mask.fill(Qt::black);
    mask.setPixel(1, 0, qRgb(255, 255, 255));
    mask.setPixel(2, 0, qRgb(0, 0, 1));  // nearly black still belongs to the shape
    mask.setPixel(4, 3, qRgb(10, 0, 0));
    const QRegion region = RegionFromMask(mask);
    // Compares every point of the 5 by 4 image with its pixel. Masking with 0xFFFFFF drops the
    // alpha byte, without which opaque black, 0xFF000000, would count as non-zero.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(region.contains(QPoint(x, y)), (mask.pixel(x, y) & 0xFFFFFF) != 0) << x << "," << y;
    QImage black(3, 3, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_TRUE(RegionFromMask(black).isEmpty());
}
