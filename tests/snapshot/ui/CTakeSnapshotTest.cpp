// The Snapshot dialog driven as a user would, with a grabber that hands out
// pattern frames at the output size (320 x 240) or the camera's (720 x 480).
#include "snapshot/ui/CTakeSnapshot.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "SnapshotUiFixture.h"
#include "store/SettingsStore.h"
#include "platform/kernel/Paths.h"
#include "snapshot/ui/CSnapDisplay2.h"
#include "snapshot/ui/SnapshotFileDialogs.h"
#include "support/FileSizeLimit.h"
#include "support/PicturesHome.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The two sizes differ in width and height, so the size of a saved picture is enough to tell which
// grab mode produced it.
constexpr int kOutputWidth = 320, kOutputHeight = 240;
constexpr int kDeviceWidth = 720, kDeviceHeight = 480;
// Largest difference per colour channel accepted when a saved JPEG is read back. The check on the
// rendered dialog uses 2 instead, because no compression lies between the frame and the screen.
constexpr int kJpegTolerance = 40;

// N is deduced from the array, so snprintf cuts text that is too long at N - 1 characters and
// still terminates it. A plain pointer does not compile here, which keeps a wrong size from
// slipping in.
template <std::size_t N>
void Set(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// The dialog works on the fixture's own settings, so tests set them before Open() and read the
// results back from the same struct. Frames, answers and recorded requests live here too, because
// the grabber and the presenters reach them through a captured this.
class TakeSnapshot : public test::SnapshotUiTest {
protected:
    test::TempDir folder{"vistrelo-snaps"};
    SnapSettings settings{};
    std::vector<std::uint8_t> outputFrame = test::PatternFrame(kOutputWidth, kOutputHeight);
    std::vector<std::uint8_t> deviceFrame = test::PatternFrame(kDeviceWidth, kDeviceHeight);
    // Modes in the order the dialog asked for them: 0 for the output size, 1 for the camera size.
    // Grabs that return no frame are recorded as well.
    std::vector<int> grabModes;
    // When false, the grabber returns null and leaves width and height unset, as if no frame had
    // arrived in time.
    bool frameComes = true;
    std::vector<snapshot::SaveFileRequest> saveRequests;
    // No value stands for a cancelled dialog, which is the starting state. The presenter reads it
    // at each request, so a test can change the answer between two clicks.
    std::optional<std::string> saveAnswer;
    std::vector<snapshot::FolderRequest> folderRequests;
    std::optional<std::string> folderAnswer;
    std::unique_ptr<CTakeSnapshot> dialog;

    // Redirects automatic saving to the temporary folder in memory only. The stored settings keep
    // their own folder until a dialog saves, and some tests rely on that difference.
    void SetUp() override {
        LoadSnapSettings(settings);
        Set(settings.AutoFolder, folder.str());
        snapshot::SetSaveFilePresenter([this](const snapshot::SaveFileRequest& request) {
            saveRequests.push_back(request);
            return saveAnswer;
        });
        snapshot::SetFolderPresenter([this](const snapshot::FolderRequest& request) {
            folderRequests.push_back(request);
            return folderAnswer;
        });
    }

    // The dialog goes first, because its destructor still stores and saves the settings. Clearing
    // the presenters then drops the lambdas that captured this fixture, so none outlives it.
    void TearDown() override {
        dialog.reset();
        snapshot::SetSaveFilePresenter({});
        snapshot::SetFolderPresenter({});
    }

    // Creates the dialog hidden, shows it and waits until it is exposed, so that later clicks meet
    // a laid-out window. A failed ASSERT here leaves just this helper; the calling test carries
    // on.
    void Open() {
        dialog = std::make_unique<CTakeSnapshot>(
            settings,
            [this](int mode, int* width, int* height) -> std::uint8_t* {
                // Recorded before the check for a frame, so a failed grab counts as an attempt.
                grabModes.push_back(mode);
                if (!frameComes) return nullptr;
                // The returned pointer refers to a vector that belongs to the fixture and is not
                // resized while the dialog lives, so it stays valid after the call.
                std::vector<std::uint8_t>& frame = mode == 0 ? outputFrame : deviceFrame;
                *width = mode == 0 ? kOutputWidth : kDeviceWidth;
                *height = mode == 0 ? kOutputHeight : kDeviceHeight;
                return frame.data();
            },
            nullptr);
        ASSERT_TRUE(dialog->Create());
        ASSERT_FALSE(dialog->isVisible());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    // Sends a real mouse press and release to the control. The tests check the outcome right after
    // it, so the work of a button has to be finished when this returns.
    void Click(int id) {
        auto* button = dialog->Item<QAbstractButton>(id);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Empties the field first, since typed keys would otherwise be added to the old text. Sending
    // single keys lets the edit apply its own input rules, as it would for a user.
    void Type(int id, const std::string& text) {
        auto* edit = dialog->Item<QLineEdit>(id);
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, QString::fromStdString(text));
    }

    bool Enabled(int id) const { return dialog->GetDlgItem(id)->isEnabled(); }

    // Lists one level, subfolders included, in an order the file system chooses. With more than
    // one file, compare counts or sort first. It throws when the folder does not exist.
    std::vector<std::string> FilesIn(const fs::path& where) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) names.push_back(entry.path().filename().string());
        return names;
    }
};

