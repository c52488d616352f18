/*
 * Mirrors the application's badge number in the window title and in the desktop launcher's count.
 * install() subscribes to the badge change, whose handler reads the number back from the
 * application and passes it to show(). That sets the title, then calls signalLauncher(), which
 * sends a D-Bus signal if the count or the link differs from what was last sent.
 */
#include "IconBadgeDisplay.h"

#include <platform/Application.h>
#include <platform/Diagnostics.h>
#include <platform/NotificationCenter.h>
#include <platform/SessionBus.h>
#include <platform/ui/Window.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace push {

namespace {
QString appName()
{
    return QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Lumora") : QCoreApplication::applicationName();
}
} // namespace

// The observer's lambda captures this object, so it has to be removed, by the same owner address
// it was added with, before the object goes.
IconBadgeDisplay::~IconBadgeDisplay() { platform::NotificationCenter::defaultCenter().removeObservers(&m_observing); }

void IconBadgeDisplay::signalLauncher(qint64 count)
{
    QString why;
    const std::optional<QDBusConnection> bus = platform::SessionBus::shared().link(QString(), &why);
    if (!bus) {
        if (!m_reported)
            platform::reportProblem(QStringLiteral("Launcher count not available (%1): the badge shows in the window title only").arg(why));
        m_reported = true;
        // Forgetting the count makes the next call with a link send it, even when number and link
        // name are the same as before.
        m_shown.reset();
        return;
    }
    if (m_shown == count && m_shownOn == bus->name())
        return;
    QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/com/lumora/LauncherEntry"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), count);
    properties.insert(QStringLiteral("count-visible"), count > 0);
    update << QStringLiteral("application://lumora.desktop") << properties;
    // A failed send leaves m_shown as it was, so the same number is tried again at the next
    // show().
    if (!bus->send(update)) // a signal: nothing is waited for
        return;
    m_shown = count;
    m_shownOn = bus->name();
    ++m_updates;
}

QString IconBadgeDisplay::windowTitle(qint64 badge)
{
    return badge > 0 ? QStringLiteral("%1 (%2)").arg(appName()).arg(badge) : appName();
}

void IconBadgeDisplay::show(qint64 badge)
{
    if (platform::Window *window = platform::Window::appDelegateWindow())
        window->setWindowTitle(windowTitle(badge));
    // A negative badge is clamped: -2 goes out as count 0 with count-visible false.
    signalLauncher(qMax<qint64>(0, badge));
}

void IconBadgeDisplay::install()
{
    if (m_installed)
        return;
    m_installed = true;
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::ApplicationIconBadgeNumberDidChangeNotification,
        [this](const platform::Notification &) { show(platform::Application::shared().applicationIconBadgeNumber()); },
        &m_observing);
}

} // namespace push
