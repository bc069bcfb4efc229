#pragma once
// The slots that receive the portal's D-Bus signals for
// PortalGlobalShortcuts: QtDBus delivers signals only to named slots, so
// this small object turns them into calls of the callbacks it holds.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace platform::ui {

class PortalSignals : public QObject {
    Q_OBJECT
public:
    std::function<void(uint response, const QVariantMap& results)> onResponse;
    std::function<void(const QString& session, const QString& id, bool pressed)> onKey;

public slots:
    void Response(uint response, const QVariantMap& results);
    // (o session, s shortcut id, t timestamp, a{sv} options), taken whole:
    // QtDBus does not match typed slots to these signals.
    void Activated(const QDBusMessage& message);
    void Deactivated(const QDBusMessage& message);
};

}  // namespace platform::ui
