/*
 * Turns the page data of a property frame request into Qt controls and sends user changes back.
 * Each control's signal calls SetFieldValue at once, which only edits the page; the object is
 * written when OK or Apply leads to ApplyPages. Cancel closes without that step. A field's
 * position in GetFields links everything: it is the index given to SetFieldValue and the index
 * under which the controls are kept in m_controls.
 */
#include "platform/media/ui/CPropertyFrame.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/ui/DialogUnits.h"
#include "platform/ui/MessageTarget.h"

namespace platform::ui {
namespace {
// Keeps a frame with short labels from looking cramped.
constexpr int kMinimumFrameWidth = 320;

// The cast gives null when the target is not a widget. The frame then has no parent and ignores
// the requested position.
QWidget* OwnerWidget(HWND owner) {
    return dynamic_cast<QWidget*>(MessageTarget::FromHandle(owner));
}
}  // namespace

CPropertyFrame::CPropertyFrame(const PropertyFrameRequest& request, QWidget* parent)
    : QDialog(parent), m_pages(request.pages) {
    setFont(DialogUnits::DialogFont());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(request.caption.empty() ? QString::fromLatin1(kPropertyFrameDefaultTitle)
                                           : QString::fromStdString(request.caption));
    auto* tabs = new QTabWidget(this);
    // Sized before the loop so that m_controls[i] exists for each page, and a page without fields
    // still keeps its place.
    m_controls.resize(m_pages.size());
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        std::string title;
        m_pages[i]->GetTitle(&title);
        tabs->addTab(BuildPage(m_pages[i].get(), m_controls[i]), QString::fromStdString(title));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPropertyFrame::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Apply has neither the accept nor the reject role, so it needs its own connection; the frame
    // stays open.
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] { ApplyPages(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    setMinimumWidth(kMinimumFrameWidth);
    // A dialog is moved in screen coordinates, while the request gives a point in the owner's
    // client area.
    if (parent) move(parent->mapToGlobal(QPoint(request.x, request.y)));
}

// Adds one FieldControls entry per field, in field order, with only the pointers of that field's
// kind set. The signal handlers hold a bare page pointer, which m_pages keeps valid while the
// frame is open.
QWidget* CPropertyFrame::BuildPage(IPropertyPage* page, std::vector<FieldControls>& controls) {
    auto* widget = new QWidget;
    auto* form = new QFormLayout(widget);
    std::vector<PropertyPageField> fields;
    page->GetFields(&fields);
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const PropertyPageField& field = fields[f];
        const int index = static_cast<int>(f);
        FieldControls made;
        if (field.kind == PropertyPageField::Kind::Choice) {
            made.choice = new QComboBox(widget);
            for (const std::string& choice : field.choices) made.choice->addItem(QString::fromStdString(choice));
            // Set before the signal is connected, so that showing the current value does not count
            // as an edit. The other kinds keep the same order.
            made.choice->setCurrentIndex(field.value);
            connect(made.choice, QOverload<int>::of(&QComboBox::currentIndexChanged), widget,
                    [page, index](int value) { page->SetFieldValue(index, value); });
            form->addRow(QString::fromStdString(field.label), made.choice);
        } else if (field.kind == PropertyPageField::Kind::Check) {
            made.check = new QCheckBox(widget);
            made.check->setChecked(field.value != 0);
            connect(made.check, &QCheckBox::toggled, widget,
                    [page, index](bool on) { page->SetFieldValue(index, on ? 1 : 0); });
            form->addRow(QString::fromStdString(field.label), made.check);
        } else if (field.kind == PropertyPageField::Kind::Button) {
            made.button = new QPushButton(QString::fromStdString(field.label), widget);
            // A button has no state to show: each press sends 1 again.
            connect(made.button, &QPushButton::clicked, widget, [page, index] { page->SetFieldValue(index, 1); });
            form->addRow(QString(), made.button);
        } else {
            auto* row = new QWidget(widget);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            made.slider = new QSlider(Qt::Horizontal, row);
            made.number = new QSpinBox(row);
            // The range must come before the value. Qt starts both controls at 0 to 99, so a value
            // of 200 in a range of 0 to 255 would otherwise be cut to 99.
            made.slider->setRange(field.minimum, field.maximum);
            made.number->setRange(field.minimum, field.maximum);
            // A step of 0 or less would leave the arrow keys and buttons without effect.
            made.slider->setSingleStep(std::max(1, field.step));
            made.number->setSingleStep(std::max(1, field.step));
            made.slider->setValue(field.value);
            made.number->setValue(field.value);
            line->addWidget(made.slider, 1);
            line->addWidget(made.number);
            QSpinBox* number = made.number;
            QSlider* slider = made.slider;
            // The two controls drive each other, and the loop ends because Qt emits no
            // valueChanged for an unchanged value. Typing 40 in the box moves the slider to 40;
            // the slider's handler sets the box to 40, which changes nothing, and then calls
            // SetFieldValue once. Only this handler writes to the page.
            connect(slider, &QSlider::valueChanged, widget, [page, index, number](int value) {
                number->setValue(value);
                page->SetFieldValue(index, value);
            });
            connect(number, QOverload<int>::of(&QSpinBox::valueChanged), widget,
                    [slider](int value) { slider->setValue(value); });
            form->addRow(QString::fromStdString(field.label), row);
        }
        controls.push_back(made);
    }
    return widget;
}

bool CPropertyFrame::ApplyPages() {
    // Apply stands left of the && below, so the remaining edited pages are still written after one
    // refuses. The other way round, the first failure would skip them.
    bool all = true;
    for (auto& page : m_pages)
        if (page->IsPageDirty() == S_OK) all = SUCCEEDED(page->Apply()) && all;
    return all;
}

// Edits are written before the dialog closes, and it closes whatever ApplyPages returns.
void CPropertyFrame::accept() {
    ApplyPages();
    QDialog::accept();
}

// Both indexes are checked as signed numbers before the casts; a negative one would otherwise
// become a huge position.
const CPropertyFrame::FieldControls* CPropertyFrame::Controls(int page, int field) const {
    if (page < 0 || page >= static_cast<int>(m_controls.size())) return nullptr;
    const auto& fields = m_controls[static_cast<std::size_t>(page)];
    if (field < 0 || field >= static_cast<int>(fields.size())) return nullptr;
    return &fields[static_cast<std::size_t>(field)];
}

QComboBox* CPropertyFrame::ChoiceControl(int page, int field) const {
    const FieldControls* c = Controls(page, field);
    return c ? c->choice : nullptr;
}

// Gives the slider of the pair. Setting it also updates the number box and the page.
QSlider* CPropertyFrame::RangeControl(int page, int field) const {
    const FieldControls* c = Controls(page, field);
    return c ? c->slider : nullptr;
}

QCheckBox* CPropertyFrame::CheckControl(int page, int field) const {
    const FieldControls* c = Controls(page, field);
    return c ? c->check : nullptr;
}

QPushButton* CPropertyFrame::ButtonControl(int page, int field) const {
    const FieldControls* c = Controls(page, field);
    return c ? c->button : nullptr;
}

// The frame lives on the stack and exec blocks until it closes, so its page references are gone
// before OleCreatePropertyFrame disconnects the pages. OK and Cancel both yield S_OK.
void InstallQtPropertyFramePresenter() {
    SetPropertyFramePresenter([](const PropertyFrameRequest& request) {
        CPropertyFrame frame(request, OwnerWidget(request.owner));
        frame.exec();
        return S_OK;
    });
}

}  // namespace platform::ui
