#pragma once
// Keys that reach the program whatever window has the focus. A backend binds
// a list of shortcuts and reports each press and release of one of them.
// Binding may finish later (a desktop portal asks over D-Bus, and may ask
// the user), so its outcome comes back through a callback.
//
// Thread rule: GUI thread only; the handlers run there from the event loop.
// Lock rule: none.
#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

struct GlobalShortcut {
    std::string id;           // stable name the desktop remembers ("zoom-in")
    std::string description;  // what the desktop shows beside the keys
    std::string keys;         // QKeySequence portable text ("Ctrl+Alt+Right"); empty: none wanted
};

struct ShortcutBindOutcome {
    // Empty when every shortcut was bound; else why not, for the user.
    std::string error;
    // The keys the desktop actually gave each bound shortcut, as it words
    // them (a portal may have let the user pick others), by id.
    std::vector<std::pair<std::string, std::string>> triggers;
};

class IGlobalShortcuts {
public:
    using Handler = std::function<void(const std::string& id, bool pressed)>;
    using BindDone = std::function<void(const ShortcutBindOutcome& outcome)>;

    virtual ~IGlobalShortcuts() = default;
    // How the keys are caught, in words for the user ("the desktop's shortcut portal").
    virtual std::string Way() const = 0;
    // Every press (true) and release (false) of a bound shortcut; a held key
    // may report repeated presses.
    virtual void SetHandler(Handler handler) = 0;
    // Replaces whatever was bound before. `done` runs once, from the event
    // loop or before Bind returns.
    virtual void Bind(const std::vector<GlobalShortcut>& shortcuts, BindDone done) = 0;
};

}  // namespace platform::ui
