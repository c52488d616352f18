/*
 * Turns a notification into something shown and reports what came of it through `done`. The window
 * presenter lets the centre's delegate choose the options and acts on each bit; the desktop
 * presenter hands the text to its service and waits for the reply; the third reports nowhere at
 * once. The first two share the helpers that read the alert and badge from the payload and find
 * the window.
 */
#include "NotificationPresenter.h"

#include "DesktopNotifications.h"
#include "NotificationBanner.h"
#include "NotificationSound.h"

#include <platform/Application.h>
#include <platform/ui/Window.h>

#include <QJsonValue>

#include <memory>
#include <utility>

namespace push {

namespace {

void applyBadge(const Notification &n)
{
    // A missing "aps" reads as an empty object, so a badge that is absent, not a number or
    // negative leaves the icon's number alone. Zero is passed on.
    const QJsonValue badge = n.userInfo.value(QStringLiteral("aps")).toObject().value(QStringLiteral("badge"));
    if (badge.isDouble() && badge.toInteger() >= 0)
        platform::Application::shared().setApplicationIconBadgeNumber(badge.toInteger());
}

void finish(const std::function<void(PresentationOutcome)> &done, PresentationOutcome outcome)
{
    // Calling an empty std::function throws, so a caller without interest in the outcome is
    // skipped here.
    if (done)
        done(outcome);
}

} // namespace

QString notificationAlertTitle(const Notification &n)
{
    if (!n.title.isEmpty())
        return n.title;
    return n.userInfo.value(QStringLiteral("aps")).toObject().value(QStringLiteral("alert")).toObject().value(QStringLiteral("title")).toString();
}

QString notificationAlertBody(const Notification &n)
{
    if (!n.body.isEmpty())
        return n.body;
    const QJsonValue alert = n.userInfo.value(QStringLiteral("aps")).toObject().value(QStringLiteral("alert"));
    // The alert may be plain text or an object. With "alert": "Hi" the body is "Hi" and the title,
    // which is read from an object alone, stays empty.
    return alert.isString() ? alert.toString() : alert.toObject().value(QStringLiteral("body")).toString();
}

platform::Window *notificationHostWindow()
{
    platform::Window *window = platform::Window::appDelegateWindow();
    return window ? window : platform::Window::keyWindow();
}

void WindowNotificationPresenter::present(const Notification &notification, std::function<void()> opened,
                                          std::function<void(PresentationOutcome)> done)
{
    UserNotificationCenter &center = UserNotificationCenter::current();
    UserNotificationCenterDelegate *delegate = center.delegate();
    if (!delegate) {
        finish(done, {}); // in the foreground without a delegate: not shown
        return;
    }
    delegate->willPresentNotification(
        &center, notification,
        [this, notification, opened = std::move(opened), done = std::move(done)](unsigned options) {
            // Tracks the alert alone: with options 3 (badge and sound), or with no window, the
            // outcome stays Nowhere though sound and badge still apply.
            Shown shown = Shown::Nowhere;
            if (options & PresentationOptionAlert) {
                if (platform::Window *window = notificationHostWindow()) {
                    NotificationBanner::show(window, notificationAlertTitle(notification), notificationAlertBody(notification),
                                             opened);
                    shown = Shown::InWindow;
                }
            }
            if ((options & PresentationOptionSound) && NotificationSound::play())
                ++m_soundsPlayed;
            if (options & PresentationOptionBadge)
                applyBadge(notification);
            finish(done, {options, shown});
        });
}

DesktopNotificationPresenter::DesktopNotificationPresenter() : m_desktop(std::make_unique<DesktopNotifications>()) {}

// Defined here, where DesktopNotifications is a complete type, as the unique_ptr needs it to
// delete the object.
DesktopNotificationPresenter::~DesktopNotificationPresenter() = default;

DesktopNotifications &DesktopNotificationPresenter::desktopNotifications() { return *m_desktop; }

void DesktopNotificationPresenter::present(const Notification &notification, std::function<void()> opened,
                                           std::function<void(PresentationOutcome)> done)
{
    const unsigned options = PresentationOptionAlert | PresentationOptionSound | PresentationOptionBadge;
    m_desktop->show(
        notificationAlertTitle(notification), notificationAlertBody(notification),
        [opened = std::move(opened)] {
            // The click brings the app's window to the front, then the notification opens.
            if (platform::Window *window = notificationHostWindow()) {
                // Raising a minimised window does not restore it, so that comes first.
                if (window->isMinimized())
                    window->showNormal();
                window->raise();
                window->activateWindow();
            }
            if (opened)
                opened();
        },
        [options, done = std::move(done)](bool shown) {
            // Shown on the desktop only once its service has taken it (its reply).
            finish(done, {options, shown ? Shown::OnDesktop : Shown::Nowhere});
        });
    // Does not wait for the service's reply, so the badge changes even if the notification is not
    // shown.
    applyBadge(notification);
}

void NoNotificationPresenter::present(const Notification &, std::function<void()>, std::function<void(PresentationOutcome)> done)
{
    finish(done, {});
}

} // namespace push
