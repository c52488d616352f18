#include "Application.h"

#include "Diagnostics.h"
#include "DesktopApps.h"
#include "DispatchQueue.h"
#include "NotificationCenter.h"
#include "ui/AlertController.h"
#include "ui/KeyboardHostView.h"
#include "ui/Window.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLoggingCategory>

#include <cstdlib>

namespace platform {

Q_LOGGING_CATEGORY(lcApplication, "lumora.platform.application")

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
    {
        std::lock_guard lock(m_mutex);
        m_badge = qMax<qint64>(0, number);
    }
    NotificationCenter::defaultCenter().postOnMain(ApplicationIconBadgeNumberDidChangeNotification);
}

bool Application::isIdleTimerDisabled() const
{
    std::lock_guard lock(m_mutex);
    return m_idleTimerDisabled;
}

void Application::setIdleTimerDisabled(bool disabled)
{
    {
        std::lock_guard lock(m_mutex);
        m_idleTimerDisabled = disabled;
    }
    // Every setting is reported, as observing the key reports each one.
    NotificationCenter::defaultCenter().postOnMain(ApplicationIdleTimerDisabledDidChangeNotification, {},
                                                   {{QStringLiteral("new"), disabled}});
}

bool Application::openURL(const QUrl &url)
{
    std::function<bool(const QUrl &)> handler;
    {
        std::lock_guard lock(m_mutex);
        m_opened.append(url);
        handler = m_openHandler;
    }
    if (handler)
        return handler(url);
    return openOnDesktop(url);
}

namespace {

bool isPhoneScheme(const QString &scheme) { return scheme == QLatin1String("tel") || scheme == QLatin1String("telprompt"); }

// The words of the phone's own call prompt, in the language the screens show.
struct DialWords {
    QString question; // %1: the number
    QString call;
    QString cancel;
};

DialWords dialWords()
{
    const QString language = KeyboardHostView::language();
    if (language.startsWith(QLatin1String("zh")))
        return {QStringLiteral("呼叫 %1?"), QStringLiteral("呼叫"), QStringLiteral("取消")};
    if (language.startsWith(QLatin1String("th")))
        return {QStringLiteral("โทร %1?"), QStringLiteral("โทร"), QStringLiteral("ยกเลิก")};
    return {QStringLiteral("Call %1?"), QStringLiteral("Call"), QStringLiteral("Cancel")};
}

ViewController *topPresenter()
{
    Window *window = Window::keyWindow();
    ViewController *top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController() && !top->presentedViewController()->isBeingDismissed())
        top = top->presentedViewController();
    return top;
}

void promptForCall(const QString &number)
{
    ViewController *presenter = topPresenter();
    if (!presenter) {
        reportProblem(QStringLiteral("No window to ask whether to call %1; nothing was dialled").arg(number));
        return;
    }
    const DialWords words = dialWords();
    auto *alert = new AlertController(words.question.arg(number), QString(), AlertController::Style::Alert);
    alert->addAction(new AlertAction(words.cancel, AlertAction::Style::Cancel));
    alert->addAction(new AlertAction(words.call, AlertAction::Style::Default, [number](AlertAction *) {
        // The stand-in has no telephone: the call is written down instead of placed.
        reportProblem(QStringLiteral("No telephone on this machine: the call to %1 was not placed").arg(number));
    }));
    presenter->presentViewController(alert, true);
}

} // namespace

bool Application::openOnDesktop(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        // The desktop's browser (or the handler a test installed with QDesktopServices).
        if (QDesktopServices::openUrl(url))
            return true;
        reportProblem(QStringLiteral("The desktop could not open a web address (%1://%2)").arg(scheme, url.host()));
        return false;
    }
    if (isPhoneScheme(scheme)) {
        const QString number = phoneNumberOfURL(url);
        if (number.isEmpty()) {
            reportProblem(QStringLiteral("A phone address without a number was not dialled"));
            return false;
        }
        // The phone asks before it calls, as the system does for every number an app dials.
        if (isMainThread())
            promptForCall(number);
        else
            mainQueue().async([number] { promptForCall(number); });
        return true;
    }
    // Only the scheme and the application: the rest of an address may carry what is not the log's.
    if (const auto entry = DesktopApps::defaultHandlerForScheme(scheme)) {
        if (DesktopApps::launch(*entry, url)) {
            qCInfo(lcApplication).noquote() << "opened a" << scheme << "address with" << entry->id;
            return true;
        }
        reportProblem(QStringLiteral("The desktop's %1 could not be started for a \"%2:\" address").arg(entry->id, scheme));
        return false;
    }
    reportProblem(QStringLiteral("Nothing on this machine opens \"%1:\" addresses").arg(scheme.isEmpty() ? QStringLiteral("(none)") : scheme));
    return false;
}

QUrl Application::phoneURL(const QString &scheme, const QString &number)
{
    QUrl url;
    url.setScheme(scheme);
    url.setPath(number, QUrl::DecodedMode);
    return url;
}

QString Application::phoneNumberOfURL(const QUrl &url)
{
    if (!isPhoneScheme(url.scheme().toLower()))
        return {};
    // "tel:+86..." holds the number as its path; "tel://+86..." as host (and path).
    QString number = url.host(QUrl::FullyDecoded) + url.path(QUrl::FullyDecoded);
    while (number.startsWith(QLatin1Char('/')))
        number.remove(0, 1);
    return number.trimmed();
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
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return true;
    return !isPhoneScheme(scheme) && DesktopApps::defaultHandlerForScheme(scheme).has_value();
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
