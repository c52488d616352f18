#include "ScreenSaverInhibitor.h"

#include "Application.h"
#include "Diagnostics.h"
#include "NotificationCenter.h"
#include "SessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>

#include <optional>
#include <utility>

namespace platform {

struct ScreenSaverInhibitor::Impl {
    QObject owner; // the observation's and the replies' watchers' owner
    QString address;                      // empty: the session bus
    bool following = false;
    bool waiting = false;                 // an inhibit is on its way
    std::optional<quint32> cookie;        // the inhibit the service holds for us
    std::optional<QDBusConnection> taken; // the link the inhibit was taken on, held until given back
    QString unavailable;                  // set at the first failure, said once

    void notAvailable(const QString &why)
    {
        if (!unavailable.isEmpty())
            return;
        unavailable = why;
        reportProblem(QStringLiteral("the screen saver cannot be kept off during calls: ") + why);
    }

    // Brings the service's state to the flag's: one request at a time, each answered later.
    void reconcile()
    {
        const bool wanted = following && Application::shared().isIdleTimerDisabled();
        if (waiting)
            return;
        if (wanted && !cookie) {
            // The process's one link to the bus (never launched for us, which could take its
            // time), or the one given.
            QString why;
            const std::optional<QDBusConnection> bus = SessionBus::shared().link(address, &why);
            if (!bus) {
                notAvailable(why);
                return;
            }
            QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                               QString::fromLatin1(kService), QStringLiteral("Inhibit"));
            call << QCoreApplication::applicationName() << QStringLiteral("A call is under way");
            waiting = true;
            auto *watcher = new QDBusPendingCallWatcher(bus->asyncCall(call), &owner);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &owner, [this, link = *bus](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                waiting = false;
                const QDBusPendingReply<quint32> reply = *w;
                if (reply.isError()) {
                    notAvailable(reply.error().message());
                    return;
                }
                cookie = reply.value();
                taken = link;
                reconcile(); // the flag may have been cleared meanwhile
            });
        } else if (!wanted && cookie && taken) {
            // Given back on the connection that took it, whatever link the process has now.
            QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                               QString::fromLatin1(kService), QStringLiteral("UnInhibit"));
            call << *cookie;
            cookie.reset();
            const QDBusConnection bus = *std::exchange(taken, std::nullopt);
            // Nothing waits for the answer (a service gone has let go of its inhibits anyway);
            // the connection is held until it comes.
            auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &owner);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &owner,
                             [bus](QDBusPendingCallWatcher *w) {
                                 Q_UNUSED(bus);
                                 w->deleteLater();
                             });
        }
    }
};

ScreenSaverInhibitor::ScreenSaverInhibitor() : d(std::make_unique<Impl>()) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() = default;

ScreenSaverInhibitor &ScreenSaverInhibitor::shared()
{
    static auto *const kept = new ScreenSaverInhibitor; // for the process: its inhibit ends with the bus
    return *kept;
}

void ScreenSaverInhibitor::start(const QString &busAddress)
{
    stop();
    d->address = busAddress;
    d->unavailable.clear();
    d->following = true;
    NotificationCenter::defaultCenter().addObserver(
        ApplicationIdleTimerDisabledDidChangeNotification, [this](const Notification &) { d->reconcile(); }, &d->owner);
    d->reconcile();
}

void ScreenSaverInhibitor::stop()
{
    NotificationCenter::defaultCenter().removeObservers(&d->owner);
    d->following = false;
    // An inhibit still on its way is released when its answer comes (nothing is followed then).
    d->reconcile();
}

bool ScreenSaverInhibitor::isInhibiting() const { return d->cookie.has_value(); }

bool ScreenSaverInhibitor::isAsking() const { return d->waiting; }

QString ScreenSaverInhibitor::unavailableReason() const { return d->unavailable; }

} // namespace platform
