#include "dashboard/CShortcutsDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>

#include "dashboard/DashboardShortcuts.h"
#include "platform/message/MessageBox.h"
#include "store/AppName.h"

namespace {

// The zoom and pan shortcuts fill the first column, the presets the second,
// so that the dialog stays short enough for a small screen at scale 2.
constexpr std::size_t kFirstColumnRows = 8;
// An editor shows the longest usual chord whole.
constexpr const char* kWidestKeys = "Ctrl+Alt+Shift+Right";
constexpr int kEditorMargin = 16;
constexpr int kColumnsPerShortcut = 3;  // description, editor, clear button
constexpr int kNoteIconSize = 32;
constexpr const char* kSameKeysFormat = "\"%s\" and \"%s\" have the same keys. Give one of them other keys.";

std::string FirstChord(const QKeySequence& sequence) {
    if (sequence.isEmpty()) return {};
    return QKeySequence(sequence[0]).toString(QKeySequence::PortableText).toStdString();
}

}  // namespace

CShortcutsDialog::CShortcutsDialog(DashboardShortcuts& shortcuts, QWidget* parent)
    : QDialog(parent), m_shortcuts(shortcuts) {
    setObjectName("ShortcutsDialog");
    setWindowTitle(kTitle);

    auto* top = new QVBoxLayout(this);
    auto* noteRow = new QHBoxLayout;
    if (shortcuts.HasProblem()) {
        auto* icon = new QLabel;
        icon->setObjectName("noteIcon");
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kNoteIconSize, kNoteIconSize));
        icon->setAlignment(Qt::AlignTop);
        noteRow->addWidget(icon);
    }
    m_note = new QLabel(QString::fromStdString(shortcuts.Note()));
    m_note->setObjectName("note");
    m_note->setWordWrap(true);
    noteRow->addWidget(m_note, 1);
    top->addLayout(noteRow);

    auto* grid = new QGridLayout;
    const auto& list = shortcuts.Shortcuts();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const bool first = i < kFirstColumnRows;
        const int row = static_cast<int>(first ? i : i - kFirstColumnRows);
        const int column = first ? 0 : kColumnsPerShortcut;
        auto* label = new QLabel(QString::fromStdString(list[i].description));
        auto* editor = new QKeySequenceEdit(QKeySequence::fromString(QString::fromStdString(list[i].keys),
                                                                     QKeySequence::PortableText));
        editor->setObjectName(QString::fromStdString(list[i].id));
        editor->setMinimumWidth(editor->fontMetrics().horizontalAdvance(kWidestKeys) + kEditorMargin);
        label->setBuddy(editor);
        auto* clear = new QToolButton;
        clear->setObjectName(QString::fromStdString(list[i].id + "_clear"));
        clear->setText("Off");
        clear->setToolTip("No keys for this shortcut");
        QObject::connect(clear, &QToolButton::clicked, editor, &QKeySequenceEdit::clear);
        // One chord is all a shortcut takes: the edit ends with the first.
        QObject::connect(editor, &QKeySequenceEdit::keySequenceChanged, editor, [editor](const QKeySequence& keys) {
            if (keys.count() > 1) editor->setKeySequence(QKeySequence(keys[0]));
        });
        grid->addWidget(label, row, column);
        grid->addWidget(editor, row, column + 1);
        grid->addWidget(clear, row, column + 2);
        m_editors.push_back(editor);
    }
    grid->setColumnMinimumWidth(kColumnsPerShortcut, 12);
    top->addLayout(grid);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                         QDialogButtonBox::RestoreDefaults);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &CShortcutsDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QObject::connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
                     [this] { RestoreDefaults(); });
    top->addWidget(buttons);
}

std::vector<std::string> CShortcutsDialog::EditedKeys() const {
    std::vector<std::string> keys;
    for (const QKeySequenceEdit* editor : m_editors) keys.push_back(FirstChord(editor->keySequence()));
    return keys;
}

QKeySequenceEdit* CShortcutsDialog::Editor(const std::string& id) const {
    for (QKeySequenceEdit* editor : m_editors)
        if (editor->objectName().toStdString() == id) return editor;
    return nullptr;
}

void CShortcutsDialog::RestoreDefaults() {
    const auto& table = DashboardShortcutTable();
    for (std::size_t i = 0; i < m_editors.size() && i < table.size(); ++i)
        m_editors[i]->setKeySequence(
            QKeySequence::fromString(QString::fromStdString(table[i].defaultKeys), QKeySequence::PortableText));
}

void CShortcutsDialog::accept() {
    const std::vector<std::string> keys = EditedKeys();
    const auto& list = m_shortcuts.Shortcuts();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (std::size_t j = i + 1; j < keys.size(); ++j) {
            if (keys[i].empty() || keys[i] != keys[j]) continue;
            char text[300];
            std::snprintf(text, sizeof text, kSameKeysFormat, list[i].description.c_str(), list[j].description.c_str());
            platform::MessageBox(nullptr, text, AppName, platform::MB_OK | platform::MB_ICONEXCLAMATION);
            m_editors[j]->setFocus();
            return;
        }
    }
    m_shortcuts.SetKeys(keys);
    QDialog::accept();
}
