#include "IconBadgeDisplay.h"

#include <platform/Application.h>
#include <platform/Diagnostics.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Window.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace push {

namespace {
bool g_launcherReported = false;

QString appName()
{
    return QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Lumora") : QCoreApplication::applicationName();
}

void signalLauncher(qint64 badge)
{
    const QString address = QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    static QString connected;
    static const QString name = QStringLiteral("lumora-launcher-entry");
    if (address.isEmpty()) {
        if (!g_launcherReported)
            platform::reportProblem(QStringLiteral("Launcher count not available (no session bus): the badge shows in the window title only"));
        g_launcherReported = true;
        return;
    }
    if (connected != address) {
        QDBusConnection::disconnectFromBus(name);
        connected = address;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) {
        if (!g_launcherReported)
            platform::reportProblem(QStringLiteral("Launcher count not available (%1): the badge shows in the window title only")
                                        .arg(bus.lastError().message()));
        g_launcherReported = true;
        QDBusConnection::disconnectFromBus(name);
        connected.clear();
        return;
    }
    QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/com/lumora/LauncherEntry"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), badge);
    properties.insert(QStringLiteral("count-visible"), badge > 0);
    update << QStringLiteral("application://lumora.desktop") << properties;
    bus.send(update); // a signal: nothing is waited for
}
} // namespace

QString IconBadgeDisplay::windowTitle(qint64 badge)
{
    return badge > 0 ? QStringLiteral("%1 (%2)").arg(appName()).arg(badge) : appName();
}

void IconBadgeDisplay::show(qint64 badge)
{
    if (platform::Window *window = platform::Window::appDelegateWindow())
        window->setWindowTitle(windowTitle(badge));
    signalLauncher(badge);
}

void IconBadgeDisplay::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::ApplicationIconBadgeNumberDidChangeNotification,
        [](const platform::Notification &) { show(platform::Application::shared().applicationIconBadgeNumber()); });
}

} // namespace push
