#pragma once
// Dialog resources as data: the dialog's title and size and each control's
// kind, id, text, position and size, all in dialog units, as the resource
// tables of the program give them. CDialog builds the widgets from them.
#include <string>
#include <vector>

namespace platform::ui {

enum class ControlKind {
    PushButton,
    CheckBox,
    RadioButton,  // auto radio button; a run of them with no Group flag in between is one group
    Label,        // static text, wrapped when it is taller than one line
    Edit,         // one-line text field
    ComboBox,     // drop-down list; cy is the height with the list open
    ListBox,
    GroupBox,
    Icon,         // static picture of an icon resource; text holds the resource id as digits
    Slider,
    Frame,        // an empty child area for a window the dialog makes itself
};

// Control style flags, combined with |.
enum ControlFlags : unsigned {
    kNone = 0,
    kDisabled = 1u << 0,
    kHidden = 1u << 1,
    kDefault = 1u << 2,   // the default push button (Enter)
    kCentered = 1u << 3,  // centred text
    kReadOnly = 1u << 4,
    kNumber = 1u << 5,    // digits only
    kGroup = 1u << 6,     // starts a new radio group
    kRight = 1u << 7,     // right-aligned text
    kPassword = 1u << 8,
    kVertical = 1u << 9,  // a vertical slider
};

struct ControlTemplate {
    ControlKind kind;
    int id;  // -1 for statics nobody looks up
    std::string text;
    int x, y, cx, cy;  // dialog units
    unsigned flags = kNone;
};

// Dialog style flags.
enum DialogFlags : unsigned {
    kDialogNone = 0,
    kResizable = 1u << 0,
    kMaximizeBox = 1u << 1,
    kToolWindow = 1u << 2,
    kNoCloseBox = 1u << 3,
};

struct DialogTemplate {
    int resourceId;
    std::string title;
    int cx, cy;  // client size, dialog units
    std::vector<ControlTemplate> controls;
    unsigned flags = kDialogNone;
};

}  // namespace platform::ui
