#pragma once
// The property frame on screen: one tab per page, each page's fields as
// controls (a drop-down list for a choice, a slider with a number box for a
// range, a check box for an on/off value, a push button for an action), and OK, Cancel and Apply. OK and Apply write the edited pages; the
// frame never changes a page's object otherwise.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <QDialog>
#include <vector>

#include "platform/media/OleCreatePropertyFrame.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSlider;
class QSpinBox;

namespace platform::ui {

inline constexpr const char* kPropertyFrameDefaultTitle = "Properties";

class CPropertyFrame : public QDialog {
public:
    // `parent` may be null; the request's position is taken in its client area.
    CPropertyFrame(const PropertyFrameRequest& request, QWidget* parent);

    // Writes every page that has edits; false when a page refused them.
    bool ApplyPages();

    // The control of field `field` on page `page`, null when it is of the other kind.
    QComboBox* ChoiceControl(int page, int field) const;
    QSlider* RangeControl(int page, int field) const;
    QCheckBox* CheckControl(int page, int field) const;
    QPushButton* ButtonControl(int page, int field) const;

    void accept() override;

private:
    struct FieldControls {
        QComboBox* choice = nullptr;
        QSlider* slider = nullptr;
        QSpinBox* number = nullptr;
        QCheckBox* check = nullptr;
        QPushButton* button = nullptr;
    };
    const FieldControls* Controls(int page, int field) const;
    QWidget* BuildPage(IPropertyPage* page, std::vector<FieldControls>& controls);

    std::vector<ComPtr<IPropertyPage>> m_pages;
    std::vector<std::vector<FieldControls>> m_controls;  // per page, per field
};

// Shows every property frame of the program with CPropertyFrame, modally.
void InstallQtPropertyFramePresenter();

}  // namespace platform::ui