// The index text is read as a number, padded to five digits for the file name, then raised by one
// and written back to the field and the settings. "7" gives pics00007.jpg and then "00008"; "abc"
// counts as 0; 99999 goes on to the six-digit "100000" instead of wrapping.
TEST_F(TakeSnapshot, AutomaticNamesFollowTheIndexField) {
    struct Case {
        const char* index;
        const char* file;
        const char* next;
    };
    const Case cases[] = {
        {"7", "pics00007.jpg", "00008"},
        {"abc", "pics00000.jpg", "00001"},
        {"99999", "pics99999.jpg", "100000"},
    };
    // One dialog serves all cases, so files and grab modes add up and are counted after the loop.
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Type(CTakeSnapshot::kIdIndex, c.index);
        Click(CTakeSnapshot::kIdSnap);
        const fs::path file = folder.path() / c.file;
        // Fatal, because the image checks below need the file.
        ASSERT_TRUE(fs::exists(file));
        const QImage saved(QString::fromStdString(file.string()));
        ASSERT_EQ(saved.size(), QSize(kOutputWidth, kOutputHeight));
        EXPECT_TRUE(test::ShowsPattern(saved, QPoint(0, 0), kOutputWidth, kOutputHeight, kJpegTolerance));
        EXPECT_EQ(dialog->GetDlgItemText(CTakeSnapshot::kIdIndex), c.next);
        EXPECT_STREQ(settings.Index, c.next);
    }
    // Exactly one file per case: none was overwritten and no extra one was left behind.
    EXPECT_EQ(FilesIn(folder.path()).size(), 3u);
    EXPECT_EQ(grabModes, (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(boxes.empty());
}

// A snapshot that could not be written says why, with the warning icon, and
// its number is taken by the next try that works; nothing is left behind.
TEST_F(TakeSnapshot, FailedSnapshotSaysWhyAndKeepsItsNumber) {
    Set(settings.Index, "0007");
    const std::string missing = folder.str() + "/gone";
    Set(settings.AutoFolder, missing);
    Open();
    Click(CTakeSnapshot::kIdSnap);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "JpegFile :\nCan't open " + missing + "/pics00007.jpg\n" + std::strerror(ENOENT));
    EXPECT_EQ(boxes[0].style & 0xF0u, platform::MB_ICONEXCLAMATION);
    EXPECT_EQ(dialog->GetDlgItemText(CTakeSnapshot::kIdIndex), "0007");
    EXPECT_STREQ(settings.Index, "0007");
    dialog.reset();

    // A write that fails half way (a full disk alike), shown every time.
    boxes.clear();
    Set(settings.AutoFolder, folder.str());
    Open();
    for (int attempt = 0; attempt < 2; ++attempt) {
        test::FileSizeLimit limit(1000);
        Click(CTakeSnapshot::kIdSnap);
    }
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) EXPECT_NE(box.text.find(std::strerror(EFBIG)), std::string::npos) << box.text;
    EXPECT_TRUE(FilesIn(folder.path()).empty());
    EXPECT_EQ(dialog->GetDlgItemText(CTakeSnapshot::kIdIndex), "0007");
    Click(CTakeSnapshot::kIdSnap);
    EXPECT_EQ(FilesIn(folder.path()), std::vector<std::string>{"pics00007.jpg"});
    EXPECT_EQ(dialog->GetDlgItemText(CTakeSnapshot::kIdIndex), "00008");
}

