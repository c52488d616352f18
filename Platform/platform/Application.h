#pragma once

#include <platform/PlatformExport.h>

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <mutex>

class QWidget;

namespace platform PLATFORM_EXPORT {

inline const QString ApplicationDidFinishLaunchingNotification = QStringLiteral("UIApplicationDidFinishLaunchingNotification");
inline const QString ApplicationDidBecomeActiveNotification = QStringLiteral("UIApplicationDidBecomeActiveNotification");
inline const QString ApplicationWillResignActiveNotification = QStringLiteral("UIApplicationWillResignActiveNotification");
inline const QString ApplicationDidEnterBackgroundNotification = QStringLiteral("UIApplicationDidEnterBackgroundNotification");
inline const QString ApplicationWillEnterForegroundNotification = QStringLiteral("UIApplicationWillEnterForegroundNotification");
// Posted on the main thread by each setIdleTimerDisabled, userInfo "new" (bool): the flag as set.
inline const QString ApplicationIdleTimerDisabledDidChangeNotification = QStringLiteral("LumoraIdleTimerDisabledDidChangeNotification");
// Posted on the main thread by each setApplicationIconBadgeNumber (the desktop shows the number).
inline const QString ApplicationIconBadgeNumberDidChangeNotification = QStringLiteral("LumoraIconBadgeNumberDidChangeNotification");
inline const QString ApplicationWillTerminateNotification = QStringLiteral("UIApplicationWillTerminateNotification");
// Posted on the main thread when the user takes a screenshot with the phone's keys: in the
// stand-in, the Print key pressed in the app's window (a window that is not a layer; what has
// the focus in it lets the key through). Pictures the program takes of its own windows (tests',
// the driver's --screenshot) never post it.
inline const QString ApplicationUserDidTakeScreenshotNotification = QStringLiteral("UIApplicationUserDidTakeScreenshotNotification");

// The app's life as the phone reports it. Each step posts its notification on the main
// thread; the stand-in's window (or a test) drives the steps.
class Application {
public:
    enum class State { Active, Inactive, Background };

    static Application &shared();

    State applicationState() const;

    void finishLaunching(const QVariantMap &options = {});
    void becomeActive();
    void resignActive();
    void enterBackground(); // resigns active first when active
    void enterForeground(); // enters as inactive; becomeActive follows
    void terminate();

    qint64 applicationIconBadgeNumber() const;
    void setApplicationIconBadgeNumber(qint64 number);
    bool isIdleTimerDisabled() const;
    void setIdleTimerDisabled(bool disabled);

    // Asks the system to open a URL (another app, a settings page); every request is kept for
    // tests to read. The handler, when set, decides. Without one the desktop does what a phone
    // would: http and https open in the desktop's browser (QDesktopServices, whose URL handlers
    // tests set); a phone address ("tel:", "telprompt:") asks "Call <number>?" with call and
    // cancel in the screens' language, and "call" hands "tel:<number>" to the application the
    // desktop registers for "tel" (with none, the prompt says that nothing here places calls,
    // and the answer is false); the store's addresses ("itms-apps:", "itms-appss:") go to the
    // application registered for their scheme, else to the same page in the browser (https, or
    // as setStoreWebOrigin says);
    // the settings address goes to the settings page (setSettingsPage); any other scheme starts
    // the application the desktop registers for it (DesktopApps, not waited for), and a scheme
    // nothing is registered for is reported (false). Any thread; prompts and pages show on
    // the main thread.
    bool openURL(const QUrl &url);
    // The address of this app's page in the system's settings.
    static QUrl openSettingsURL();
    // Shows this app's page of the system's settings when its address is opened (the desktop
    // has none: the app installs a stand-in). Null: nothing opens the address. Called on the
    // main thread.
    void setSettingsPage(std::function<void()> show);
    // Where the store shows its pages on the web, for a store address no application takes: an
    // address on the origin's host and port opens there in the origin's scheme (a stand-in
    // store served over plain HTTP); any other, and every one without an origin, in https on
    // its own host. Any thread.
    void setStoreWebOrigin(const QUrl &origin);
    // Makes the app's life follow a top-level window as the desktop reports it: activated is
    // active (coming back from the background first), deactivated is inactive, minimised is
    // the background, and restored comes back to the foreground (inactive until the desktop
    // activates it). Follows until the window is gone. Main thread.
    void followWindow(QWidget *window);
    // The address that dials a number with a phone scheme ("tel", "telprompt"): "telprompt:"
    // followed by the number as given. The number is the address's path, never its host, so a
    // number of digits alone is not read as an IPv4 address ("scheme://4008208820" would
    // become "scheme://238.232.105.180").
    static QUrl phoneURL(const QString &scheme, const QString &number);
    // The number a phone address dials; empty for another scheme.
    static QString phoneNumberOfURL(const QUrl &url);
    void setOpenURLHandler(std::function<bool(const QUrl &)> handler);
    QList<QUrl> openedURLs() const;
    // Whether some app would open the URL. The handler, when set, decides; without one the
    // desktop's browser answers for http, https and the store's addresses, the settings page
    // for the settings address, and for another scheme whether the desktop registers an
    // application for it (its "x-scheme-handler/<scheme>", "tel" for both phone schemes; a few
    // small files read).
    bool canOpenURL(const QUrl &url) const;
    void setCanOpenURLHandler(std::function<bool(const QUrl &)> handler);

    // Another app hands this app a URL (a payment app returning through the app's own scheme,
    // a universal link). The handler (the app delegate's) answers whether it took the URL;
    // without one nothing takes it.
    bool receiveURL(const QUrl &url);
    void setReceivedURLHandler(std::function<bool(const QUrl &)> handler);

    // Ends the app (the user declined what it needs to run). The handler, when set, does it
    // instead (tests); without one the will-terminate notification is posted and the event
    // loop ends with the code.
    void exit(int code);
    void setExitHandler(std::function<void(int)> handler);

    void reset(); // tests: back to a fresh, inactive app

private:
    Application() = default;
    bool openOnDesktop(const QUrl &url);
    void setState(State state, const QString &notification);

    mutable std::mutex m_mutex;
    State m_state = State::Inactive;
    qint64 m_badge = 0;
    bool m_idleTimerDisabled = false;
    std::function<bool(const QUrl &)> m_openHandler;
    std::function<bool(const QUrl &)> m_canOpenHandler;
    std::function<void(int)> m_exitHandler;
    std::function<bool(const QUrl &)> m_receivedHandler;
    std::function<void()> m_settingsPage;
    QUrl m_storeWebOrigin;
    QList<QUrl> m_opened;
};

} // namespace platform
