#pragma once
// Picks how global shortcuts reach the program: the desktop's portal where
// the session bus offers one, else a key grab on the X server, else none,
// with the reasons for the user.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <QDBusConnection>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/shortcuts/IGlobalShortcuts.h"

namespace platform::ui {

// `chosen` gets the backend, or null and a note that says why neither way is
// there; it runs from the event loop. `display` is the X display to grab
// keys on (empty: $DISPLAY); `x11Allowed` false where X grabs would not see
// the user's keys (a Wayland session).
using ShortcutsChosen = std::function<void(std::unique_ptr<IGlobalShortcuts> backend, const std::string& note)>;
void ChooseGlobalShortcuts(const QDBusConnection& bus, const std::string& display, bool x11Allowed,
                           ShortcutsChosen chosen);

// Whether this session's keys can be grabbed on X: not in a Wayland session.
bool X11GrabsSeeKeys();

}  // namespace platform::ui
