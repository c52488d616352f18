#include "ScreenSaverInhibitor.h"

#include "Application.h"
#include "Diagnostics.h"
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>

#include <optional>

namespace platform {

struct ScreenSaverInhibitor::Impl {
    QObject owner; // the observation's and the replies' watchers' owner
    QString address;                      // empty: the session bus
    std::optional<QDBusConnection> bus;   // made at the first inhibit
    QString busName;
    bool following = false;
    bool waiting = false;            // an inhibit is on its way
    std::optional<quint32> cookie;   // the inhibit the service holds for us
    QString unavailable;             // set at the first failure, said once

    void notAvailable(const QString &why)
    {
        if (!unavailable.isEmpty())
            return;
        unavailable = why;
        reportProblem(QStringLiteral("the screen saver cannot be kept off during calls: ") + why);
    }

    // The bus, connected at the first need: the session bus named by the environment (never
    // launched for us, which could take its time), or the one given.
    bool connect()
    {
        if (bus && bus->isConnected())
            return true;
        const QString at = address.isEmpty() ? qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS") : address;
        if (at.isEmpty()) {
            notAvailable(QStringLiteral("no session bus"));
            return false;
        }
        if (bus)
            QDBusConnection::disconnectFromBus(busName);
        static int made = 0;
        busName = QStringLiteral("lumora-screensaver-%1").arg(++made);
        bus = QDBusConnection::connectToBus(at, busName);
        if (!bus->isConnected()) {
            notAvailable(QStringLiteral("the session bus cannot be reached: ") + bus->lastError().message());
            return false;
        }
        return true;
    }

    // Brings the service's state to the flag's: one request at a time, each answered later.
    void reconcile()
    {
        const bool wanted = following && Application::shared().isIdleTimerDisabled();
        if (waiting)
            return;
        if (wanted && !cookie) {
            if (!connect())
                return;
            QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                               QString::fromLatin1(kService), QStringLiteral("Inhibit"));
            call << QCoreApplication::applicationName() << QStringLiteral("A call is under way");
            waiting = true;
            auto *watcher = new QDBusPendingCallWatcher(bus->asyncCall(call), &owner);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &owner, [this](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                waiting = false;
                const QDBusPendingReply<quint32> reply = *w;
                if (reply.isError()) {
                    notAvailable(reply.error().message());
                    return;
                }
                cookie = reply.value();
                reconcile(); // the flag may have been cleared meanwhile
            });
        } else if (!wanted && cookie && bus) {
            QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                               QString::fromLatin1(kService), QStringLiteral("UnInhibit"));
            call << *cookie;
            cookie.reset();
            // Nothing waits for the answer: a service gone has let go of its inhibits anyway.
            bus->asyncCall(call);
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
    d->reconcile();
    // An inhibit still on its way is released when its answer comes (nothing is followed then).
    if (d->bus && !d->waiting) {
        d->bus.reset();
        QDBusConnection::disconnectFromBus(d->busName);
    }
}

bool ScreenSaverInhibitor::isInhibiting() const { return d->cookie.has_value(); }

bool ScreenSaverInhibitor::isAsking() const { return d->waiting; }

QString ScreenSaverInhibitor::unavailableReason() const { return d->unavailable; }

} // namespace platform