// The defaults put snapshots in a "Vistrelo" folder of the user's pictures
// folder, made when the first picture goes there.
TEST_F(TakeSnapshot, DefaultsAndTheFolderBrowser) {
    test::PicturesHome home("$HOME/Bilder");
    const std::string pictures = home.str() + "/Bilder/Vistrelo";
    SnapSettings defaults{};
    LoadSnapSettings(defaults);
    settings = defaults;
    Open();
    EXPECT_EQ(dialog->windowTitle(), "Snapshot");
    EXPECT_EQ(dialog->GetDlgItemText(CTakeSnapshot::kIdLocation), pictures);
    EXPECT_EQ(dialog->GetDlgItemText(CTakeSnapshot::kIdPrefix), "pics");
    EXPECT_EQ(dialog->GetDlgItemText(CTakeSnapshot::kIdIndex), "0000");
    EXPECT_TRUE(dialog->Item<QLineEdit>(CTakeSnapshot::kIdLocation)->isReadOnly());
    EXPECT_TRUE(dialog->IsDlgButtonChecked(CTakeSnapshot::kIdVistreloSize));
    EXPECT_FALSE(dialog->IsDlgButtonChecked(CTakeSnapshot::kIdDeviceSize));
    EXPECT_FALSE(fs::exists(pictures));
    Click(CTakeSnapshot::kIdSnap);
    EXPECT_EQ(FilesIn(pictures), std::vector<std::string>{"pics00000.jpg"});
    EXPECT_TRUE(boxes.empty());

    // A cancelled browser changes nothing; a chosen folder becomes the location.
    Click(CTakeSnapshot::kIdBrowse);
    ASSERT_EQ(folderRequests.size(), 1u);
    EXPECT_EQ(folderRequests[0].title, "Select snapshot location.");
    EXPECT_EQ(folderRequests[0].initialFolder, pictures);
    EXPECT_EQ(folderRequests[0].owner, dialog.get());
    EXPECT_STREQ(settings.AutoFolder, pictures.c_str());
    folderAnswer = folder.str();
    Click(CTakeSnapshot::kIdBrowse);
    EXPECT_STREQ(settings.AutoFolder, folder.str().c_str());
    EXPECT_EQ(dialog->GetDlgItemText(CTakeSnapshot::kIdLocation), folder.str());

    Click(CTakeSnapshot::kIdSnap);
    EXPECT_EQ(FilesIn(folder.path()), std::vector<std::string>{"pics00001.jpg"});
    EXPECT_STREQ(settings.Index, "00002");
    EXPECT_EQ(dialog->GetDlgItemText(CTakeSnapshot::kIdIndex), "00002");
}

// Each pass empties one of the two fields. The warning stops the saving and the counting, but not
// the grab that comes before them.
TEST_F(TakeSnapshot, EmptyPrefixOrIndexWarnsAndWritesNothing) {
    for (const int emptied : {CTakeSnapshot::kIdPrefix, CTakeSnapshot::kIdIndex}) {
        SCOPED_TRACE(emptied);
        // Both passes share one fixture, so recorded boxes and grab modes are cleared to keep the
        // expected counts at 1.
        boxes.clear();
        // The dialog of the first pass stored its emptied field when it was destroyed, so both
        // texts are filled in again before the next one opens.
        Set(settings.Prefix, "pics");
        Set(settings.Index, "0042");
        Open();
        dialog->Item<QLineEdit>(emptied)->clear();
        Click(CTakeSnapshot::kIdSnap);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Prefix or Index number cannot be empty");
        EXPECT_EQ(boxes[0].caption, "Vistrelo");
        // The mask keeps the icon bits, so the check does not depend on which buttons the box has.
        EXPECT_EQ(boxes[0].style & 0xF0u, platform::MB_ICONEXCLAMATION);
        EXPECT_TRUE(FilesIn(folder.path()).empty());
        // A refused snapshot leaves the index where it was, ready for the next try.
        EXPECT_STREQ(settings.Index, "0042");
        // The frame was still taken and shown.
        EXPECT_EQ(grabModes.size(), 1u);
        grabModes.clear();
        // Destroyed before the settings are refilled. Left to Open(), the old dialog would go
        // after the new one was built and store its emptied field over the fresh values.
        dialog.reset();
    }
}

