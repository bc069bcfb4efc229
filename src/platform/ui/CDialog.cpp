/*
 * Turns a dialog template into Qt widgets and runs the result as a modal or modeless dialog with
 * Windows-style messages. The constructor builds the controls and files those with an id in
 * m_items, where the item functions look them up. User actions on buttons and drop-downs go to
 * WindowProc as WM_COMMAND with the control's id, and accept and reject take the same route.
 * OnInitDialog runs once, at the first DoModal or Create, and EndDialog stores the result that
 * DoModal returns.
 */
#include "platform/ui/CDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>

#include "platform/ui/Desktop.h"
#include "platform/ui/Resources.h"

namespace platform::ui {

namespace {
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
}  // namespace

CDialog::CDialog(const DialogTemplate& resource, QWidget* parent)
    : QDialog(parent), m_resourceId(resource.resourceId) {
    Build(resource);
}

CDialog::~CDialog() { DestroyHandle(); }

// Removes the '&' shortcut marks, which a plain QLabel would show as text, and turns a doubled one
// into a single '&': "&Name" gives "Name" and "A && B" gives "A & B".
QString CDialog::LabelText(const std::string& text) {
    QString out;
    const QString in = QString::fromStdString(text);
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] == '&') {
            if (i + 1 < in.size() && in[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += in[i];
    }
    return out;
}

void CDialog::Build(const DialogTemplate& resource) {
    // The font must be set first: m_units is derived from it, and every position and size below is
    // converted through m_units.
    setFont(DialogUnits::DialogFont());
    m_units = DialogUnits(font());
    setWindowTitle(QString::fromStdString(resource.title));
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (!(resource.flags & kNoCloseBox)) flags |= Qt::WindowCloseButtonHint;
    if (resource.flags & kMaximizeBox) flags |= Qt::WindowMaximizeButtonHint;
    if (resource.flags & kToolWindow) flags |= Qt::Tool;
    setWindowFlags(flags);
    const QSize size(m_units.X(resource.cx), m_units.Y(resource.cy));
    if (resource.flags & kResizable)
        resize(size);
    else
        setFixedSize(size);
    setSizeGripEnabled(false);

    // The group of the current run of radio buttons. Another kind of control ends the run, and
    // kGroup starts a new group inside it: three radios in a row with kGroup on the third form
    // groups of two and one. Without groups Qt would make all radios of this parent exclude each
    // other.
    QButtonGroup* radios = nullptr;
    for (const ControlTemplate& c : resource.controls) {
        QWidget* widget = nullptr;
        const QString text = QString::fromStdString(c.text);
        // A copy for the lambdas, which outlive the loop.
        const int id = c.id;
        if (c.kind != ControlKind::RadioButton) radios = nullptr;
        switch (c.kind) {
        case ControlKind::PushButton: {
            auto* button = new QPushButton(text, this);
            // Push buttons in a QDialog are auto-default, so Enter could press whichever has the
            // focus. With this off, Enter goes to the button marked kDefault.
            button->setAutoDefault(false);
            if (c.flags & kDefault) button->setDefault(true);
            connect(button, &QPushButton::clicked, this, [this, id] { WindowProc(WM_COMMAND, static_cast<WPARAM>(id), 0); });
            widget = button;
            break;
        }
        case ControlKind::CheckBox: {
            auto* box = new QCheckBox(text, this);
            // clicked reports user actions but not setChecked, so CheckDlgButton sends no command.
            connect(box, &QCheckBox::clicked, this, [this, id] { WindowProc(WM_COMMAND, static_cast<WPARAM>(id), 0); });
            widget = box;
            break;
        }
        case ControlKind::RadioButton: {
            auto* radio = new QRadioButton(text, this);
            if (!radios || (c.flags & kGroup)) radios = new QButtonGroup(this);
            radios->addButton(radio);
            connect(radio, &QRadioButton::clicked, this, [this, id] { WindowProc(WM_COMMAND, static_cast<WPARAM>(id), 0); });
            widget = radio;
            break;
        }
        case ControlKind::Label: {
            auto* label = new QLabel(LabelText(c.text), this);
            // The height is in template units; a label of 10 units or less stays on one line.
            label->setWordWrap(c.cy > 10);
            label->setAlignment((c.flags & kCentered) ? Qt::AlignHCenter | Qt::AlignTop
                                : (c.flags & kRight) ? Qt::AlignRight | Qt::AlignTop
                                                     : Qt::AlignLeft | Qt::AlignTop);
            widget = label;
            break;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(text, this);
            edit->setReadOnly(c.flags & kReadOnly);
            if (c.flags & kNumber)
                edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
            if (c.flags & kPassword) edit->setEchoMode(QLineEdit::Password);
            widget = edit;
            break;
        }
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(this);
            // activated fires only on a choice by the user, not when code changes the current
            // entry.
            connect(combo, QOverload<int>::of(&QComboBox::activated), this,
                    [this, id] { WindowProc(WM_COMMAND, static_cast<WPARAM>(id), 0); });
            widget = combo;
            break;
        }
        case ControlKind::ListBox: widget = new QListWidget(this); break;
        case ControlKind::GroupBox: widget = new QGroupBox(LabelText(c.text), this); break;
        case ControlKind::Icon: {
            auto* label = new QLabel(this);
            // An icon control carries its resource number as text.
            const QIcon icon = LoadIconResource(std::atoi(c.text.c_str()));
            label->setPixmap(icon.pixmap(32, 32));
            widget = label;
            break;
        }
        case ControlKind::Slider:
            widget = new QSlider((c.flags & kVertical) ? Qt::Vertical : Qt::Horizontal, this);
            break;
        case ControlKind::Frame: widget = new QWidget(this); break;
        }
        QRect area = m_units.Rect(c.x, c.y, c.cx, c.cy);
        // A drop-down's height in the table includes its open list.
        if (c.kind == ControlKind::ComboBox) area.setHeight(widget->sizeHint().height());
        widget->setGeometry(area);
        widget->setEnabled(!(c.flags & kDisabled));
        if (c.flags & kHidden) widget->hide();
        // Controls with id -1 cannot be reached through GetDlgItem. If an id occurs twice, the
        // later control is the one found.
        if (id != -1) {
            widget->setObjectName(QStringLiteral("item%1").arg(id));
            m_items[id] = widget;
        }
        // Puts the box beneath its siblings, so it does not cover controls created before it.
        if (c.kind == ControlKind::GroupBox) widget->lower();
    }
}

