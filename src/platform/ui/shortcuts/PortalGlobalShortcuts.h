#pragma once
// Global shortcuts through the desktop's GlobalShortcuts portal
// (org.freedesktop.portal.GlobalShortcuts on the session bus): a session is
// created, the shortcuts are bound to it with their preferred keys, and the
// desktop reports each press and release. The desktop may let the user pick
// other keys; the ones it gave come back with the bind's outcome. Each Bind
// closes the last session and starts a fresh one.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <QDBusConnection>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/shortcuts/IGlobalShortcuts.h"

namespace platform::ui {

class PortalSignals;

class PortalGlobalShortcuts : public IGlobalShortcuts {
public:
    using Probed = std::function<void(std::unique_ptr<PortalGlobalShortcuts> portal, const std::string& reason)>;
    // Asks the bus whether a portal offers global shortcuts; `probed` gets
    // the backend, or null and why not. It runs from the event loop.
    static void Probe(const QDBusConnection& bus, Probed probed);
    ~PortalGlobalShortcuts() override;

    std::string Way() const override;
    void SetHandler(Handler handler) override;
    void Bind(const std::vector<GlobalShortcut>& shortcuts, BindDone done) override;

private:
    explicit PortalGlobalShortcuts(const QDBusConnection& bus);
    // Calls a portal method whose answer is a Request: subscribes to the
    // request's Response first (it may follow the reply at once), then calls.
    void Request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                 std::function<void(uint response, const QVariantMap& results)> answered,
                 std::function<void(const std::string& error)> failed);
    void StopListening();
    void CloseSession();

    QDBusConnection m_bus;
    std::unique_ptr<PortalSignals> m_signals;
    Handler m_handler;
    QString m_session;         // the bound session's object path; empty before the first bind
    QString m_listeningTo;     // the request whose Response is awaited
    unsigned m_tokenCount = 0;
    unsigned m_generation = 0;  // a newer Bind makes an older one's answers stale
};

}  // namespace platform::ui