// Switches the radio buttons both ways and checks that each snapshot asks the grabber for the
// matching mode and writes a picture of that size.
TEST_F(TakeSnapshot, DeviceSizeRadioGrabsAtTheCameraSize) {
    Open();
    Click(CTakeSnapshot::kIdDeviceSize);
    // Written at once, not only when the dialog closes.
    EXPECT_STREQ(settings.UseVistreloSize, "no");
    Type(CTakeSnapshot::kIdIndex, "1");
    Click(CTakeSnapshot::kIdSnap);
    const QImage big(QString::fromStdString((folder.path() / "pics00001.jpg").string()));
    ASSERT_EQ(big.size(), QSize(kDeviceWidth, kDeviceHeight));
    EXPECT_TRUE(test::ShowsPattern(big, QPoint(0, 0), kDeviceWidth, kDeviceHeight, kJpegTolerance));

    Click(CTakeSnapshot::kIdVistreloSize);
    EXPECT_STREQ(settings.UseVistreloSize, "yes");
    Click(CTakeSnapshot::kIdSnap);
    // Nothing was typed for this one: the first snapshot had moved the index from 1 to 2.
    const QImage small(QString::fromStdString((folder.path() / "pics00002.jpg").string()));
    EXPECT_EQ(small.size(), QSize(kOutputWidth, kOutputHeight));
    EXPECT_EQ(grabModes, (std::vector<int>{1, 0}));
}

TEST_F(TakeSnapshot, AutoSaveOffLeavesSavingToTheSaveDialog) {
    Set(settings.SingleImage, folder.str() + "/old/mypic.jpg");
    Open();
    EXPECT_EQ(dialog->GetDlgItemText(CTakeSnapshot::kIdSnap), "Snap && Save");
    EXPECT_FALSE(Enabled(CTakeSnapshot::kIdSave));
    Click(CTakeSnapshot::kIdAutoSave);
    EXPECT_EQ(dialog->GetDlgItemText(CTakeSnapshot::kIdSnap), "Snap");
    EXPECT_TRUE(Enabled(CTakeSnapshot::kIdSave));
    for (const int id : {CTakeSnapshot::kIdPrefix, CTakeSnapshot::kIdIndex, CTakeSnapshot::kIdBrowse})
        EXPECT_FALSE(Enabled(id)) << id;

    // Nothing grabbed yet: no dialog.
    Click(CTakeSnapshot::kIdSave);
    EXPECT_TRUE(saveRequests.empty());

    Click(CTakeSnapshot::kIdSnap);
    EXPECT_TRUE(FilesIn(folder.path()).empty());
    EXPECT_EQ(grabModes.size(), 1u);

    // Cancelled: nothing written, nothing remembered.
    Click(CTakeSnapshot::kIdSave);
    ASSERT_EQ(saveRequests.size(), 1u);
    const snapshot::SaveFileRequest& asked = saveRequests[0];
    EXPECT_EQ(asked.title, "Save Snapshot");
    EXPECT_EQ(asked.filterName, "Jpeg files (*.jpg)");
    EXPECT_EQ(asked.filterPattern, "*.jpg");
    EXPECT_EQ(asked.defaultExtension, "jpg");
    EXPECT_EQ(asked.initialFolder, folder.str() + "/old");
    EXPECT_EQ(asked.fileName, "pics00000.jpg");  // the next automatic name
    EXPECT_TRUE(asked.confirmOverwrite);
    EXPECT_EQ(asked.owner, dialog.get());
    EXPECT_TRUE(FilesIn(folder.path()).empty());
    EXPECT_EQ(std::string(settings.SingleImage), folder.str() + "/old/mypic.jpg");

    const std::string chosen = folder.str() + "/chosen.jpg";
    saveAnswer = chosen;
    Click(CTakeSnapshot::kIdSave);
    EXPECT_STREQ(settings.SingleImage, chosen.c_str());
    const QImage saved(QString::fromStdString(chosen));
    ASSERT_EQ(saved.size(), QSize(kOutputWidth, kOutputHeight));
    EXPECT_TRUE(test::ShowsPattern(saved, QPoint(0, 0), kOutputWidth, kOutputHeight, kJpegTolerance));
    // Saving does not grab again.
    EXPECT_EQ(grabModes.size(), 1u);
    // Another name leaves the number; the proposed one takes it.
    EXPECT_STREQ(settings.Index, "0000");
    saveAnswer = folder.str() + "/pics00000.jpg";
    Click(CTakeSnapshot::kIdSave);
    EXPECT_TRUE(fs::exists(*saveAnswer));
    EXPECT_STREQ(settings.Index, "00001");
    EXPECT_EQ(dialog->GetDlgItemText(CTakeSnapshot::kIdIndex), "00001");
    saveAnswer.reset();
    Click(CTakeSnapshot::kIdSave);
    ASSERT_EQ(saveRequests.size(), 4u);
    EXPECT_EQ(saveRequests[3].fileName, "pics00001.jpg");

    Click(CTakeSnapshot::kIdAutoSave);
    EXPECT_EQ(dialog->GetDlgItemText(CTakeSnapshot::kIdSnap), "Snap && Save");
    EXPECT_FALSE(Enabled(CTakeSnapshot::kIdSave));
    EXPECT_TRUE(Enabled(CTakeSnapshot::kIdPrefix));
}

