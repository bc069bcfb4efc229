#pragma once
// A dialog built from its resource table (DialogTemplate) that is also a
// message window. Controls are found by their ids. A push button's click, like
// Enter on the default button and Esc, arrives as a command: OnCommand(id),
// whose default turns IDOK (1) into OnOK and IDCANCEL (2) into OnCancel. The
// close box is OnClose, by default OnCancel.
//
// Modal: DoModal runs OnInitDialog, shows the dialog and runs a nested event
// loop until EndDialog; timers, posted messages and other windows go on while
// it waits. Modeless: Create builds it hidden and runs OnInitDialog; show and
// hide it afterwards; EndDialog only hides it.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <QDialog>
#include <map>
#include <string>

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/MessageTarget.h"

class QAbstractButton;

namespace platform::ui {

class CDialog : public QDialog, public MessageTarget {
public:
    CDialog(const DialogTemplate& resource, QWidget* parent = nullptr);
    ~CDialog() override;

    int DoModal();
    // Builds the modeless dialog (hidden) and runs OnInitDialog once.
    bool Create();
    void EndDialog(int result);
    // Over the visible parent, else in the middle of the work area. DoModal
    // centres every modal run.
    void CenterWindow();
    bool IsModal() const { return m_modal; }
    int ResourceId() const { return m_resourceId; }

    QWidget* GetDlgItem(int id) const;
    template <typename T>
    T* Item(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }

    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    // Checked state of a check box or radio button.
    void CheckDlgButton(int id, bool checked);
    bool IsDlgButtonChecked(int id) const;
    void EnableItem(int id, bool enabled);
    void ShowItem(int id, bool shown);

    const DialogUnits& Units() const { return m_units; }
    // Text from a resource: "&&" shows one "&" (a single "&" marks a mnemonic
    // on buttons and is dropped on labels).
    static QString LabelText(const std::string& text);

    // Qt's Esc and Enter come back as commands.
    void reject() override;
    void accept() override;

protected:
    virtual bool OnInitDialog() { return true; }
    void OnCommand(int id) override;
    virtual void OnOK() { EndDialog(1); }
    virtual void OnCancel() { EndDialog(2); }
    virtual void OnClose() { OnCancel(); }
    void closeEvent(QCloseEvent* event) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Build(const DialogTemplate& resource);

    const int m_resourceId;
    DialogUnits m_units;
    std::map<int, QWidget*> m_items;
    bool m_modal = false;
    bool m_initialised = false;
    int m_result = 0;
};

}  // namespace platform::ui
