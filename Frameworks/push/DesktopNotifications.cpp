/*
 * Sends notifications to the desktop's service over D-Bus and brings the user's clicks back to the
 * callers' handlers. show() makes sure the service's signals are followed on the current link,
 * then sends Notify without waiting. The reply carries the id under which the click handler is
 * filed; ActionInvoked takes it out and runs it, and NotificationClosed drops it. A generation
 * number ties a reply to the link it was asked on, so late replies from an earlier link are
 * ignored.
 */
#include "DesktopNotifications.h"

#include <platform/Diagnostics.h>
#include <platform/SessionBus.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace push {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
} // namespace

bool DesktopNotifications::connectToBus()
{
    QString why;
    const std::optional<QDBusConnection> bus = platform::SessionBus::shared().link(QString(), &why);
    if (!bus) {
        notAvailable(why);
        return false;
    }
    // The link's name stands for the link itself: while it is unchanged the signals are already
    // connected, and connecting them again would run the slots twice for one click.
    if (bus->name() == m_connectionName)
        return true;
    // A new link (the first, or the bus changed): the clicks of the old one cannot come.
    disconnectSignals();
    // A call sent at generation 1 whose reply arrives at generation 2 is dropped in show().
    // Without this its id could take the place of an equal id given out by the new link's service.
    ++m_generation;
    m_clicks.clear();
    m_connectionName = bus->name();
    // The link is held const and connect() is not a const method, so a copy is used; copies of a
    // QDBusConnection refer to the same connection.
    QDBusConnection(*bus).connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                  SLOT(actionInvoked(uint, QString)));
    QDBusConnection(*bus).connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                                  SLOT(notificationClosed(uint, uint)));
    return true;
}

void DesktopNotifications::disconnectSignals()
{
    if (m_connectionName.isEmpty())
        return;
    QDBusConnection bus(m_connectionName);
    bus.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    bus.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                   SLOT(notificationClosed(uint, uint)));
    // An empty name means no signals are followed, so calling this twice, as reset() followed by
    // the destructor does, is harmless.
    m_connectionName.clear();
}

void DesktopNotifications::show(const QString &title, const QString &body, std::function<void()> clicked,
                                std::function<void(bool shown)> answered)
{
    if (!connectToBus()) {
        m_reached = false;
        if (answered)
            answered(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QString appName = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Lumora")
                                                                          : QCoreApplication::applicationName();
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("lumora"));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    // The service's own sound, where it plays one.
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // The argument types must match the Notify signature exactly, hence uint(0), which replaces no
    // earlier notification, and int(-1), which leaves the expiry time to the service. The action
    // list holds pairs of key and label.
    call << appName << uint(0) << QStringLiteral("lumora") << title << body
         << QStringList{kDefaultAction, appName} << hints << int(-1);
    const quint64 generation = m_generation;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection(m_connectionName).asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, generation, clicked = std::move(clicked), answered = std::move(answered)] {
                // Done before the generation check, so that a reply that is ignored still releases
                // its watcher.
                watcher->deleteLater();
                if (generation != m_generation)
                    return;
                ++m_answered;
                QDBusPendingReply<uint> reply = *watcher;
                if (reply.isError()) {
                    m_reached = false;
                    notAvailable(reply.error().message());
                    if (answered)
                        answered(false);
                    return;
                }
                m_reached = true;
                // A success arms the report again, so a later failure is reported once more.
                m_reported = false;
                // Filed even when the handler is empty, because pendingCount() counts these
                // entries.
                m_clicks.insert(reply.value(), clicked);
                if (answered)
                    answered(true);
            });
}

void DesktopNotifications::actionInvoked(uint id, const QString &action)
{
    if (action != kDefaultAction)
        return;
    // take() removes the entry before the handler runs, so a repeated signal finds nothing. An
    // unknown id gives an empty function, which is skipped.
    const auto clicked = m_clicks.take(id);
    if (clicked)
        clicked();
}

void DesktopNotifications::notificationClosed(uint id, uint)
{
    // A click is reported before the close that follows it.
    m_clicks.remove(id);
}

void DesktopNotifications::notAvailable(const QString &why)
{
    if (m_reported)
        return;
    m_reported = true;
    platform::reportProblem(QStringLiteral("Desktop notifications not available (%1): notifications while the window is "
                                           "not in front are not shown")
                                .arg(why));
}

void DesktopNotifications::reset()
{
    disconnectSignals();
    m_clicks.clear();
    m_reached = false;
    m_reported = false;
    m_answered = 0;
    // Replies still on their way now belong to an old generation, so they neither raise m_answered
    // nor refill m_clicks.
    ++m_generation;
}

} // namespace push
