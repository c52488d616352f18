/*
 * Holds the app's life state, badge, idle-timer flag and URL handlers behind one mutex, and tells
 * the rest of the program about changes through notifications posted on the main thread. A
 * window's activation and minimising events are gathered by an event filter and turned into the
 * steps that move the state between active, inactive and background. An outgoing URL is recorded,
 * then given to the installed handler or, without one, routed by scheme to the browser, the call
 * prompt, the settings page or a registered application. Handlers are copied under the lock and
 * called after it is released, so they may call back into the class.
 */
#include "Application.h"

#include "Diagnostics.h"
#include "DesktopApps.h"
#include "DispatchQueue.h"
#include "NotificationCenter.h"
#include "ui/AlertController.h"
#include "ui/KeyboardHostView.h"
#include "ui/Window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <utility>

namespace platform {

Q_LOGGING_CATEGORY(lcApplication, "lumora.platform.application")

Application &Application::shared()
{
    // Built on the first call; the language makes that initialisation happen once even when
    // several threads arrive together.
    static Application app;
    return app;
}

Application::State Application::applicationState() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

// The state is stored before the notification is posted, so an observer that reads
// applicationState sees the new value or a later one. The lock ends before the post because the
// mutex is not recursive: an observer run inside the post would deadlock on reading the state.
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

// Accepts any state but active, the background included. Coming from the background,
// enterForeground has to run first, or its notification is never posted.
void Application::becomeActive()
{
    if (applicationState() != State::Active)
        setState(State::Active, ApplicationDidBecomeActiveNotification);
}

void Application::resignActive()
{
    // Only an active app resigns, so repeated calls, and calls from the background, change nothing
    // and post nothing.
    if (applicationState() == State::Active)
        setState(State::Inactive, ApplicationWillResignActiveNotification);
}

void Application::enterBackground()
{
    // From active this gives two steps, resigning and then entering the background, each with its
    // notification; from inactive only the second. A second call in the background posts nothing.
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
        // Negative numbers are kept as zero: -3 is stored as 0. The notification carries no
        // number, so observers read it back from the getter.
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
        // Recorded before anything decides, so addresses that are refused or fail to open are in
        // the list too.
        m_opened.append(url);
        handler = m_openHandler;
    }
    if (handler)
        return handler(url);
    return openOnDesktop(url);
}

namespace {

// The scheme is compared exactly, so callers pass it in lower case.
bool isPhoneScheme(const QString &scheme) { return scheme == QLatin1String("tel") || scheme == QLatin1String("telprompt"); }
bool isStoreScheme(const QString &scheme) { return scheme == QLatin1String("itms-apps") || scheme == QLatin1String("itms-appss"); }
const QString kSettingsScheme = QStringLiteral("app-settings");

// The words of the phone's own call prompt, in the language the screens show.
struct DialWords {
    // dialWords fills these by position, and all are strings: reordering the fields would swap the
    // words without a compile error.
    QString question; // %1: the number
    QString call;
    QString cancel;
    QString noPhone; // the prompt's message when nothing here places calls
    QString ok;
};

DialWords dialWords()
{
    const QString language = KeyboardHostView::language();
    // A prefix is enough, so "zh-Hans" and "zh" both give Chinese. A language that matches neither
    // prefix, or an empty one, falls through to English.
    if (language.startsWith(QLatin1String("zh")))
        return {QStringLiteral("呼叫 %1?"), QStringLiteral("呼叫"), QStringLiteral("取消"),
                QStringLiteral("这台电脑上没有可以拨打电话的应用。"), QStringLiteral("好")};
    if (language.startsWith(QLatin1String("th")))
        return {QStringLiteral("โทร %1?"), QStringLiteral("โทร"), QStringLiteral("ยกเลิก"),
                QStringLiteral("ไม่มีแอปในคอมพิวเตอร์เครื่องนี้ที่โทรออกได้"), QStringLiteral("ตกลง")};
    return {QStringLiteral("Call %1?"), QStringLiteral("Call"), QStringLiteral("Cancel"),
            QStringLiteral("No app on this computer can make phone calls."), QStringLiteral("OK")};
}

// Climbs from the key window's root to the controller presented last, since that is the one free
// to present an alert. It stops below a controller that is being dismissed, which would take the
// alert away with it. Null when there is no key window or it has no root.
ViewController *topPresenter()
{
    Window *window = Window::keyWindow();
    ViewController *top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController() && !top->presentedViewController()->isBeingDismissed())
        top = top->presentedViewController();
    return top;
}

