// The remote settings dialog driven as a user would: what it shows of the
// record, the port check of OK (the record is stored before it), the digits-
// only port and the 19-character password.
#include "remote/ui/CRemoteSettings.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstring>

#include "app/dialogs/DialogFixture.h"
#include "store/SettingsStore.h"

using namespace platform;
using Dialog = CRemoteSettings;

namespace {

RemoteSettings Record(std::uint32_t port, const char* password) {
    // Starting from zero leaves pan_tilt, focus and rec off, which gives the dialog a mix of set
    // and clear boxes. It also keeps the last byte of the password zero, which strncpy does not
    // write for a long text.
    RemoteSettings record{};
    record.port = port;
    record.server = 1;
    record.zoom = 1;
    record.snap = 1;
    std::strncpy(record.password, password, sizeof record.password - 1);
    return record;
}

class RemoteSettingsDialog : public test::DialogFixture {
protected:
    void SetUp() override {
        // Message boxes are noted as "caption: text" and answered with OK at once, so a refusal
        // does not stop the test to wait for a user.
        SetMessageBoxPresenter([this](const MessageBoxRequest& box) {
            boxes.push_back(box.caption + ": " + box.text);
            return IDOK;
        });
    }
    // Runs the dialog; inside, `fill` edits it and OK is clicked, then, when
    // the dialog is still open, Cancel. The dialog's result.
    int Run(Dialog& dialog, const std::function<void(Dialog&)>& fill) {
        // DoModal returns only after the dialog has closed, so the user's part is queued first and
        // runs inside the dialog's own event loop. The captured references stay valid because Run
        // is still waiting in DoModal then.
        QTimer::singleShot(0, &dialog, [&] {
            fill(dialog);
            dialog.Item<QAbstractButton>(IDOK)->click();
            // click() runs the OK handler before it returns, so a dialog that is still visible has
            // refused the input. Cancel must follow, or DoModal would never return.
            if (dialog.isVisible()) {
                stayedOpen = true;
                dialog.Item<QAbstractButton>(IDCANCEL)->click();
            }
        });
        return dialog.DoModal();
    }
    static void Type(Dialog& dialog, int id, const QString& text) {
        auto* edit = dialog.Item<QLineEdit>(id);
        edit->clear();
        // Sends single key presses, because a validator filters what is typed but not what setText
        // puts in.
        QTest::keyClicks(edit, text);
    }

    std::vector<std::string> boxes;
    bool stayedOpen = false;
};

}  // namespace

