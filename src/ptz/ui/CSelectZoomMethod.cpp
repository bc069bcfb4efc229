#include "ptz/ui/CSelectZoomMethod.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <cstring>
#include <string_view>

#include "mount/MountClient.h"
#include "mount/SwivelrigProtocol.h"
#include "platform/message/MessageBox.h"
#include "platform/ui/Resources.h"
#include "ptz/MountCommandTexts.h"
#include "ptz/PanTiltZoomWrapper.h"
#include "ptz/StatusValue.h"

using namespace platform;
using namespace platform::ui;

namespace {

constexpr const char* kNoZoomDeviceText = "No FireWire Optical Zoom Device";
constexpr int kStepEntries = 10;   // "1".."10": entry i is step i + 1
constexpr int kSpeedEntries = 7;   // "0".."6": entry i is speed i
// The mount that has a zoom speed, and the one with its own digital zoom.
constexpr const char* kSpeedMountVersion = "1.7";
constexpr const char* kDigitalZoomMountVersion = "1.8";

constexpr const char* kMountCommands[] = {
    "led=on", "led=off", "buffering=on", "buffering=off", "flushbuffer",
    "pan_tilt_step_size=1", "pan_tilt_step_size=2", "pan_tilt_step_size=3", "pan_tilt_step_size=4",
    "pan_tilt_step_size=5",
};
constexpr const char* kDigitalZoomCommands[] = {"digital_zoom=on", "digital_zoom=off"};

const DialogTemplate& OptionsResource() {
    static const DialogTemplate resource{
        CSelectZoomMethod::kResourceId,
        "Set Pan / Tilt / Zoom Options",
        197, 192,
        {
            {ControlKind::GroupBox, -1, "Select Zoom Method", 7, 7, 183, 77},
            {ControlKind::RadioButton, CSelectZoomMethod::kIdDigital, "Digital", 16, 20, 60, 10, kGroup},
            {ControlKind::RadioButton, CSelectZoomMethod::kIdFireWire, "FireWire", 16, 35, 60, 10, kDisabled},
            {ControlKind::RadioButton, CSelectZoomMethod::kIdGantryx, "Gantryx", 16, 50, 60, 10, kDisabled},
            {ControlKind::RadioButton, CSelectZoomMethod::kIdCamera, "USB Camera", 16, 65, 64, 10, kDisabled},
            {ControlKind::Label, -1, "Zoom Step Size", 88, 21, 56, 8},
            {ControlKind::ComboBox, CSelectZoomMethod::kIdStep, "", 146, 19, 36, 120},
            {ControlKind::Label, CSelectZoomMethod::kIdSpeedLabel, "Zoom Speed", 88, 41, 56, 8, kDisabled},
            {ControlKind::ComboBox, CSelectZoomMethod::kIdSpeed, "", 146, 39, 36, 100, kDisabled},
            {ControlKind::GroupBox, -1, "Select FireWire Zoom Device", 7, 89, 183, 36},
            {ControlKind::Edit, CSelectZoomMethod::kIdZoomDevice, "", 16, 103, 118, 13, kReadOnly},
            {ControlKind::PushButton, CSelectZoomMethod::kIdSelectDevice, "Select", 138, 102, 44, 14},
            {ControlKind::GroupBox, -1, "Set Swivelrig / Gantryx  Options", 7, 130, 183, 34},
            {ControlKind::ComboBox, CSelectZoomMethod::kIdMountCommands, "", 16, 144, 166, 120, kDisabled},
            {ControlKind::PushButton, IDOK, "Close", 140, 171, 50, 14, kDefault},
        },
    };
    return resource;
}

// The text of the description's "version" value, or false.
bool DescriptionVersion(const char* description, std::string& version) {
    // strnlen stops at the array size, so a description that fills the array without a terminating
    // zero is not read past its end.
    return FindValue(std::string_view(description, strnlen(description, swivelrig::kDescriptionSize)), kKeyVersion,
                     version);
}

}  // namespace

CSelectZoomMethod::CSelectZoomMethod(QWidget* owner) : CDialog(OptionsResource(), owner) {
    setObjectName(QStringLiteral("zoomOptionsDialog"));
}

// Destroying the handle here, while the object is still a CSelectZoomMethod, lets any virtual call
// made on the way reach this class's overrides; from the base destructor it would not.
CSelectZoomMethod::~CSelectZoomMethod() { DestroyHandle(); }

bool CSelectZoomMethod::OnInitDialog() {
    setWindowIcon(LoadIconResource(kProgramIconId));
    auto* step = Item<QComboBox>(kIdStep);
    for (int i = 1; i <= kStepEntries; ++i) step->addItem(QString::number(i));
    step->setCurrentIndex(0);
    auto* speed = Item<QComboBox>(kIdSpeed);
    for (int i = 0; i < kSpeedEntries; ++i) speed->addItem(QString::number(i));
    speed->setCurrentIndex(0);
    // After this the mount's notifications reach WindowProc as WM_SWIVELRIG_NOTIFY. With no mount
    // client at this moment the dialog does not register.
    if (CSwivelrig* mount = g_swivelrig) mount->RegisterWindow(GetSafeHwnd(), WM_SWIVELRIG_NOTIFY, kMountNotifySlot);
    return true;
}