// Hands the number to the desktop's telephone application (a softphone, a paired phone).
void placeCall(const QString &number)
{
    const QUrl tel = Application::phoneURL(QStringLiteral("tel"), number);
    // Looked up again rather than passed in from openOnDesktop: the user may take any time to
    // answer the prompt, and the application can be gone by then.
    const auto entry = DesktopApps::defaultHandlerForScheme(QStringLiteral("tel"));
    if (!entry) {
        reportProblem(QStringLiteral("The desktop's application for calls went away: the call to %1 was not placed").arg(number));
        return;
    }
    if (DesktopApps::launch(*entry, tel))
        qCInfo(lcApplication).noquote() << "handed a call to" << entry->id;
    else
        reportProblem(QStringLiteral("The desktop's %1 could not be started for a call").arg(entry->id));
}

void promptForCall(const QString &number, bool canCall)
{
    ViewController *presenter = topPresenter();
    if (!presenter) {
        reportProblem(QStringLiteral("No window to ask whether to call %1; nothing was dialled").arg(number));
        return;
    }
    const DialWords words = dialWords();
    if (!canCall) {
        // The phone's prompt, saying why it cannot go on.
        auto *alert = new AlertController(words.question.arg(number), words.noPhone, AlertController::Style::Alert);
        alert->addAction(new AlertAction(words.ok, AlertAction::Style::Cancel));
        presenter->presentViewController(alert, true);
        return;
    }
    auto *alert = new AlertController(words.question.arg(number), QString(), AlertController::Style::Alert);
    alert->addAction(new AlertAction(words.cancel, AlertAction::Style::Cancel));
    // The number is captured by value because the action runs long after this function has
    // returned.
    alert->addAction(new AlertAction(words.call, AlertAction::Style::Default, [number](AlertAction *) { placeCall(number); }));
    presenter->presentViewController(alert, true);
}

// The desktop's report of the window, turned into the phone's steps. A change of the window
// (activated, deactivated, minimised, restored; the desktop sends several for one) is read once
// its reports are in, from the window as it then is.
class WindowLifecycle : public QObject {
public:
    // The window is the QObject parent, so the filter is deleted with it and needs no other owner.
    WindowLifecycle(Application &app, QWidget *window) : QObject(window), m_app(app), m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Events of any other object pass through untouched; every path returns false, so the
        // window still handles its own events.
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::WindowStateChange:
            // The first event of a burst queues one follow() and the later ones find the flag set.
            // Minimising may send a deactivation and a state change, yet the state is read once.
            // The queued call has this object as context, so it is dropped if the window goes
            // first.
            if (!std::exchange(m_pending, true))
                QMetaObject::invokeMethod(this, [this] { follow(); }, Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void follow()
    {
        // Cleared before the steps run, so a window event that arrives during them queues a fresh
        // reading instead of being lost.
        m_pending = false;
        if (!m_window->isVisible())
            return; // hidden or going away: no step of the app's life
        // Qt counts a minimised window as visible, so the check above does not swallow this case.
        if (m_window->isMinimized()) {
            m_app.enterBackground();
            return;
        }
        // Does nothing unless the app was in the background. A window restored and activated thus
        // goes from background to inactive to active, with both notifications in that order.
        m_app.enterForeground();
        // A window the app's window owns (a file dialog it opened) is the app itself, as a
        // phone's pickers are: going to it does not leave the app.
        const QWidget *active = QApplication::activeWindow();
        // The dialog's parent may be any widget inside the window, so the parent's window() is
        // compared rather than the parent itself. With another program in front there is no active
        // window here, and the app resigns.
        const bool ownWindow = active && active != m_window && active->parentWidget() && active->parentWidget()->window() == m_window;
        if (m_window->isActiveWindow() || ownWindow)
            m_app.becomeActive();
        else
            m_app.resignActive();
    }

    Application &m_app;
    QWidget *m_window;
    bool m_pending = false;
};

} // namespace

QUrl Application::openSettingsURL() { return QUrl(kSettingsScheme + QLatin1Char(':')); }

