#pragma once

#include <platform/PlatformExport.h>

#include <QString>

#include <memory>

namespace platform PLATFORM_EXPORT {

// The phone's idle timer on the desktop: while Application's idle-timer flag is set (a call
// keeps the phone from locking), the desktop's screen saver is kept off through the freedesktop
// ScreenSaver service on the session bus (Inhibit, and UnInhibit with its cookie once the flag
// is cleared, on the connection that took it). It uses the process's one link to the bus
// (SessionBus). Every call is asynchronous: the main thread never waits for the bus. Without a
// session bus or the service, the screen saver cannot be kept off: said once in the log (each
// later call asks again, in case the service came), and the app goes on. Main thread.
class ScreenSaverInhibitor {
public:
    static constexpr const char *kService = "org.freedesktop.ScreenSaver";
    static constexpr const char *kPath = "/org/freedesktop/ScreenSaver";

    static ScreenSaverInhibitor &shared();

    // Follows the idle-timer flag from now on (its state now included). `busAddress` names the
    // bus (empty: the session bus); tests give a private one. Again: follows on that bus anew.
    void start(const QString &busAddress = QString());
    // Stops following; a screen saver kept off is released.
    void stop();

    // True while the service has answered an inhibit that is not released yet.
    bool isInhibiting() const;
    // True while an inhibit is on its way (asked, not answered).
    bool isAsking() const;
    // What made the screen saver unavailable, once it was (empty while it works).
    QString unavailableReason() const;

    ~ScreenSaverInhibitor();

private:
    ScreenSaverInhibitor();
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