// An exact comparison with the shared version text, not a prefix test: "1.7" matches, "1.7.1" does
// not.
bool CSelectZoomMethod::MountIsSpeedModel() { return g_swivelrig_version == kSpeedMountVersion; }

void CSelectZoomMethod::SelectStep(int entry) {
    // An entry out of range (a failed mount query gives -2) leaves no selection.
    Item<QComboBox>(kIdStep)->setCurrentIndex(entry);
}

// Speeds start at 0, so the speed is the entry itself, whereas a step is its entry plus 1.
void CSelectZoomMethod::SelectSpeed(int entry) { Item<QComboBox>(kIdSpeed)->setCurrentIndex(entry); }

void CSelectZoomMethod::EnableSpeed(bool enabled) {
    EnableItem(kIdSpeed, enabled);
    EnableItem(kIdSpeedLabel, enabled);
}

void CSelectZoomMethod::UncheckMethods() {
    // An exclusive group keeps one button checked; it lets go only while not exclusive.
    auto* digital = Item<QAbstractButton>(kIdDigital);
    QButtonGroup* group = digital ? digital->group() : nullptr;
    if (group) group->setExclusive(false);
    for (const int id : {kIdDigital, kIdFireWire, kIdGantryx, kIdCamera}) CheckDlgButton(id, false);
    if (group) group->setExclusive(true);
}

void CSelectZoomMethod::Refresh() {
    if (!m_ptz) return;
    if (m_ptz->IsFireWireZoomAvailable()) EnableItem(kIdFireWire, true);
    if (m_ptz->IsMountZoomAvailable()) EnableItem(kIdGantryx, true);
    // The camera's controls go with the loaded camera, so the choice follows it both ways.
    EnableItem(kIdCamera, m_ptz->IsCameraMotionAvailable());
    UncheckMethods();
    switch (m_ptz->GetZoomMethod()) {
    case ZOOM_DIGITAL:
        CheckDlgButton(kIdDigital, true);
        SelectStep(m_ptz->GetDigitalZoomStep() - 1);
        break;
    case ZOOM_IEEE1394:
        CheckDlgButton(kIdFireWire, true);
        SelectStep(m_ptz->GetOpticalZoomStep() - 1);
        break;
    case ZOOM_MOUNT:
        CheckDlgButton(kIdGantryx, true);
        SelectStep(m_ptz->GetMountZoomStepSize() - 1);
        if (MountIsSpeedModel()) {
            SelectSpeed(m_ptz->GetMountZoomSpeed());
            EnableSpeed(true);
        }
        break;
    case ZOOM_CAMERA:
        CheckDlgButton(kIdCamera, true);
        SelectStep(m_ptz->GetOpticalZoomStep() - 1);
        break;
    case ZOOM_UNSET: break;
    }
    if (m_ptz->IsFireWireZoomAvailable()) {
        DeviceRecord device;
        m_ptz->GetZoomDevice(device);
        SetDlgItemText(kIdZoomDevice, device.name);
    } else {
        SetDlgItemText(kIdZoomDevice, kNoZoomDeviceText);
    }
}

void CSelectZoomMethod::OnCommand(int id) {
    switch (id) {
    case kIdDigital: OnDigital(); break;
    case kIdFireWire: OnFireWire(); break;
    case kIdGantryx: OnGantryx(); break;
    case kIdCamera: OnCamera(); break;
    case kIdStep: OnStepChanged(); break;
    case kIdSpeed: OnSpeedChanged(); break;
    case kIdMountCommands: OnMountCommand(); break;
    case kIdSelectDevice: OnSelectDevice(); break;
    default: CDialog::OnCommand(id); break;
    }
}

// A method the command layer refuses (its device is gone) leaves the layer's
// method as it was, although the radio shows the choice.
void CSelectZoomMethod::OnDigital() {
    if (!m_ptz) return;
    EnableSpeed(false);
    SelectStep(m_ptz->GetDigitalZoomStep() - 1);
    m_ptz->SetZoomMethod(ZOOM_DIGITAL);
}

// The step list is shared by the three methods, so each method handler reloads it with that
// method's own step before switching the layer over.
void CSelectZoomMethod::OnFireWire() {
    if (!m_ptz) return;
    EnableSpeed(false);
    SelectStep(m_ptz->GetOpticalZoomStep() - 1);
    m_ptz->SetZoomMethod(ZOOM_IEEE1394);
}

void CSelectZoomMethod::OnGantryx() {
    if (!m_ptz) return;
    SelectStep(m_ptz->GetMountZoomStepSize() - 1);
    // The speed is queried and shown only for the mount version that has one.
    if (MountIsSpeedModel()) {
        EnableSpeed(true);
        SelectSpeed(m_ptz->GetMountZoomSpeed());
    }
    m_ptz->SetZoomMethod(ZOOM_MOUNT);
}

