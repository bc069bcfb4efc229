#include "platform/testing/ui/CFakeGlobalShortcuts.h"

namespace platform::testing {

void CFakeGlobalShortcuts::Bind(const std::vector<ui::GlobalShortcut>& shortcuts, BindDone done) {
    binds.push_back(shortcuts);
    ui::ShortcutBindOutcome outcome{refuse, {}};
    for (const ui::GlobalShortcut& s : shortcuts)
        if (!s.keys.empty()) outcome.triggers.emplace_back(s.id, s.keys);
    done(outcome);
}

bool CFakeGlobalShortcuts::Press(const std::string& id) { return Report(id, true); }
bool CFakeGlobalShortcuts::Release(const std::string& id) { return Report(id, false); }

bool CFakeGlobalShortcuts::Report(const std::string& id, bool pressed) {
    if (binds.empty() || !m_handler) return false;
    for (const ui::GlobalShortcut& s : binds.back()) {
        if (s.id != id || s.keys.empty()) continue;
        m_handler(id, pressed);
        return true;
    }
    return false;
}

}  // namespace platform::testing
