// A stand-in for the desktop's GlobalShortcuts portal, for tests on a
// private session bus: it owns the portal's name, creates sessions, takes
// the shortcuts that are bound and answers with their triggers, and on the
// test's word (its own interface) reports presses and releases.
//
//   shortcut_portal_stand_in [--decline]
//
// --decline answers every BindShortcuts as a user who cancelled would (1).
// Prints "ready" once it owns the name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <cstdio>
#include <cstring>

#include "platform/ui/shortcuts/PortalShortcut.h"

using namespace platform::ui;

namespace {

constexpr const char* kControlInterface = "org.vistrelo.test.StandInPortal";
constexpr uint kPortalVersion = 1;
constexpr uint kCancelled = 1;

class StandIn : public QDBusVirtualObject {
public:
    explicit StandIn(bool decline) : m_decline(decline) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        if (message.interface() == "org.freedesktop.DBus.Properties" && member == "Get") {
            if (args.value(0).toString() != kPortalShortcutsInterface)
                return bus.send(message.createErrorReply(QDBusError::UnknownInterface, "no such interface"));
            return bus.send(message.createReply(QVariant::fromValue(QDBusVariant(kPortalVersion))));
        }
        if (message.interface() == kPortalSessionInterface && member == "Close") {
            m_closed << message.path();
            return bus.send(message.createReply());
        }
        if (message.interface() == kPortalShortcutsInterface && member == "CreateSession") {
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(0));
            m_session = kPortalSessionPrefix + PortalSenderElement(message.service()) + "/" +
                        options.value("session_handle_token").toString();
            return Answer(message, bus, options, 0, {{"session_handle", m_session}});
        }
        if (message.interface() == kPortalShortcutsInterface && member == "BindShortcuts") {
            const PortalShortcutList wanted = qdbus_cast<PortalShortcutList>(args.value(1));
            PortalShortcutList bound;
            m_bound.clear();
            for (const PortalShortcut& s : wanted) {
                const QString trigger = s.properties.value("preferred_trigger").toString();
                m_bound << s.id + "=" + trigger;
                bound.append({s.id, {{"description", s.properties.value("description")},
                                     {"trigger_description", trigger}}});
            }
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(3));
            if (m_decline) return Answer(message, bus, options, kCancelled, {});
            return Answer(message, bus, options, 0, {{"shortcuts", QVariant::fromValue(bound)}});
        }
        if (message.interface() == kControlInterface) return Control(message, bus);
        return false;
    }

private:
    // The method's reply is the request's path; its Response signal follows.
    bool Answer(const QDBusMessage& message, const QDBusConnection& bus, const QVariantMap& options, uint response,
                const QVariantMap& results) {
        const QString request = kPortalRequestPrefix + PortalSenderElement(message.service()) + "/" +
                                options.value("handle_token").toString();
        bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage signal = QDBusMessage::createSignal(request, kPortalRequestInterface, "Response");
        signal << response << results;
        return bus.send(signal);
    }

    // Press(id), Release(id): the shortcut's signal on the last session;
    // Bound(): "id=trigger" of the last bind; Closed(): the closed sessions.
    bool Control(const QDBusMessage& message, const QDBusConnection& bus) {
        const QString member = message.member();
        if (member == "Press" || member == "Release") {
            QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kPortalShortcutsInterface,
                                                             member == "Press" ? "Activated" : "Deactivated");
            signal << QVariant::fromValue(QDBusObjectPath(m_session)) << message.arguments().value(0).toString()
                   << qulonglong(0) << QVariantMap();
            bus.send(signal);
            return bus.send(message.createReply());
        }
        if (member == "Bound") return bus.send(message.createReply(m_bound.join('\n')));
        if (member == "Closed") return bus.send(message.createReply(m_closed.join('\n')));
        return false;
    }

    const bool m_decline;
    QString m_session;
    QStringList m_bound;
    QStringList m_closed;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    RegisterPortalShortcutTypes();
    const bool decline = argc > 1 && std::strcmp(argv[1], "--decline") == 0;
    QDBusConnection bus = QDBusConnection::sessionBus();
    StandIn standIn(decline);
    if (!bus.registerVirtualObject(kPortalPath, &standIn, QDBusConnection::SubPath) ||
        !bus.registerService(kPortalService)) {
        std::fprintf(stderr, "stand-in portal: %s\n", bus.lastError().message().toUtf8().constData());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