// Returns -1 without showing anything when OnInitDialog refuses. Otherwise a nonzero result from
// EndDialog wins over the exec code: EndDialog(7) ends exec as Rejected, yet 7 is returned.
int CDialog::DoModal() {
    m_modal = true;
    m_result = 0;
    if (!m_initialised) {
        m_initialised = true;
        if (!OnInitDialog()) return -1;
    }
    CenterWindow();
    const int code = exec();
    m_modal = false;
    return m_result ? m_result : (code == QDialog::Accepted ? kIdOk : kIdCancel);
}

// Prepares a modeless dialog but does not show it. A repeated call returns true without running
// OnInitDialog again.
bool CDialog::Create() {
    m_modal = false;
    if (m_initialised) return true;
    m_initialised = true;
    return OnInitDialog();
}

void CDialog::CenterWindow() {
    QRect area = parentWidget() && parentWidget()->isVisible() ? parentWidget()->frameGeometry() : Desktop().WorkArea();
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

// A modeless dialog is only hidden, so it and its controls remain usable. done is called directly
// because accept and reject would send a new command instead of closing.
void CDialog::EndDialog(int result) {
    m_result = result;
    if (m_modal)
        done(result == kIdOk ? QDialog::Accepted : QDialog::Rejected);
    else
        hide();
}

// Qt calls reject on Escape. Overriding both lets OnOK and OnCancel decide whether the dialog
// ends, where the base versions would close it at once.
void CDialog::reject() { WindowProc(WM_COMMAND, kIdCancel, 0); }
void CDialog::accept() { WindowProc(WM_COMMAND, kIdOk, 0); }

void CDialog::OnCommand(int id) {
    if (id == kIdOk) OnOK();
    if (id == kIdCancel) OnCancel();
}

void CDialog::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from closing the window itself; the decision is left to OnClose.
    event->ignore();
    OnClose();
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) OnClose();
    return 0;
}

QWidget* CDialog::GetDlgItem(int id) const {
    const auto found = m_items.find(id);
    return found == m_items.end() ? nullptr : found->second;
}

// An unknown id changes nothing, as qobject_cast passes null through. Buttons keep their '&' marks
// for Qt to use as shortcuts, while labels and group boxes lose them. A drop-down takes text only
// when it is editable.
void CDialog::SetDlgItemText(int id, const std::string& text) {
    QWidget* item = GetDlgItem(id);
    const QString value = QString::fromStdString(text);
    if (auto* label = qobject_cast<QLabel*>(item)) label->setText(LabelText(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(item)) button->setText(value);
    else if (auto* edit = qobject_cast<QLineEdit*>(item)) edit->setText(value);
    else if (auto* group = qobject_cast<QGroupBox*>(item)) group->setTitle(LabelText(text));
    else if (auto* combo = qobject_cast<QComboBox*>(item); combo && combo->isEditable()) combo->setEditText(value);
}

// Returns the text as the widget holds it: a button set to "&Save" reads back with the mark, a
// label without it. Other kinds, group boxes included, and unknown ids give an empty string.
std::string CDialog::GetDlgItemText(int id) const {
    QWidget* item = GetDlgItem(id);
    if (auto* label = qobject_cast<QLabel*>(item)) return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(item)) return button->text().toStdString();
    if (auto* edit = qobject_cast<QLineEdit*>(item)) return edit->text().toStdString();
    if (auto* combo = qobject_cast<QComboBox*>(item)) return combo->currentText().toStdString();
    return {};
}

void CDialog::CheckDlgButton(int id, bool checked) {
    if (auto* button = Item<QAbstractButton>(id)) button->setChecked(checked);
}

bool CDialog::IsDlgButtonChecked(int id) const {
    auto* button = Item<QAbstractButton>(id);
    return button && button->isChecked();
}

void CDialog::EnableItem(int id, bool enabled) {
    if (QWidget* item = GetDlgItem(id)) item->setEnabled(enabled);
}

// Also reveals a control that the template created with kHidden.
void CDialog::ShowItem(int id, bool shown) {
    if (QWidget* item = GetDlgItem(id)) item->setVisible(shown);
}

}  // namespace platform::ui