// An empty function removes the page; canOpenURL and openOnDesktop then answer false for the
// settings address.
void Application::setSettingsPage(std::function<void()> show)
{
    std::lock_guard lock(m_mutex);
    m_settingsPage = std::move(show);
}

void Application::setStoreWebOrigin(const QUrl &origin)
{
    std::lock_guard lock(m_mutex);
    m_storeWebOrigin = origin;
}

void Application::followWindow(QWidget *window)
{
    // Not a leak: the window owns the new object.
    if (window)
        new WindowLifecycle(*this, window);
}

// The order of the cases matters: web, phone and settings addresses are settled before the
// registered applications are asked, and a store address reaches the browser only when no
// application is registered for its scheme.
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
        const bool canCall = DesktopApps::defaultHandlerForScheme(QStringLiteral("tel")).has_value();
        if (!canCall)
            reportProblem(QStringLiteral("Nothing on this machine places calls (no \"tel:\" application): %1 was not dialled").arg(number));
        // The answer tells whether a call is possible, not whether one was made: the user can
        // still cancel. The prompt is shown in both cases, and without an application it only
        // explains why.
        runOnMain([number, canCall] { promptForCall(number, canCall); });
        return canCall;
    }
    if (scheme == kSettingsScheme) {
        std::function<void()> page;
        {
            std::lock_guard lock(m_mutex);
            // Copied out so that the page is shown without the lock held.
            page = m_settingsPage;
        }
        if (!page) {
            reportProblem(QStringLiteral("No settings page on this machine to open"));
            return false;
        }
        runOnMain(std::move(page));
        return true;
    }
    // Only the scheme and the application: the rest of an address may carry what is not the log's.
    if (const auto entry = DesktopApps::defaultHandlerForScheme(scheme)) {
        // A registered application that fails to start ends the request here; a store address does
        // not go on to the browser.
        if (DesktopApps::launch(*entry, url)) {
            qCInfo(lcApplication).noquote() << "opened a" << scheme << "address with" << entry->id;
            return true;
        }
        reportProblem(QStringLiteral("The desktop's %1 could not be started for a \"%2:\" address").arg(entry->id, scheme));
        return false;
    }
    if (isStoreScheme(scheme)) {
        // No store application: the store shows the same page on the web.
        QUrl origin;
        {
            std::lock_guard lock(m_mutex);
            origin = m_storeWebOrigin;
        }
        QUrl page = url;
        const bool onOrigin = origin.isValid() && !origin.host().isEmpty() &&
                              url.host().compare(origin.host(), Qt::CaseInsensitive) == 0 && url.port() == origin.port();
        page.setScheme(onOrigin ? origin.scheme() : QStringLiteral("https"));
        if (QDesktopServices::openUrl(page))
            return true;
        reportProblem(QStringLiteral("The desktop could not open a store page (https://%1)").arg(url.host()));
        return false;
    }
    reportProblem(QStringLiteral("Nothing on this machine opens \"%1:\" addresses").arg(scheme.isEmpty() ? QStringLiteral("(none)") : scheme));
    return false;
}

QUrl Application::phoneURL(const QString &scheme, const QString &number)
{
    QUrl url;
    url.setScheme(scheme);
    // Decoded mode takes the number literally: the "#" of "*100#" is encoded as part of the path
    // instead of starting a fragment, and phoneNumberOfURL decodes it back.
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
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || isStoreScheme(scheme))
        return true;
    if (scheme == kSettingsScheme) {
        std::lock_guard lock(m_mutex);
        return bool(m_settingsPage);
    }
    // "telprompt" is looked up as "tel", the scheme placeCall launches with, so this answer agrees
    // with what openURL would find.
    return DesktopApps::defaultHandlerForScheme(isPhoneScheme(scheme) ? QStringLiteral("tel") : scheme).has_value();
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
        // The handler replaces the whole ending: no will-terminate notification is posted and the
        // event loop keeps running.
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
    // The fields are set directly rather than through the setters, which would lock the mutex
    // again and post notifications; observers hear nothing of a reset.
    std::lock_guard lock(m_mutex);
    m_canOpenHandler = nullptr;
    m_exitHandler = nullptr;
    m_receivedHandler = nullptr;
    m_settingsPage = nullptr;
    m_state = State::Inactive;
    m_badge = 0;
    m_idleTimerDisabled = false;
    m_openHandler = nullptr;
    m_opened.clear();
}

} // namespace platform
