#include "platform/ui/shortcuts/PortalGlobalShortcuts.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <utility>

#include "platform/ui/shortcuts/KeyTrigger.h"
#include "platform/ui/shortcuts/PortalShortcut.h"
#include "platform/ui/shortcuts/PortalSignals.h"

namespace platform::ui {

namespace {

constexpr const char* kWay = "the desktop's shortcut portal";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kTokenPrefix = "vistrelo";
// The portal's Response codes: 0 done, 1 cancelled by the user, 2 anything else.
constexpr uint kResponseCancelled = 1;

// Calls `done` with the call's reply (an error message when it failed).
void WhenFinished(const QDBusPendingCall& call, std::function<void(const QDBusMessage& reply)> done) {
    auto* watcher = new QDBusPendingCallWatcher(call);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->reply());
    });
}

}  // namespace

void PortalGlobalShortcuts::Probe(const QDBusConnection& bus, Probed probed) {
    RegisterPortalShortcutTypes();
    if (!bus.isConnected()) {
        probed(nullptr, "no session bus");
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPropertiesInterface, "Get");
    get << QString(kPortalShortcutsInterface) << QString("version");
    WhenFinished(bus.asyncCall(get), [bus, probed = std::move(probed)](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ErrorMessage) {
            probed(nullptr, "the desktop portal offers no global shortcuts (" + reply.errorMessage().toStdString() + ")");
            return;
        }
        probed(std::unique_ptr<PortalGlobalShortcuts>(new PortalGlobalShortcuts(bus)), {});
    });
}

PortalGlobalShortcuts::PortalGlobalShortcuts(const QDBusConnection& bus)
    : m_bus(bus), m_signals(std::make_unique<PortalSignals>()) {
    m_signals->onKey = [this](const QString& session, const QString& id, bool pressed) {
        if (session == m_session && m_handler) m_handler(id.toStdString(), pressed);
    };
    m_bus.connect(kPortalService, kPortalPath, kPortalShortcutsInterface, "Activated", m_signals.get(),
                  SLOT(Activated(QDBusMessage)));
    m_bus.connect(kPortalService, kPortalPath, kPortalShortcutsInterface, "Deactivated", m_signals.get(),
                  SLOT(Deactivated(QDBusMessage)));
}

PortalGlobalShortcuts::~PortalGlobalShortcuts() {
    StopListening();
    CloseSession();
    m_bus.disconnect(kPortalService, kPortalPath, kPortalShortcutsInterface, "Activated", m_signals.get(),
                     SLOT(Activated(QDBusMessage)));
    m_bus.disconnect(kPortalService, kPortalPath, kPortalShortcutsInterface, "Deactivated", m_signals.get(),
                     SLOT(Deactivated(QDBusMessage)));
}

std::string PortalGlobalShortcuts::Way() const { return kWay; }

void PortalGlobalShortcuts::SetHandler(Handler handler) { m_handler = std::move(handler); }

void PortalGlobalShortcuts::StopListening() {
    if (m_listeningTo.isEmpty()) return;
    m_bus.disconnect(kPortalService, m_listeningTo, kPortalRequestInterface, "Response", m_signals.get(),
                     SLOT(Response(uint, QVariantMap)));
    m_listeningTo.clear();
    m_signals->onResponse = nullptr;
}

void PortalGlobalShortcuts::CloseSession() {
    if (m_session.isEmpty()) return;
    m_bus.call(QDBusMessage::createMethodCall(kPortalService, m_session, kPortalSessionInterface, "Close"),
               QDBus::NoBlock);
    m_session.clear();
}

void PortalGlobalShortcuts::Request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                                    std::function<void(uint, const QVariantMap&)> answered,
                                    std::function<void(const std::string&)> failed) {
    StopListening();
    const QString token = QString("%1%2").arg(kTokenPrefix).arg(++m_tokenCount);
    options.insert("handle_token", token);
    m_listeningTo = kPortalRequestPrefix + PortalSenderElement(m_bus.baseService()) + "/" + token;
    m_signals->onResponse = [this, answered = std::move(answered)](uint response, const QVariantMap& results) {
        // Stopping drops this very callback; what it calls must outlive that.
        const auto call = answered;
        StopListening();
        call(response, results);
    };
    m_bus.connect(kPortalService, m_listeningTo, kPortalRequestInterface, "Response", m_signals.get(),
                  SLOT(Response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalShortcutsInterface, method);
    arguments.append(options);
    call.setArguments(arguments);
    const unsigned generation = m_generation;
    WhenFinished(m_bus.asyncCall(call), [this, generation, failed = std::move(failed)](const QDBusMessage& reply) {
        if (generation != m_generation || reply.type() != QDBusMessage::ErrorMessage) return;
        StopListening();
        failed(reply.errorMessage().toStdString());
    });
}

void PortalGlobalShortcuts::Bind(const std::vector<GlobalShortcut>& shortcuts, BindDone done) {
    ++m_generation;
    CloseSession();
    PortalShortcutList list;
    for (const GlobalShortcut& s : shortcuts) {
        PortalShortcut entry{QString::fromStdString(s.id), {{"description", QString::fromStdString(s.description)}}};
        if (const std::optional<KeyTrigger> trigger = ParseKeyTrigger(s.keys))
            entry.properties.insert("preferred_trigger", QString::fromStdString(PortalTriggerText(*trigger)));
        list.append(entry);
    }
    const auto fail = [done](const std::string& why) { done(ShortcutBindOutcome{"the desktop portal: " + why, {}}); };
    const QString sessionToken = QString("%1s%2").arg(kTokenPrefix).arg(m_generation);
    Request(
        "CreateSession", {}, {{"session_handle_token", sessionToken}},
        [this, list, done, fail](uint response, const QVariantMap& results) {
            const QVariant handle = results.value("session_handle");
            // The portal documents a string; some send an object path.
            m_session = handle.metaType() == QMetaType::fromType<QDBusObjectPath>()
                            ? handle.value<QDBusObjectPath>().path()
                            : handle.toString();
            if (response != 0 || m_session.isEmpty()) {
                m_session.clear();
                fail("no session was created");
                return;
            }
            Request(
                "BindShortcuts",
                {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(list), QString()}, {},
                [done, fail](uint response, const QVariantMap& results) {
                    if (response != 0) {
                        fail(response == kResponseCancelled ? "the shortcuts were declined"
                                                            : "the shortcuts were not bound");
                        return;
                    }
                    ShortcutBindOutcome outcome;
                    const PortalShortcutList bound =
                        qdbus_cast<PortalShortcutList>(results.value("shortcuts").value<QDBusArgument>());
                    for (const PortalShortcut& s : bound)
                        outcome.triggers.emplace_back(s.id.toStdString(),
                                                      s.properties.value("trigger_description").toString().toStdString());
                    done(outcome);
                },
                fail);
        },
        fail);
}

}  // namespace platform::ui
