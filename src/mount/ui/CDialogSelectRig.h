#pragma once
// The mount selection dialog "Please Select a Rig": a list of the mounts the
// service describes ("No Swivelrig" first) and "Select", which makes the
// chosen one the mount this program steers. It has no resource of its own and
// no OK or Cancel: it ends through "Select" or its close box. The mount
// client's use_device(-4, ...) shows it, once InstallSelectRigDialog() ran.
//
// Thread rule: GUI thread only (the client's exchanges block it briefly).
// Lock rule: none.
#include "platform/ui/CDialog.h"

class CSwivelrig;

class CDialogSelectRig : public platform::ui::CDialog {
public:
    static constexpr int kIdList = 1003;
    static constexpr int kIdSelect = 1004;
    // The item value of "No Swivelrig": registers the client without a mount.
    static constexpr int kNoMount = -1;

    // `client` may be null: the list then stays empty.
    explicit CDialogSelectRig(CSwivelrig* client, QWidget* owner = nullptr);
    ~CDialogSelectRig() override;

protected:
    bool OnInitDialog() override;
    void OnCommand(int id) override;

private:
    void OnSelect();

    CSwivelrig* const m_client;
};

// Builds the dialog for `client` and runs it modally without owner.
void ShowSelectRigDialog(CSwivelrig& client);
// Makes ShowSelectRigDialog the presenter of use_device(-4, ...).
void InstallSelectRigDialog();
