#include "snapshot/ui/CTakeSnapshot.h"

#include <QResizeEvent>
#include <cstring>

#include "store/AppName.h"
#include "store/CopyCut.h"
#include "store/SettingsStore.h"
#include "platform/kernel/Paths.h"
#include "platform/message/MessageBox.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Resources.h"
#include "snapshot/JpegFile.h"
#include "snapshot/SnapshotName.h"
#include "snapshot/ui/CSnapDisplay2.h"
#include "snapshot/ui/SnapshotFileDialogs.h"

using namespace platform::ui;

namespace {

constexpr const char* kYes = "yes";
constexpr const char* kNo = "no";
constexpr const char* kSnapAndSaveText = "Snap && Save";
constexpr const char* kSnapText = "Snap";
constexpr const char* kEmptyNameText = "Prefix or Index number cannot be empty";
constexpr const char* kSaveTitle = "Save Snapshot";
constexpr const char* kSaveFilterName = "Jpeg files (*.jpg)";
constexpr const char* kSaveFilterPattern = "*.jpg";
constexpr const char* kSaveExtension = "jpg";
constexpr const char* kBrowseTitle = "Select snapshot location.";
constexpr int kGrabOutputSize = 0;
constexpr int kGrabDeviceSize = 1;
constexpr int kColour = 1;
// A folder the dialog makes: as open as the user's umask allows.
constexpr unsigned kSnapshotFolderMode = 0777;

// In dialog units; the preview is not in the table, it is placed from the
// client area in OnInitDialog.
const DialogTemplate& SnapshotResource() {
    static const DialogTemplate resource{
        CTakeSnapshot::kResourceId,
        "Snapshot",
        260, 226,
        {
            {ControlKind::PushButton, CTakeSnapshot::kIdSnap, kSnapAndSaveText, 6, 5, 48, 15},
            {ControlKind::RadioButton, CTakeSnapshot::kIdDeviceSize, "with video device Size", 58, 6, 86, 12, kGroup},
            {ControlKind::RadioButton, CTakeSnapshot::kIdVistreloSize, "with Vistrelo Size", 148, 6, 70, 12},
            {ControlKind::CheckBox, CTakeSnapshot::kIdAutoSave, "Use this location     to save snapshots :", 6, 184, 138, 12},
            {ControlKind::Edit, CTakeSnapshot::kIdLocation, "", 146, 183, 89, 13, kReadOnly},
            {ControlKind::PushButton, CTakeSnapshot::kIdBrowse, "...", 238, 182, 16, 15},
            {ControlKind::Label, CTakeSnapshot::kIdPrefixLabel, "with prefix", 6, 205, 34, 9},
            {ControlKind::Edit, CTakeSnapshot::kIdPrefix, "", 42, 203, 32, 13},
            {ControlKind::Label, CTakeSnapshot::kIdIndexLabel, "+ start index number", 78, 205, 68, 9},
            {ControlKind::Edit, CTakeSnapshot::kIdIndex, "", 148, 203, 63, 13},
            {ControlKind::PushButton, CTakeSnapshot::kIdSave, "Save ...", 214, 202, 40, 15, kDisabled},
        },
        kResizable | kMaximizeBox,
    };
    return resource;
}

// Only the exact lower-case "yes" counts; an empty or differently spelled setting reads as no.
bool IsYes(const char* text) { return std::strcmp(text, kYes) == 0; }

// Taking the array by reference keeps its length, so sizeof gives kSettingsTextSize and not the
// size of a pointer.
void SetField(char (&field)[kSettingsTextSize], const std::string& text) {
    CopyCut(field, sizeof field, text.c_str(), text.size());
}

// "Save ..." opens where the last single image went: its path up to the last separator.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind(snapshot::kSnapshotFolderSeparator);
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind(snapshot::kSnapshotFolderSeparator);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The default folder is made the first time a picture is to go there; a folder
// the user chose is never made anew (it may be a drive that is not mounted),
// so its absence is the error the writer reports.
void MakeDefaultFolder(const std::string& folder) {
    if (folder == DefaultSnapshotFolder()) platform::MakeFolders(folder, kSnapshotFolderMode);
}

}  // namespace

CTakeSnapshot::CTakeSnapshot(SnapSettings& settings, Grabber grab, QWidget* owner)
    : CDialog(SnapshotResource(), owner), m_settings(settings), m_grab(std::move(grab)), m_work(kWorkBufferSize) {
    setObjectName(QStringLiteral("snapshotDialog"));
}

CTakeSnapshot::~CTakeSnapshot() {
    // While this class is whole, so that WM_DESTROY stores and saves.
    DestroyHandle();
}

// The centring comes after the base class has built the window, because it needs the final size;
// moveCenter shifts the rectangle without resizing it.
bool CTakeSnapshot::Create() {
    if (!CDialog::Create()) return false;
    QRect frame = geometry();
    frame.moveCenter(Desktop().WorkArea().center());
    move(frame.topLeft());
    return true;
}

