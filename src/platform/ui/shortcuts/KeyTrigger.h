#pragma once
// A shortcut's keys in the two forms the desktop backends need: modifier
// flags and the X keysym name of the key ("Right", "a", "KP_Add"). The
// portal words them in the freedesktop shortcut notation ("CTRL+ALT+Right");
// the X11 grab looks the keysym name up in the keyboard map.
//
// Thread rule: none (pure). Lock rule: none.
#include <optional>
#include <string>

namespace platform::ui {

struct KeyTrigger {
    static constexpr unsigned kShift = 1;
    static constexpr unsigned kCtrl = 2;
    static constexpr unsigned kAlt = 4;
    static constexpr unsigned kLogo = 8;

    unsigned modifiers = 0;
    std::string keysym;

    bool operator==(const KeyTrigger&) const = default;
};

// The first chord of a QKeySequence's portable text; nothing for an empty
// text, a key without a keysym name of ours, or a chord of modifiers alone.
std::optional<KeyTrigger> ParseKeyTrigger(const std::string& keys);

// "CTRL+ALT+Right": modifiers in the order SHIFT, CTRL, ALT, LOGO, then the keysym.
std::string PortalTriggerText(const KeyTrigger& trigger);

}  // namespace platform::ui
