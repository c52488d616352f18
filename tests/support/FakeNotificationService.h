// The desktop's notification service, as a test plays it on its private session bus.
#pragma once

#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace testsupport {

// org.freedesktop.Notifications as freedesktop.org describes the interface: what it was
// asked to show is kept, with its caller; a test emits ActionInvoked (a click, action "default") and
// NotificationClosed itself. Register it with PrivateSessionBus::registerService under
// kService at kPath. Main thread.
class FakeNotificationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

    struct Shown {
        uint id = 0;
        QString app;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        QString sender; // the caller's unique name on the bus
    };
    QList<Shown> shown;

public slots:
    uint Notify(const QString &app, uint replacesId, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        Q_UNUSED(replacesId);
        Q_UNUSED(expireTimeout);
        const uint id = uint(shown.size()) + 1;
        shown.append({id, app, icon, summary, body, actions, hints, calledFromDBus() ? message().service() : QString()});
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound")}; }
    void CloseNotification(uint id) { emit NotificationClosed(id, 3); }

signals:
    void ActionInvoked(uint id, const QString &action);
    void NotificationClosed(uint id, uint reason);
};

} // namespace testsupport
