#include "Application.h"

#include "NotificationCenter.h"

#include <QCoreApplication>

#include <cstdlib>

namespace platform {

Application &Application::shared()
{
    static Application app;
    return app;
}

Application::State Application::applicationState() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

void Application::setState(State state, const QString &notification)
{
    {
        std::lock_guard lock(m_mutex);
        m_state = state;
    }
    NotificationCenter::defaultCenter().postOnMain(notification);
}

void Application::finishLaunching(const QVariantMap &options)
{
    NotificationCenter::defaultCenter().postOnMain(ApplicationDidFinishLaunchingNotification, {}, options);
}

void Application::becomeActive()
{
    if (applicationState() != State::Active)
        setState(State::Active, ApplicationDidBecomeActiveNotification);
}

void Application::resignActive()
{
    if (applicationState() == State::Active)
        setState(State::Inactive, ApplicationWillResignActiveNotification);
}

void Application::enterBackground()
{
    resignActive();
    if (applicationState() != State::Background)
        setState(State::Background, ApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground()
{
    if (applicationState() == State::Background)
        setState(State::Inactive, ApplicationWillEnterForegroundNotification);
}

void Application::terminate()
{
    NotificationCenter::defaultCenter().postOnMain(ApplicationWillTerminateNotification);
}

qint64 Application::applicationIconBadgeNumber() const
{
    std::lock_guard lock(m_mutex);
    return m_badge;
}

void Application::setApplicationIconBadgeNumber(qint64 number)
{
    std::lock_guard lock(m_mutex);
    m_badge = qMax<qint64>(0, number);
}

bool Application::isIdleTimerDisabled() const
{
    std::lock_guard lock(m_mutex);
    return m_idleTimerDisabled;
}

void Application::setIdleTimerDisabled(bool disabled)
{
    std::lock_guard lock(m_mutex);
    m_idleTimerDisabled = disabled;
}

bool Application::openURL(const QUrl &url)
{
    std::function<bool(const QUrl &)> handler;
    {
        std::lock_guard lock(m_mutex);
        m_opened.append(url);
        handler = m_openHandler;
    }
    return handler ? handler(url) : false;
}

void Application::setOpenURLHandler(std::function<bool(const QUrl &)> handler)
{
    std::lock_guard lock(m_mutex);
    m_openHandler = std::move(handler);
}

QList<QUrl> Application::openedURLs() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

bool Application::canOpenURL(const QUrl &url) const
{
    std::function<bool(const QUrl &)> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_canOpenHandler;
    }
    if (handler)
        return handler(url);
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void Application::setCanOpenURLHandler(std::function<bool(const QUrl &)> handler)
{
    std::lock_guard lock(m_mutex);
    m_canOpenHandler = std::move(handler);
}

bool Application::receiveURL(const QUrl &url)
{
    std::function<bool(const QUrl &)> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_receivedHandler;
    }
    return handler ? handler(url) : false;
}

void Application::setReceivedURLHandler(std::function<bool(const QUrl &)> handler)
{
    std::lock_guard lock(m_mutex);
    m_receivedHandler = std::move(handler);
}

void Application::exit(int code)
{
    std::function<void(int)> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_exitHandler;
    }
    if (handler) {
        handler(code);
        return;
    }
    terminate();
    if (QCoreApplication::instance())
        QCoreApplication::exit(code);
    else
        std::exit(code);
}

void Application::setExitHandler(std::function<void(int)> handler)
{
    std::lock_guard lock(m_mutex);
    m_exitHandler = std::move(handler);
}

void Application::reset()
{
    std::lock_guard lock(m_mutex);
    m_canOpenHandler = nullptr;
    m_exitHandler = nullptr;
    m_receivedHandler = nullptr;
    m_state = State::Inactive;
    m_badge = 0;
    m_idleTimerDisabled = false;
    m_openHandler = nullptr;
    m_opened.clear();
}

} // namespace platform