// The camera's zoom steps by the optical step, as the camcorder's does.
void CSelectZoomMethod::OnCamera() {
    if (!m_ptz) return;
    EnableSpeed(false);
    SelectStep(m_ptz->GetOpticalZoomStep() - 1);
    m_ptz->SetZoomMethod(ZOOM_CAMERA);
}

void CSelectZoomMethod::OnStepChanged() {
    auto* list = Item<QComboBox>(kIdStep);
    const int entry = list->currentIndex();
    if (!m_ptz || list->count() == 0 || entry < 0) return;
    const int step = entry + 1;
    // Setting the method also stores the steps.
    if (IsDlgButtonChecked(kIdDigital)) {
        m_ptz->SetDigitalZoomStep(step);
        m_ptz->SetZoomMethod(ZOOM_DIGITAL);
    } else if (IsDlgButtonChecked(kIdFireWire)) {
        m_ptz->SetOpticalZoomStep(step);
        m_ptz->SetZoomMethod(ZOOM_IEEE1394);
    } else if (IsDlgButtonChecked(kIdGantryx)) {
        m_ptz->SetMountZoomStepSize(step);
        m_ptz->SetZoomMethod(ZOOM_MOUNT);
    } else if (IsDlgButtonChecked(kIdCamera)) {
        m_ptz->SetOpticalZoomStep(step);
        m_ptz->SetZoomMethod(ZOOM_CAMERA);
    }
}

void CSelectZoomMethod::OnSpeedChanged() {
    const int entry = Item<QComboBox>(kIdSpeed)->currentIndex();
    if (!m_ptz || entry < 0) return;
    // The speed list may be enabled while another method is checked, so a choice is passed on only
    // when Gantryx is checked and the mount has the speed version.
    if (IsDlgButtonChecked(kIdGantryx) && MountIsSpeedModel()) m_ptz->SetMountZoomSpeed(entry);
}

void CSelectZoomMethod::OnMountCommand() {
    auto* list = Item<QComboBox>(kIdMountCommands);
    if (list->currentIndex() < 0) return;
    // Commands chosen while the mount is not ready are dropped.
    CSwivelrig* mount = g_swivelrig;
    // The temporary string lives until the end of this statement, so the pointer is valid only
    // during the SendCommand call.
    if (mount && g_swivelrig_ready) mount->SendCommand(list->currentText().toStdString().c_str());
}

void CSelectZoomMethod::OnSelectDevice() {
    if (!m_pickDevice) return;
    const std::optional<DeviceRecord> chosen = m_pickDevice(this, m_ptz);
    if (!chosen || !m_ptz) return;
    // The layer then chooses the zoom method again and may ask for this dialog.
    m_ptz->ReleaseZoomDevice();
    m_ptz->SetZoomDevice(*chosen);
}

// Rebuilds the list from scratch, so repeated "initialized" notifications do not add the commands
// twice.
void CSelectZoomMethod::FillMountCommands(const std::string& version) {
    auto* list = Item<QComboBox>(kIdMountCommands);
    list->clear();
    for (const char* command : kMountCommands) list->addItem(QString::fromLatin1(command));
    // A substring test, wider than the exact comparisons in OnMountNotify: a version such as
    // "1.8.2" also gets the two digital zoom commands.
    if (version.find(kDigitalZoomMountVersion) != std::string::npos)
        for (const char* command : kDigitalZoomCommands) list->addItem(QString::fromLatin1(command));
    list->setCurrentIndex(0);
}

// Handles both directions of a mount change. A used handle together with status 2 enables what the
// mount's version supports; any other status, or a negative used handle, falls through to the
// block at the end that withdraws the mount controls.
void CSelectZoomMethod::OnMountNotify(int status, int handle) {
    CSwivelrig* mount = g_swivelrig;
    if (!mount) return;
    if (mount->GetUsedHandle() >= 0 && status == kMountStatusInitialized) {
        EnableItem(kIdMountCommands, true);
        char description[swivelrig::kDescriptionSize] = {};
        // Without a readable description the version is unknown, so the command list keeps its
        // entries and the Gantryx and speed controls stay as they were.
        if (!mount->GetDeviceDescription(handle, description)) return;
        std::string version;
        if (DescriptionVersion(description, version)) {
            FillMountCommands(version);
            // Only versions "1.7" and "1.8" enable the Gantryx method, and of these only "1.7"
            // also enables the speed controls.
            if (version == kDigitalZoomMountVersion || version == kSpeedMountVersion) EnableItem(kIdGantryx, true);
            if (version == kSpeedMountVersion) EnableSpeed(true);
        }
        return;
    }
    // The layer's method stays as stored until it chooses again.
    if (IsDlgButtonChecked(kIdGantryx)) CheckDlgButton(kIdDigital, true);
    EnableItem(kIdGantryx, false);
    EnableSpeed(false);
    EnableItem(kIdMountCommands, false);
}

LRESULT CSelectZoomMethod::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The first parameter carries the mount status and the second the device handle. The message
    // ends here and is not passed to the base class.
    if (message == WM_SWIVELRIG_NOTIFY) {
        OnMountNotify(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
