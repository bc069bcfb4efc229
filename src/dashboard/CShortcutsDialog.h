#pragma once
// "Keyboard Shortcuts": the keys from anywhere, one row each, with an editor
// for the keys and a button that turns the shortcut off; above them, how the
// desktop catches the keys or why it cannot. OK stores and binds the keys
// (two shortcuts on the same keys are refused); Cancel changes nothing.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <QDialog>
#include <string>
#include <vector>

class DashboardShortcuts;
class QKeySequenceEdit;
class QLabel;

class CShortcutsDialog : public QDialog {
public:
    static constexpr const char* kTitle = "Keyboard Shortcuts";

    explicit CShortcutsDialog(DashboardShortcuts& shortcuts, QWidget* parent = nullptr);

    // The keys as the editors hold them, in the table's order.
    std::vector<std::string> EditedKeys() const;
    QKeySequenceEdit* Editor(const std::string& id) const;

    void accept() override;

private:
    void RestoreDefaults();

    DashboardShortcuts& m_shortcuts;
    std::vector<QKeySequenceEdit*> m_editors;
    QLabel* m_note = nullptr;
};
