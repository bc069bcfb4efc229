#include "platform/ui/shortcuts/GlobalShortcutsChoice.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/ui/shortcuts/PortalGlobalShortcuts.h"
#include "platform/ui/shortcuts/X11GlobalShortcuts.h"

namespace platform::ui {

void ChooseGlobalShortcuts(const QDBusConnection& bus, const std::string& display, bool x11Allowed,
                           ShortcutsChosen chosen) {
    PortalGlobalShortcuts::Probe(
        bus, [display, x11Allowed, chosen = std::move(chosen)](std::unique_ptr<PortalGlobalShortcuts> portal,
                                                              const std::string& portalReason) {
            if (portal) {
                chosen(std::move(portal), {});
                return;
            }
            std::string x11Reason = "this is a Wayland session, where X key grabs see no keys";
            if (x11Allowed) {
                if (std::unique_ptr<X11GlobalShortcuts> x11 = X11GlobalShortcuts::Open(display, x11Reason)) {
                    chosen(std::move(x11), {});
                    return;
                }
            }
            chosen(nullptr, portalReason + "; " + x11Reason);
        });
}

bool X11GrabsSeeKeys() {
    const char* session = std::getenv("XDG_SESSION_TYPE");
    return !(session && std::strcmp(session, "wayland") == 0);
}

}  // namespace platform::ui