TEST_F(RemoteSettingsDialog, ShowsTheRecordAndOkReadsBackEveryField) {
    Dialog dialog(Record(9100, "secret"));
    const int result = Run(dialog, [&](Dialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Remote Settings");
        EXPECT_EQ(d.GetDlgItemText(Dialog::kIdPort), "9100");
        EXPECT_EQ(d.GetDlgItemText(Dialog::kIdPassword), "secret");
        EXPECT_EQ(d.Item<QLineEdit>(Dialog::kIdPassword)->echoMode(), QLineEdit::Password);
        const std::pair<int, bool> boxes[] = {{Dialog::kIdAllow, true}, {Dialog::kIdPanTilt, false},
                                              {Dialog::kIdZoom, true},  {Dialog::kIdFocus, false},
                                              {Dialog::kIdRec, false},  {Dialog::kIdSnap, true}};
        for (const auto& [id, checked] : boxes) EXPECT_EQ(d.IsDlgButtonChecked(id), checked) << id;
        EXPECT_TRUE(d.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The user's changes.
        d.Item<QAbstractButton>(Dialog::kIdZoom)->click();
        // Zoom goes from on to off and focus from off to on, so both directions of a change are
        // read back.
        d.Item<QAbstractButton>(Dialog::kIdFocus)->click();
        // The keys x and a are dropped one by one and the digits around them stay: "5x0a00"
        // becomes "5000". Of the 26 letters typed below, the first 19 remain, up to s.
        Type(d, Dialog::kIdPort, "5x0a00");
        Type(d, Dialog::kIdPassword, "abcdefghijklmnopqrstuvwxyz");
        EXPECT_EQ(d.GetDlgItemText(Dialog::kIdPort), "5000");
        EXPECT_EQ(d.GetDlgItemText(Dialog::kIdPassword), "abcdefghijklmnopqrs");
    });
    ASSERT_EQ(result, IDOK);
    EXPECT_FALSE(stayedOpen);
    EXPECT_TRUE(boxes.empty());
    const RemoteSettings& got = dialog.Settings();
    // The dialog hands back the typed port unchanged, since 5000 lies within its own range of 1025
    // to 65535.
    EXPECT_EQ(got.port, 5000u);
    EXPECT_EQ(got.server, 1u);
    EXPECT_EQ(got.pan_tilt, 0u);
    EXPECT_EQ(got.zoom, 0u);
    EXPECT_EQ(got.focus, 1u);
    EXPECT_EQ(got.rec, 0u);
    EXPECT_EQ(got.snap, 1u);
    EXPECT_STREQ(got.password, "abcdefghijklmnopqrs");

    // Stored at once; the store's own port rule turns 5000 into 9000 at the next load.
    RemoteSettings stored{};
    LoadRemoteSettings(stored);
    EXPECT_EQ(stored.port, 9000u);
    EXPECT_EQ(stored.focus, 1u);
    EXPECT_STREQ(stored.password, "abcdefghijklmnopqrs");
}

TEST_F(RemoteSettingsDialog, PortOutsideTheRangeKeepsTheDialogOpen) {
    // Both limits are tried from either side. "99999999999" does not fit in 32 bits, and
    // "00001025" shows that the value counts, not the number of digits.
    const struct {
        const char* typed;
        bool accepted;
    } cases[] = {{"80", false},    {"1024", false},  {"1025", true},        {"65535", true},
                 {"65536", false}, {"", false},      {"99999999999", false}, {"00001025", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The members outlive one round of the loop, so a box or flag of the previous case must
        // not count for this one.
        boxes.clear();
        stayedOpen = false;
        Dialog dialog(Record(9000, "pw"));
        const int result = Run(dialog, [&](Dialog& d) { Type(d, Dialog::kIdPort, c.typed); });
        // After a refusal the result is IDCANCEL, which comes from the Cancel that Run clicks to
        // get out.
        EXPECT_EQ(result, c.accepted ? IDOK : IDCANCEL);
        EXPECT_EQ(stayedOpen, !c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_EQ(boxes, (std::vector<std::string>{"Vistrelo: Please enter an integer between 1025 and 65535."}));
        }
    }
}

TEST_F(RemoteSettingsDialog, RefusedPortIsStoredAlready) {
    Dialog dialog(Record(9000, "pw"));
    Run(dialog, [&](Dialog& d) { Type(d, Dialog::kIdPort, "80"); });
    ASSERT_TRUE(stayedOpen);
    // The registry has the refused record; its load holds the port within 9000..65535.
    RemoteSettings stored{};
    LoadRemoteSettings(stored);
    EXPECT_EQ(stored.port, 9000u);
    // The Cancel that Run clicked after the refusal has not taken the stored record back.
    EXPECT_EQ(stored.server, 1u);
    EXPECT_EQ(stored.zoom, 1u);
}

TEST_F(RemoteSettingsDialog, AnEmptyPasswordWithTheServerAllowedIsQuestioned) {
    const std::string question =
        "Vistrelo: No remote access password is set: every login to the web remote will be refused until one is "
        "set.\n\nSet a password now?";
    const struct {
        const char* label;
        bool allow;
        const char* password;
        int answer;
        bool asked, accepted;
    } cases[] = {
        {"back to the field", true, "", IDYES, true, false},
        {"kept empty", true, "", IDNO, true, true},
        {"server not allowed", false, "", IDYES, false, true},
        {"a password", true, "pw", IDYES, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        boxes.clear();
        stayedOpen = false;
        std::vector<UINT> styles;
        SetMessageBoxPresenter([&](const MessageBoxRequest& box) {
            boxes.push_back(box.caption + ": " + box.text);
            styles.push_back(box.style);
            return c.answer;
        });
        RemoteSettings before = Record(9100, "old");
        SaveRemoteSettings(before);
        Dialog dialog(before);
        bool passwordFocused = false;
        const int result = Run(dialog, [&](Dialog& d) {
            if (!c.allow) d.Item<QAbstractButton>(Dialog::kIdAllow)->click();
            Type(d, Dialog::kIdPassword, c.password);
            // Seen right after the click on OK, before the fixture cancels.
            QObject::connect(d.Item<QAbstractButton>(IDOK), &QAbstractButton::clicked, &d, [&] {
                passwordFocused = d.focusWidget() == d.Item<QLineEdit>(Dialog::kIdPassword);
            });
        });
        EXPECT_EQ(result, c.accepted ? IDOK : IDCANCEL);
        EXPECT_EQ(boxes, c.asked ? std::vector<std::string>{question} : std::vector<std::string>{});
        if (c.asked) {
            EXPECT_EQ(styles.at(0), MB_YESNO | MB_ICONEXCLAMATION);
        }
        RemoteSettings stored{};
        LoadRemoteSettings(stored);
        EXPECT_STREQ(stored.password, c.accepted ? c.password : "old") << "going back stores nothing";
        if (!c.accepted) {
            EXPECT_TRUE(passwordFocused);
        }
    }
}

TEST_F(RemoteSettingsDialog, TheViscaListenerIsOffOnTheLoopbackUntilTurnedOnAndTakesOnlyNumericAddresses) {
    const char* notAnAddress =
        "Vistrelo: The VISCA address must be a numeric IP address: 127.0.0.1 lets only this computer in, 0.0.0.0 "
        "every network, or the address of the one network your controllers are on.";
    const struct {
        const char* label;
        const char* address;
        const char* port;
        const char* refusal;  // nullptr when OK closes the dialog
    } cases[] = {
        {"every network", "0.0.0.0", "52381", nullptr},
        {"IPv6 loopback", "::1", "1", nullptr},
        {"a host name", "localhost", "52381", notAnAddress},
        {"empty", "", "52381", notAnAddress},
        {"port 0", "127.0.0.1", "0", "Vistrelo: Please enter an integer between 1 and 65535."},
        {"port 65536", "127.0.0.1", "65536", "Vistrelo: Please enter an integer between 1 and 65535."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        boxes.clear();
        stayedOpen = false;
        ViscaSettings stored{};
        LoadViscaSettings(stored);
        ASSERT_EQ(stored.on, 0u) << "nothing stored a listener that is on";
        Dialog dialog(Record(9000, "pw"));
        const int result = Run(dialog, [&](Dialog& d) {
            EXPECT_FALSE(d.IsDlgButtonChecked(Dialog::kIdViscaAllow));
            EXPECT_EQ(d.GetDlgItemText(Dialog::kIdViscaAddress), "127.0.0.1");
            EXPECT_EQ(d.GetDlgItemText(Dialog::kIdViscaPort), "52381");
            d.Item<QAbstractButton>(Dialog::kIdViscaAllow)->click();
            Type(d, Dialog::kIdViscaAddress, c.address);
            Type(d, Dialog::kIdViscaPort, c.port);
        });
        const char* refusal = c.refusal;
        EXPECT_EQ(result, refusal ? IDCANCEL : IDOK);
        EXPECT_EQ(boxes, refusal ? std::vector<std::string>{refusal} : std::vector<std::string>{});
        LoadViscaSettings(stored);
        if (refusal) {
            EXPECT_EQ(stored.on, 0u) << "a refused listener is not stored";
            continue;
        }
        EXPECT_EQ(dialog.Visca().on, 1u);
        EXPECT_STREQ(dialog.Visca().address, c.address);
        EXPECT_EQ(stored.on, 1u);
        EXPECT_STREQ(stored.address, c.address);
        EXPECT_EQ(stored.port, static_cast<std::uint32_t>(std::atoi(c.port)));
        // The next case starts from a listener that is off again.
        ViscaSettings off = stored;
        off.on = 0;
        std::strcpy(off.address, "127.0.0.1");
        off.port = 52381;
        SaveViscaSettings(off);
    }
}