// States set before Open() must give the same labels and enabled controls as clicking does,
// without any click.
TEST_F(TakeSnapshot, OpensInTheStoredStates) {
    Set(settings.IsAuto, "Yes");  // "yes" only, exactly
    Set(settings.UseVistreloSize, "no");
    Open();
    EXPECT_FALSE(dialog->IsDlgButtonChecked(CTakeSnapshot::kIdAutoSave));
    EXPECT_EQ(dialog->GetDlgItemText(CTakeSnapshot::kIdSnap), "Snap");
    EXPECT_TRUE(Enabled(CTakeSnapshot::kIdSave));
    EXPECT_FALSE(Enabled(CTakeSnapshot::kIdIndex));
    EXPECT_TRUE(dialog->IsDlgButtonChecked(CTakeSnapshot::kIdDeviceSize));
    EXPECT_FALSE(dialog->IsDlgButtonChecked(CTakeSnapshot::kIdVistreloSize));
}

// A grab without a frame must leave both the preview and the frame kept for saving as they were.
TEST_F(TakeSnapshot, GrabTimeOutKeepsThePreviousFrame) {
    // With automatic saving off, Snap writes no file, so the later Save shows which frame was
    // kept.
    Set(settings.IsAuto, "no");
    Open();
    Click(CTakeSnapshot::kIdSnap);
    CSnapDisplay2* preview = dialog->Preview();
    ASSERT_NE(preview, nullptr);
    // Rendered pixels of the preview, compared exactly after the failed grab.
    const QImage before = preview->grab().toImage();
    frameComes = false;
    Click(CTakeSnapshot::kIdSnap);
    // Two modes show that the second grab was really attempted and not skipped.
    EXPECT_EQ(grabModes.size(), 2u);
    EXPECT_EQ(preview->grab().toImage(), before);
    // "Save ..." still has the first frame.
    saveAnswer = folder.str() + "/kept.jpg";
    Click(CTakeSnapshot::kIdSave);
    EXPECT_EQ(QImage(QString::fromStdString(*saveAnswer)).size(), QSize(kOutputWidth, kOutputHeight));
}

// Escape, on the dialog or in a field, closes it as the close box does: the
// fields are stored and saved.
TEST_F(TakeSnapshot, EscapeClosesAsTheCloseBoxDoes) {
    for (const bool inField : {false, true}) {
        SCOPED_TRACE(inField);
        Open();
        Type(CTakeSnapshot::kIdPrefix, inField ? "field" : "dialog");
        QWidget* target = inField ? static_cast<QWidget*>(dialog->Item<QLineEdit>(CTakeSnapshot::kIdPrefix))
                                  : static_cast<QWidget*>(dialog.get());
        QTest::keyClick(target, Qt::Key_Escape);
        ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
        SnapSettings stored{};
        LoadSnapSettings(stored);
        EXPECT_STREQ(stored.Prefix, inField ? "field" : "dialog");
        dialog.reset();
    }
}

