#pragma once

#include "UserNotificationCenter.h"

#include <functional>
#include <memory>

namespace platform {
class Window;
} // namespace platform

namespace push {

class DesktopNotifications;

// Where a notification ended up.
enum class Shown { Nowhere, InWindow, OnDesktop };

// What came of one notification: the presentation options it was shown with (badge 1, sound 2,
// alert 4) and where it shows.
struct PresentationOutcome {
    unsigned options = 0;
    Shown shown = Shown::Nowhere;
};

// Shows the notifications the push engine hands over. Which one shows a notification is the
// app's choice (the engine's presenter policy). Main thread: `present`, `opened` (the user tapped
// or clicked it) and `done` (once, at once or later, with what was shown; may be empty).
class NotificationPresenter {
public:
    virtual ~NotificationPresenter() = default;
    virtual void present(const Notification &notification, std::function<void()> opened,
                         std::function<void(PresentationOutcome)> done) = 0;
};

// In the app's window while it is in front: the centre's delegate is asked how (no delegate:
// nothing is shown), then alert -> NotificationBanner (when there is a window), sound ->
// NotificationSound, badge -> the payload's badge.
class WindowNotificationPresenter final : public NotificationPresenter {
public:
    void present(const Notification &notification, std::function<void()> opened,
                 std::function<void(PresentationOutcome)> done) override;
    // How many of its notifications' sounds started playing.
    int soundsPlayed() const { return m_soundsPlayed; }

private:
    int m_soundsPlayed = 0;
};

// Through the desktop's notification service (DesktopNotifications), with every option: shown
// once the service has taken it; its click brings the app's window to the front, then opens it.
// The payload's badge applies at once.
class DesktopNotificationPresenter final : public NotificationPresenter {
public:
    DesktopNotificationPresenter();
    ~DesktopNotificationPresenter() override;
    void present(const Notification &notification, std::function<void()> opened,
                 std::function<void(PresentationOutcome)> done) override;
    // The desktop's service as this presenter reaches it.
    DesktopNotifications &desktopNotifications();

private:
    std::unique_ptr<DesktopNotifications> m_desktop;
};

// Shows nothing (notifications not allowed): done at once, shown nowhere.
class NoNotificationPresenter final : public NotificationPresenter {
public:
    void present(const Notification &notification, std::function<void()> opened,
                 std::function<void(PresentationOutcome)> done) override;
};

// The alert's title and body of a notification: its own, else its payload's "aps" -> "alert".
QString notificationAlertTitle(const Notification &notification);
QString notificationAlertBody(const Notification &notification);
// The window notifications belong to: the app delegate's, else the key window; null without one.
platform::Window *notificationHostWindow();

} // namespace push