// Copies the settings into the controls and creates the preview last. Until then m_preview is
// null, so resizeEvent leaves the layout alone.
bool CTakeSnapshot::OnInitDialog() {
    setWindowIcon(LoadIconResource(kProgramIconId));
    setMinimumSize(kMinWidth, kMinHeight);
    const bool autoSave = IsYes(m_settings.IsAuto);
    CheckDlgButton(kIdAutoSave, autoSave);
    const bool vistreloSize = IsYes(m_settings.UseVistreloSize);
    CheckDlgButton(kIdVistreloSize, vistreloSize);
    CheckDlgButton(kIdDeviceSize, !vistreloSize);
    SetDlgItemText(kIdLocation, m_settings.AutoFolder);
    SetDlgItemText(kIdPrefix, m_settings.Prefix);
    SetDlgItemText(kIdIndex, m_settings.Index);
    // The resource already describes the state with automatic saving on: prefix, index and browse
    // enabled, "Save ..." disabled, the button reading "Snap && Save". Only the off state needs
    // applying.
    if (!autoSave) ApplyAutoSaveState(false);

    // The baseline for the differences resizeEvent computes. It must match the size for which the
    // controls and the preview are laid out, or the first resize would shift them by the wrong
    // amount.
    m_clientWidth = width();
    m_clientHeight = height();
    m_preview = new CSnapDisplay2(this);
    m_preview->setGeometry(kPreviewSide, kPreviewTop, m_clientWidth - 2 * kPreviewSide,
                           m_clientHeight - kPreviewTop - kPreviewBottom);
    m_preview->show();
    return true;
}

void CTakeSnapshot::OnCommand(int id) {
    switch (id) {
    case kIdSnap: OnSnap(); break;
    case kIdSave: OnSave(); break;
    case kIdBrowse: OnBrowse(); break;
    case kIdAutoSave: ApplyAutoSaveState(IsDlgButtonChecked(kIdAutoSave)); break;
    case kIdDeviceSize:
    case kIdVistreloSize:
        // The size choice enters the record at the click, but reaches the registry only with the
        // next SaveSnapSettings.
        std::strcpy(m_settings.UseVistreloSize, IsDlgButtonChecked(kIdVistreloSize) ? kYes : kNo);
        break;
    default: CDialog::OnCommand(id); break;
    }
}

// Keeps the two ways of saving exclusive: "Save ..." is enabled exactly when the automatic name
// fields are not. It changes controls only; IsAuto is written by StoreFields.
void CTakeSnapshot::ApplyAutoSaveState(bool on) {
    EnableItem(kIdPrefix, on);
    EnableItem(kIdIndex, on);
    EnableItem(kIdBrowse, on);
    EnableItem(kIdSave, !on);
    SetDlgItemText(kIdSnap, on ? kSnapAndSaveText : kSnapText);
}

