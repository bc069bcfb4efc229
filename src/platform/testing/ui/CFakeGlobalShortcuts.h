#pragma once
// A global-shortcut backend for tests: it keeps what was bound, answers a
// bind at once (with `refuse` as its error), and presses and releases keys
// when the test says so.
//
// Thread rule: the GUI thread, as every backend.
#include <string>
#include <vector>

#include "platform/ui/shortcuts/IGlobalShortcuts.h"

namespace platform::testing {

class CFakeGlobalShortcuts : public ui::IGlobalShortcuts {
public:
    std::vector<std::vector<ui::GlobalShortcut>> binds;  // every Bind, oldest first
    std::string refuse;                                  // the next binds' error

    std::string Way() const override { return "a test's hands"; }
    void SetHandler(Handler handler) override { m_handler = std::move(handler); }
    void Bind(const std::vector<ui::GlobalShortcut>& shortcuts, BindDone done) override;

    // As the desktop would report the shortcut `id`; false when it is not bound.
    bool Press(const std::string& id);
    bool Release(const std::string& id);

private:
    bool Report(const std::string& id, bool pressed);
    Handler m_handler;
};

}  // namespace platform::testing
