#include "platform/ui/shortcuts/PortalSignals.h"

#include <QDBusObjectPath>

namespace platform::ui {

namespace {

void Report(const PortalSignals& receiver, const QDBusMessage& message, bool pressed) {
    const QList<QVariant> args = message.arguments();
    if (!receiver.onKey || args.size() < 2) return;
    receiver.onKey(args[0].value<QDBusObjectPath>().path(), args[1].toString(), pressed);
}

}  // namespace

void PortalSignals::Response(uint response, const QVariantMap& results) {
    if (onResponse) onResponse(response, results);
}

void PortalSignals::Activated(const QDBusMessage& message) { Report(*this, message, true); }

void PortalSignals::Deactivated(const QDBusMessage& message) { Report(*this, message, false); }

}  // namespace platform::ui