// Typed text reaches the settings and the store when the dialog closes, even though the dialog
// object lives on.
TEST_F(TakeSnapshot, CloseStoresTheFieldsAndSavesThem) {
    Open();
    Type(CTakeSnapshot::kIdPrefix, "shot");
    Type(CTakeSnapshot::kIdIndex, "12");
    // Just a path to be remembered: no snapshot follows, so the folder need not exist.
    folderAnswer = folder.str() + "/elsewhere";
    Click(CTakeSnapshot::kIdBrowse);
    Click(CTakeSnapshot::kIdAutoSave);
    Click(CTakeSnapshot::kIdDeviceSize);

    dialog->close();  // the close box
    ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
    EXPECT_STREQ(settings.Prefix, "shot");
    // Stored as typed. Padding to five digits comes with a snapshot, not with closing.
    EXPECT_STREQ(settings.Index, "12");
    EXPECT_STREQ(settings.IsAuto, "no");
    EXPECT_STREQ(settings.UseVistreloSize, "no");

    // A fresh struct read from the store shows that the values were saved, not merely changed in
    // memory.
    SnapSettings stored{};
    LoadSnapSettings(stored);
    EXPECT_STREQ(stored.Prefix, "shot");
    EXPECT_STREQ(stored.Index, "12");
    EXPECT_STREQ(stored.AutoFolder, (folder.str() + "/elsewhere").c_str());
    EXPECT_STREQ(stored.IsAuto, "no");
    EXPECT_STREQ(stored.UseVistreloSize, "no");

    // Shown again, it is the same dialog with the same fields.
    dialog->show();
    EXPECT_EQ(dialog->GetDlgItemText(CTakeSnapshot::kIdPrefix), "shot");
}

// Destroying an open dialog without closing it first must store and save just as closing does.
TEST_F(TakeSnapshot, DestroyStoresAndSaves) {
    Open();
    Type(CTakeSnapshot::kIdPrefix, "gone");
    Click(CTakeSnapshot::kIdAutoSave);
    dialog.reset();
    EXPECT_STREQ(settings.Prefix, "gone");
    SnapSettings stored{};
    LoadSnapSettings(stored);
    EXPECT_STREQ(stored.Prefix, "gone");
    EXPECT_STREQ(stored.IsAuto, "no");
    // This folder was set in memory by SetUp, so the save covers settings the user did not touch
    // in the dialog.
    EXPECT_STREQ(stored.AutoFolder, folder.str().c_str());
}

// Without Create() there are no controls to read, so the destructor must neither change the
// settings nor save them. "kept" stays in memory while the store still has "pics", which tells the
// two apart.
TEST_F(TakeSnapshot, DestroyedUnopenedLeavesTheSettingsAlone) {
    Set(settings.Prefix, "kept");
    { CTakeSnapshot never(settings, {}, nullptr); }
    EXPECT_STREQ(settings.Prefix, "kept");
    SnapSettings stored{};
    LoadSnapSettings(stored);
    EXPECT_STREQ(stored.Prefix, "pics");
}

