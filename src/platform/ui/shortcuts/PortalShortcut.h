#pragma once
// One entry of the GlobalShortcuts portal's shortcut lists, D-Bus type
// (sa{sv}): the shortcut's id and its properties ("description",
// "preferred_trigger" going out; "trigger_description" coming back).
// RegisterPortalShortcutTypes must run before the first list is sent or read.
//
// Thread rule: none. Lock rule: none.
#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace platform::ui {

struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut);

void RegisterPortalShortcutTypes();

// The portal's names.
inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kPortalShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
inline constexpr const char* kPortalRequestInterface = "org.freedesktop.portal.Request";
inline constexpr const char* kPortalSessionInterface = "org.freedesktop.portal.Session";
// A request's object path: this prefix, the caller's unique bus name without
// its ':' and with '.' as '_', '/', and the caller's handle token.
inline constexpr const char* kPortalRequestPrefix = "/org/freedesktop/portal/desktop/request/";
inline constexpr const char* kPortalSessionPrefix = "/org/freedesktop/portal/desktop/session/";
QString PortalSenderElement(const QString& uniqueName);

}  // namespace platform::ui

Q_DECLARE_METATYPE(platform::ui::PortalShortcut)
