#include "Application.h"

#include "NotificationCenter.h"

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

void Application::reset()
{
    std::lock_guard lock(m_mutex);
    m_state = State::Inactive;
    m_badge = 0;
    m_idleTimerDisabled = false;
    m_openHandler = nullptr;
    m_opened.clear();
}

} // namespace platform
