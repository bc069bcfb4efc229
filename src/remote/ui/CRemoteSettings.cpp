#include "remote/ui/CRemoteSettings.h"

#include <arpa/inet.h>

#include <QLineEdit>
#include <cstring>
#include <string>

#include "store/AppName.h"
#include "store/SettingsStore.h"
#include "platform/message/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TopMost.h"

using namespace platform;
using namespace platform::ui;

namespace {

constexpr int kPasswordMaxLength = static_cast<int>(kRemotePasswordSize) - 1;
// The dialog framework's own message for a number out of its range.
constexpr const char* kPortRangeFormat = "Please enter an integer between %u and %u.";
constexpr std::uint32_t kViscaPortMin = 1;
constexpr std::uint32_t kViscaPortMax = 65535;
constexpr const char* kViscaAddressText =
    "The VISCA address must be a numeric IP address: 127.0.0.1 lets only this computer in, 0.0.0.0 every "
    "network, or the address of the one network your controllers are on.";
// Asked on OK while the server is allowed and the password is empty; its
// first answer, the default, goes back to the password field.
constexpr const char* kEmptyPasswordQuestion =
    "No remote access password is set: every login to the web remote will be refused until one is set.\n\n"
    "Set a password now?";

const DialogTemplate& RemoteSettingsResource() {
    static const DialogTemplate resource{
        CRemoteSettings::kResourceId,
        "Remote Settings",
        184, 199,
        {
            {ControlKind::GroupBox, -1, "Remote Connections", 7, 7, 170, 44},
            {ControlKind::CheckBox, CRemoteSettings::kIdAllow, "Allow", 15, 19, 60, 10},
            {ControlKind::Label, -1, "Use TCP/IP Port", 15, 34, 62, 8},
            {ControlKind::Edit, CRemoteSettings::kIdPort, "", 80, 32, 48, 13, kNumber},
            {ControlKind::GroupBox, -1, "Remote Access Password", 7, 55, 170, 30},
            {ControlKind::Label, -1, "Password : ", 15, 68, 40, 8},
            {ControlKind::Edit, CRemoteSettings::kIdPassword, "", 56, 66, 113, 13, kPassword},
            {ControlKind::GroupBox, -1, "Options", 7, 89, 170, 38},
            {ControlKind::CheckBox, CRemoteSettings::kIdPanTilt, "Pan / Tilt", 15, 100, 50, 10},
            {ControlKind::CheckBox, CRemoteSettings::kIdZoom, "Zoom", 70, 100, 44, 10},
            {ControlKind::CheckBox, CRemoteSettings::kIdFocus, "Focus", 120, 100, 44, 10},
            {ControlKind::CheckBox, CRemoteSettings::kIdRec, "REC", 15, 113, 50, 10},
            {ControlKind::CheckBox, CRemoteSettings::kIdSnap, "Snap", 70, 113, 44, 10},
            {ControlKind::GroupBox, -1, "PTZ Controllers (VISCA over IP)", 7, 131, 170, 44},
            {ControlKind::CheckBox, CRemoteSettings::kIdViscaAllow, "Allow", 15, 143, 60, 10},
            {ControlKind::Label, -1, "Address", 15, 158, 30, 8},
            {ControlKind::Edit, CRemoteSettings::kIdViscaAddress, "", 46, 156, 74, 13},
            {ControlKind::Label, -1, "Port", 126, 158, 16, 8},
            {ControlKind::Edit, CRemoteSettings::kIdViscaPort, "", 144, 156, 28, 13, kNumber},
            {ControlKind::PushButton, IDOK, "OK", 73, 179, 50, 14, kDefault},
            {ControlKind::PushButton, IDCANCEL, "Cancel", 127, 179, 50, 14},
        },
    };
    return resource;
}

struct Permission {
    int id;
    std::uint32_t RemoteSettings::*field;
};
// A new checkbox needs a row here besides its control in the template; without the row it is
// neither loaded nor saved.
constexpr Permission kBoxes[] = {
    {CRemoteSettings::kIdAllow, &RemoteSettings::server},   {CRemoteSettings::kIdPanTilt, &RemoteSettings::pan_tilt},
    {CRemoteSettings::kIdZoom, &RemoteSettings::zoom},      {CRemoteSettings::kIdFocus, &RemoteSettings::focus},
    {CRemoteSettings::kIdRec, &RemoteSettings::rec},        {CRemoteSettings::kIdSnap, &RemoteSettings::snap},
};

// The field's digits as a number; past the range's top it stays above it,
// so any length of digits is simply out of range.
std::uint32_t ParsePort(const std::string& digits, std::uint32_t top = CRemoteSettings::kPortMax) {
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > top) return top + 1;
    }
    return static_cast<std::uint32_t>(value);
}