// Records every control's geometry at the starting size, resizes twice, and compares each control
// with its old place plus a multiple of the size change.
TEST_F(TakeSnapshot, ResizeKeepsTheBottomRowsAndStretchesThePreview) {
    Open();
    const QSize start = dialog->size();
    CSnapDisplay2* preview = dialog->Preview();
    // Margins of 10 at the left and right, 40 above and 80 below; the 120 is 40 + 80. At the
    // minimum of 386 x 220 that leaves a preview of 366 x 100.
    EXPECT_EQ(preview->geometry(), QRect(10, 40, start.width() - 20, start.height() - 120));
    EXPECT_GE(start.width(), CTakeSnapshot::kMinWidth);
    EXPECT_GE(start.height(), CTakeSnapshot::kMinHeight);

    const std::vector<int> ids = {CTakeSnapshot::kIdSnap,      CTakeSnapshot::kIdDeviceSize, CTakeSnapshot::kIdVistreloSize,
                                  CTakeSnapshot::kIdAutoSave,  CTakeSnapshot::kIdLocation,   CTakeSnapshot::kIdBrowse,
                                  CTakeSnapshot::kIdPrefixLabel, CTakeSnapshot::kIdPrefix,   CTakeSnapshot::kIdIndexLabel,
                                  CTakeSnapshot::kIdIndex,     CTakeSnapshot::kIdSave};
    std::map<int, QRect> before;
    for (const int id : ids) before[id] = dialog->GetDlgItem(id)->geometry();
    const QRect previewBefore = preview->geometry();

    // Factors of 0 or 1. {1, 1, 0} keeps a control at the bottom right corner, {0, 1, 1} keeps it
    // at the bottom and lets its width follow the window. Heights stay fixed.
    struct Expect {
        int id;
        int moveX, moveY, grow;  // in units of dx and dy
    };
    const Expect table[] = {
        {CTakeSnapshot::kIdSnap, 0, 0, 0},        {CTakeSnapshot::kIdDeviceSize, 0, 0, 0},
        {CTakeSnapshot::kIdVistreloSize, 0, 0, 0}, {CTakeSnapshot::kIdAutoSave, 0, 1, 0},
        {CTakeSnapshot::kIdLocation, 0, 1, 1},    {CTakeSnapshot::kIdBrowse, 1, 1, 0},
        {CTakeSnapshot::kIdPrefixLabel, 0, 1, 0}, {CTakeSnapshot::kIdPrefix, 0, 1, 0},
        {CTakeSnapshot::kIdIndexLabel, 0, 1, 0},  {CTakeSnapshot::kIdIndex, 0, 1, 1},
        {CTakeSnapshot::kIdSave, 1, 1, 0},
    };
    // Larger, then below the minimum (held at 386 x 220).
    for (const QSize target : {start + QSize(50, 30), QSize(100, 100)}) {
        dialog->resize(target);
        // Takes the larger value in each direction, so the first target stays as it is and the
        // second becomes the minimum.
        const QSize want = target.expandedTo(QSize(CTakeSnapshot::kMinWidth, CTakeSnapshot::kMinHeight));
        ASSERT_TRUE(WaitFor([&] { return dialog->size() == want; }));
        // The window can report its new size before the preview has been laid out, so both are
        // waited for.
        ASSERT_TRUE(WaitFor([&] { return preview->width() == previewBefore.width() + want.width() - start.width(); }));
        // Measured from the starting size, not from the previous pass, because the recorded
        // geometry belongs to it. In the second pass neither value is above zero.
        const int dx = want.width() - start.width(), dy = want.height() - start.height();
        SCOPED_TRACE(dx);
        for (const Expect& e : table) {
            const QRect now = dialog->GetDlgItem(e.id)->geometry();
            const QRect was = before[e.id];
            EXPECT_EQ(now.topLeft(), was.topLeft() + QPoint(e.moveX * dx, e.moveY * dy)) << e.id;
            EXPECT_EQ(now.width(), was.width() + e.grow * dx) << e.id;
            EXPECT_EQ(now.height(), was.height()) << e.id;
        }
        EXPECT_EQ(preview->geometry(), previewBefore.adjusted(0, 0, dx, dy));
        // Nothing leaves the client area or runs into another control, down to the minimum.
        std::vector<QRect> areas = {preview->geometry()};
        for (const int id : ids) areas.push_back(dialog->GetDlgItem(id)->geometry());
        // Each pair is compared once. In a failure message index 0 is the preview and index i is
        // ids[i - 1].
        for (std::size_t i = 0; i < areas.size(); ++i) {
            EXPECT_TRUE(dialog->rect().contains(areas[i])) << i;
            for (std::size_t j = i + 1; j < areas.size(); ++j) EXPECT_FALSE(areas[i].intersects(areas[j])) << i << " " << j;
        }
    }
}

// Renders the dialog with a snapshot in its preview; with VISTRELO_SCREENSHOTS
// set, the picture is written there for someone to look at.
TEST_F(TakeSnapshot, PreviewShowsTheSnapshot) {
    Open();
    Type(CTakeSnapshot::kIdIndex, "7");
    Click(CTakeSnapshot::kIdSnap);
    CSnapDisplay2* preview = dialog->Preview();
    const QImage shot = dialog->grab().toImage();
    const QPoint origin = preview->pos() + QPoint(CSnapDisplay2::kEdgeWidth, CSnapDisplay2::kEdgeWidth) +
                          preview->ImageOrigin();
    // Drawn unscaled and exact: no tolerance needed beyond rounding. On a screen of
    // more device pixels than logical ones, the check is made in logical pixels.
    const QImage logical = shot.devicePixelRatio() == 1.0
                               ? shot
                               : shot.scaled(dialog->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    EXPECT_TRUE(test::ShowsPattern(logical, origin, kOutputWidth, kOutputHeight, 2));
    EXPECT_FALSE(preview->HorizontalBar()->isVisible());
    EXPECT_FALSE(preview->VerticalBar()->isVisible());
    if (const char* where = std::getenv("VISTRELO_SCREENSHOTS")) {
        fs::create_directories(where);
        EXPECT_TRUE(shot.save(QString::fromStdString((fs::path(where) / "snapshot-dialog.png").string())));
    }
}

}  // namespace
