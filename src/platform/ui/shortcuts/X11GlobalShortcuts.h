#pragma once
// Global shortcuts as passive key grabs on the X server's root window, where
// no desktop portal offers them. A connection of its own to the server (not
// Qt's), watched by the event loop; the server answers a grab of keys that
// another client holds with an access error, which Bind reports.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/shortcuts/IGlobalShortcuts.h"

class QSocketNotifier;

namespace platform::ui {

class X11GlobalShortcuts : public IGlobalShortcuts {
public:
    // Connects to `display` (as $DISPLAY when empty); null, with the reason
    // in `error`, when there is no X server to talk to.
    static std::unique_ptr<X11GlobalShortcuts> Open(const std::string& display, std::string& error);
    ~X11GlobalShortcuts() override;

    std::string Way() const override;
    void SetHandler(Handler handler) override;
    void Bind(const std::vector<GlobalShortcut>& shortcuts, BindDone done) override;

private:
    struct Grab {
        std::string id;
        unsigned keycode = 0;
        unsigned modifiers = 0;  // X modifier masks
    };
    struct Connection;

    explicit X11GlobalShortcuts(std::unique_ptr<Connection> connection);
    void UngrabAll();
    void ReadEvents();

    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<Grab> m_grabs;
    std::vector<Grab> m_held;  // pressed and not yet released, so a release finds its press
    Handler m_handler;
};

}  // namespace platform::ui
