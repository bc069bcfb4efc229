#include "platform/ui/shortcuts/PortalShortcut.h"

#include <QDBusMetaType>

namespace platform::ui {

QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut) {
    out.beginStructure();
    out << shortcut.id << shortcut.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut) {
    in.beginStructure();
    in >> shortcut.id >> shortcut.properties;
    in.endStructure();
    return in;
}

void RegisterPortalShortcutTypes() {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcutList>();
}

QString PortalSenderElement(const QString& uniqueName) {
    QString element = uniqueName.startsWith(':') ? uniqueName.mid(1) : uniqueName;
    return element.replace('.', '_');
}

}  // namespace platform::ui