void CTakeSnapshot::OnSnap() {
    if (!m_grab) return;
    int width = 0, height = 0;
    const int mode = IsDlgButtonChecked(kIdVistreloSize) ? kGrabOutputSize : kGrabDeviceSize;
    const std::uint8_t* frame = m_grab(mode, &width, &height);
    // A frame the work buffer cannot hold counts as none: it could be neither
    // prepared nor saved.
    if (!frame || width <= 0 || height <= 0 ||
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 > kWorkBufferSize)
        return;
    m_frame = frame;
    m_frameWidth = width;
    m_frameHeight = height;
    if (m_preview) m_preview->SetImage(m_frame, m_frameWidth, m_frameHeight);

    if (!IsDlgButtonChecked(kIdAutoSave)) return;
    const std::string prefix = GetDlgItemText(kIdPrefix);
    const std::string index = GetDlgItemText(kIdIndex);
    if (prefix.empty() || index.empty()) {
        platform::MessageBox(GetSafeHwnd(), kEmptyNameText, AppName, platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    SetField(m_settings.Prefix, prefix);
    const snapshot::SnapshotName name = snapshot::MakeSnapshotName(m_settings.AutoFolder, m_settings.Prefix, index);
    MakeDefaultFolder(m_settings.AutoFolder);
    // A picture that was not written leaves its number for the next try.
    if (!WriteSnapshot(name.path)) return;
    SetField(m_settings.Index, name.nextIndex);
    SetDlgItemText(kIdIndex, m_settings.Index);
}

void CTakeSnapshot::OnSave() {
    if (!m_frame) return;
    snapshot::SaveFileRequest request;
    request.owner = this;
    request.title = kSaveTitle;
    request.filterName = kSaveFilterName;
    request.filterPattern = kSaveFilterPattern;
    request.defaultExtension = kSaveExtension;
    request.initialFolder = FolderOf(m_settings.SingleImage);
    // The next automatic name is proposed (the last single image's name when
    // the prefix or index field is empty).
    const std::string prefix = GetDlgItemText(kIdPrefix), index = GetDlgItemText(kIdIndex);
    const bool numbered = !prefix.empty() && !index.empty();
    const snapshot::SnapshotName next = snapshot::MakeSnapshotName("", prefix, index);
    request.fileName = numbered ? NameOf(next.path) : NameOf(m_settings.SingleImage);
    request.confirmOverwrite = true;
    MakeDefaultFolder(request.initialFolder);
    const std::optional<std::string> path = snapshot::AskSaveFileName(request);
    if (!path) return;
    SetField(m_settings.SingleImage, *path);
    // Saved under the proposed name, the picture takes that number, so that
    // neither the next proposal nor the next automatic picture reuses it.
    if (!WriteSnapshot(*path) || !numbered || NameOf(*path) != request.fileName) return;
    SetField(m_settings.Index, next.nextIndex);
    SetDlgItemText(kIdIndex, m_settings.Index);
}

void CTakeSnapshot::OnBrowse() {
    snapshot::FolderRequest request;
    request.owner = this;
    request.title = kBrowseTitle;
    request.initialFolder = m_settings.AutoFolder;
    const std::optional<std::string> folder = snapshot::AskFolder(request);
    // A cancelled browse leaves both the stored folder and the shown location unchanged.
    if (!folder) return;
    SetField(m_settings.AutoFolder, *folder);
    SetDlgItemText(kIdLocation, m_settings.AutoFolder);
}

bool CTakeSnapshot::WriteSnapshot(const std::string& path) {
    const auto width = static_cast<std::uint32_t>(m_frameWidth);
    const auto height = static_cast<std::uint32_t>(m_frameHeight);
    std::memcpy(m_work.data(), m_frame, static_cast<std::size_t>(width) * height * 3);
    snapshot::FlipRows(m_work.data(), width * 3, height);
    snapshot::SwapRedBlue(m_work.data(), width, height);
    // The writer tells the user what failed.
    bool written = false;
    snapshot::WriteJpeg(path.c_str(), nullptr, 0, m_work.data(), width, height, kColour,
                        snapshot::kSnapshotJpegQuality, &written);
    return written;
}

// Reads the live controls, so it must run while they still exist. The index is kept as the typed
// text, without parsing or padding.
void CTakeSnapshot::StoreFields() {
    SetField(m_settings.Prefix, GetDlgItemText(kIdPrefix));
    SetField(m_settings.Index, GetDlgItemText(kIdIndex));
    SetField(m_settings.AutoFolder, GetDlgItemText(kIdLocation));
    std::strcpy(m_settings.IsAuto, IsDlgButtonChecked(kIdAutoSave) ? kYes : kNo);
    std::strcpy(m_settings.UseVistreloSize, IsDlgButtonChecked(kIdVistreloSize) ? kYes : kNo);
}

// Closing only hides the window, so the controls and the remembered frame survive until it is
// shown again.
void CTakeSnapshot::OnClose() {
    StoreFields();
    SaveSnapSettings(m_settings);
    hide();
}

platform::LRESULT CTakeSnapshot::WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
    // A dialog that was never initialised has empty fields; storing them would wipe the settings.
    if (message == platform::WM_DESTROY && m_preview) {
        // Clearing the pointer makes a repeated WM_DESTROY skip this block, and a late resize
        // return early. The fields are read before the message goes on to the base class.
        delete m_preview;
        m_preview = nullptr;
        StoreFields();
        SaveSnapSettings(m_settings);
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void CTakeSnapshot::resizeEvent(QResizeEvent* event) {
    CDialog::resizeEvent(event);
    if (!m_preview) return;
    // Layout works on differences from the last size, not on absolute positions, so the stored
    // size must be updated on each pass; otherwise the same change would be applied twice.
    const int dx = event->size().width() - m_clientWidth;
    const int dy = event->size().height() - m_clientHeight;
    m_clientWidth = event->size().width();
    m_clientHeight = event->size().height();
    if (dx == 0 && dy == 0) return;
    // The controls under the preview keep their distance to the bottom edge;
    // the fields at the ends of their rows take up the width.
    struct Rule {
        int id;
        bool moveRight;
        bool growWidth;
    };
    // The snap button and the two size choices are absent because they sit above the preview and
    // stay put. When the dialog widens by 100, the location field grows by 100 and the browse
    // button moves right by 100, so the gap between them stays.
    static constexpr Rule kRules[] = {
        {kIdAutoSave, false, false}, {kIdLocation, false, true}, {kIdBrowse, true, false},
        {kIdPrefixLabel, false, false}, {kIdPrefix, false, false}, {kIdIndexLabel, false, false},
        {kIdIndex, false, true}, {kIdSave, true, false},
    };
    for (const Rule& rule : kRules) {
        QWidget* item = GetDlgItem(rule.id);
        if (!item) continue;
        QRect area = item->geometry();
        area.translate(rule.moveRight ? dx : 0, dy);
        // setWidth keeps the left edge, so the growth goes to the right; the clamp avoids a
        // negative width.
        if (rule.growWidth) area.setWidth(std::max(0, area.width() + dx));
        item->setGeometry(area);
    }
    // The preview keeps its top-left corner and takes up the change in both directions, which
    // preserves its margins to the right and bottom edges.
    QRect preview = m_preview->geometry();
    preview.setWidth(std::max(0, preview.width() + dx));
    preview.setHeight(std::max(0, preview.height() + dy));
    m_preview->setGeometry(preview);
}
