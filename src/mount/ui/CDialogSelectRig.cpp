/*
 * Fills a combo box with the mounts the client enumerates and passes the chosen one back to the
 * client. Each entry carries its handle as item data, so the selection does not depend on the
 * entry's position or text. Installing the presenter connects the dialog to the client's selection
 * request; each request then builds a new dialog and a new list.
 */
#include "mount/ui/CDialogSelectRig.h"

#include <QComboBox>
#include <cstdio>
#include <cstring>

#include "mount/CSwivelrig.h"
#include "mount/MountClient.h"
#include "mount/SwivelrigProtocol.h"
#include "support/CBuffer.h"

using namespace platform;
using namespace platform::ui;

namespace {

constexpr const char* kNoMountText = "No Swivelrig";
constexpr const char* kMountItemFormat = "Plug_%d: %s";
// "Plug_", a handle and ": " before a name that fits a description.
constexpr std::size_t kItemTextSize = swivelrig::kDescriptionSize + 32;

// Built in memory, not from the program's resources.
const DialogTemplate& SelectRigTemplate() {
    // Static, because the returned reference must outlive the call.
    static const DialogTemplate resource{
        0,
        "Please Select a Rig",
        297, 30,
        {
            {ControlKind::ComboBox, CDialogSelectRig::kIdList, "", 7, 7, 220, 132},
            {ControlKind::PushButton, CDialogSelectRig::kIdSelect, "Select", 240, 7, 50, 14},
        },
    };
    return resource;
}

}  // namespace

CDialogSelectRig::CDialogSelectRig(CSwivelrig* client, QWidget* owner)
    : CDialog(SelectRigTemplate(), owner), m_client(client) {
    setObjectName(QStringLiteral("selectRigDialog"));
}

CDialogSelectRig::~CDialogSelectRig() { DestroyHandle(); }

bool CDialogSelectRig::OnInitDialog() {
    auto* list = Item<QComboBox>(kIdList);
    if (!m_client) return true;
    list->addItem(QString::fromLatin1(kNoMountText), kNoMount);
    // Index 0 is the entry without a mount; it stays selected when the enumeration cannot start or
    // the used mount is not listed.
    int selected = 0;
    if (m_client->BeginDeviceList()) {
        const int used = m_client->GetUsedHandle();
        // A negative handle ends the enumeration. The `continue` statements below still advance
        // it, since the next handle is fetched in the loop header.
        for (int handle = m_client->GetNextDevice(); handle >= 0; handle = m_client->GetNextDevice()) {
            char description[swivelrig::kDescriptionSize] = {};
            if (!m_client->GetDeviceDescription(handle, description)) continue;
            // Terminates the text even if the client filled the whole buffer.
            description[sizeof description - 1] = '\0';
            CBuffer text;
            text.Append(description);
            std::string name;
            // Mounts without a description or a name are left out.
            if (!text.GetValue(swivelrig::kKeyExtendedName, name)) continue;
            char item[kItemTextSize];
            std::snprintf(item, sizeof item, kMountItemFormat, handle, name.c_str());
            list->addItem(QString::fromStdString(item), handle);
            // Remembers the position, not the handle: with mounts 0 and 3 listed and 3 in use, the
            // index is 2.
            if (handle == used) selected = list->count() - 1;
        }
    }
    list->setCurrentIndex(selected);
    return true;
}

void CDialogSelectRig::OnCommand(int id) {
    if (id == kIdSelect)
        OnSelect();
    else
        CDialog::OnCommand(id);
}

void CDialogSelectRig::OnSelect() {
    // The index is -1 while the list is empty. The entry without a mount is passed on as handle -1
    // like any other choice.
    auto* list = Item<QComboBox>(kIdList);
    // A mount that went away meanwhile makes use_device fail; the dialog closes all the same.
    if (m_client && list->currentIndex() >= 0) m_client->use_device(list->currentData().toInt(), true);
    PostMessage(WM_CLOSE);
}

void ShowSelectRigDialog(CSwivelrig& client) {
    CDialogSelectRig dialog(&client);
    // Modal, so the dialog and its reference to the client do not outlive this call.
    dialog.DoModal();
}

void InstallSelectRigDialog() { SetSelectRigPresenter(&ShowSelectRigDialog); }