bool IsNumericAddress(const std::string& text) {
    in6_addr any{};
    return inet_pton(AF_INET, text.c_str(), &any) == 1 || inet_pton(AF_INET6, text.c_str(), &any) == 1;
}

ViscaSettings StoredVisca() {
    ViscaSettings visca{};
    LoadViscaSettings(visca);
    return visca;
}

// Says what is wrong with a field, then puts the cursor in it.
void Refuse(CDialog& dialog, int id, const char* text) {
    MessageBox(dialog.GetSafeHwnd(), text, AppName, MB_ICONEXCLAMATION);
    if (QWidget* field = dialog.GetDlgItem(id)) {
        field->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
    }
}

}  // namespace

CRemoteSettings::CRemoteSettings(const RemoteSettings& settings, const ViscaSettings& visca, QWidget* owner)
    : CDialog(RemoteSettingsResource(), owner), m_settings(settings), m_visca(visca) {
    setObjectName(QStringLiteral("remoteSettingsDialog"));
}

CRemoteSettings::CRemoteSettings(const RemoteSettings& settings, QWidget* owner)
    : CRemoteSettings(settings, StoredVisca(), owner) {}

CRemoteSettings::~CRemoteSettings() { DestroyHandle(); }

bool CRemoteSettings::OnInitDialog() {
    setWindowIcon(LoadIconResource(kProgramIconId));
    SetDlgItemText(kIdPort, std::to_string(m_settings.port));
    for (const Permission& box : kBoxes) CheckDlgButton(box.id, m_settings.*box.field != 0);
    auto* password = Item<QLineEdit>(kIdPassword);
    password->setMaxLength(kPasswordMaxLength);
    // The password is an 8-bit text, as the browser's digest reads it.
    password->setText(QString::fromLatin1(m_settings.password, static_cast<int>(strnlen(m_settings.password,
                                                                                        kRemotePasswordSize))));
    CheckDlgButton(kIdViscaAllow, m_visca.on != 0);
    SetDlgItemText(kIdViscaAddress, std::string(m_visca.address, strnlen(m_visca.address, sizeof m_visca.address)));
    Item<QLineEdit>(kIdViscaAddress)->setMaxLength(static_cast<int>(kViscaAddressSize) - 1);
    SetDlgItemText(kIdViscaPort, std::to_string(m_visca.port));
    ApplyTopMost(this, true);
    return true;
}

bool CRemoteSettings::ReadVisca() {
    const std::string address = GetDlgItemText(kIdViscaAddress);
    if (!IsNumericAddress(address)) {
        Refuse(*this, kIdViscaAddress, kViscaAddressText);
        return false;
    }
    const std::uint32_t port = ParsePort(GetDlgItemText(kIdViscaPort), kViscaPortMax);
    if (port < kViscaPortMin || port > kViscaPortMax) {
        char text[96];
        std::snprintf(text, sizeof text, kPortRangeFormat, kViscaPortMin, kViscaPortMax);
        Refuse(*this, kIdViscaPort, text);
        return false;
    }
    ViscaSettings visca{};
    visca.on = IsDlgButtonChecked(kIdViscaAllow) ? 1 : 0;
    visca.port = port;
    address.copy(visca.address, sizeof visca.address - 1);
    m_visca = visca;
    SaveViscaSettings(m_visca);
    return true;
}

void CRemoteSettings::OnOK() {
    auto* passwordField = Item<QLineEdit>(kIdPassword);
    // Asked before anything is stored, so that going back changes nothing.
    if (IsDlgButtonChecked(kIdAllow) && passwordField->text().isEmpty() &&
        MessageBox(GetSafeHwnd(), kEmptyPasswordQuestion, AppName, MB_YESNO | MB_ICONEXCLAMATION) == IDYES) {
        passwordField->setFocus();
        return;
    }
    std::memset(&m_settings, 0, sizeof m_settings);
    m_settings.port = ParsePort(GetDlgItemText(kIdPort));
    for (const Permission& box : kBoxes)
        if (IsDlgButtonChecked(box.id)) m_settings.*box.field = 1;
    const QByteArray password = passwordField->text().toLatin1().left(kPasswordMaxLength);
    std::memcpy(m_settings.password, password.constData(), static_cast<std::size_t>(password.size()));
    // Stored before the check: a refused port is in the registry already and
    // the store's own port rule applies at the next start.
    SaveRemoteSettings(m_settings);
    if (m_settings.port < kPortMin || m_settings.port > kPortMax) {
        char text[96];
        std::snprintf(text, sizeof text, kPortRangeFormat, kPortMin, kPortMax);
        Refuse(*this, kIdPort, text);
        return;
    }
    if (!ReadVisca()) return;
    EndDialog(IDOK);
}
