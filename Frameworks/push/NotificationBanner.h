#pragma once

#include <platform/Cancelable.h>
#include <platform/ui/Window.h>

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {
class ImageView;
class Label;
} // namespace platform

namespace push {

// A notification shown in the app's window while it is in front, as the phone shows one: a
// card that slides in at the top over everything (app icon, title, text), stays
// kDisplaySeconds on the platform clock, and slides out. Dragged up, it goes at once; tapped,
// it goes and its handler runs; a second notification replaces the one shown (and its time
// starts again). A layer of the window: touches outside the card reach the screen beneath.
// Main thread.
class NotificationBanner : public platform::Window {
    Q_OBJECT
public:
    static constexpr double kDisplaySeconds = 5.0;
    static constexpr double kSlideSeconds = 0.3;
    static constexpr double kDismissDrag = 24; // points upward that send it away
    static constexpr int kLevel = platform::Window::kLevelInputPanel + 1000;

    // Shows the notification in `window` (the app's), replacing the one shown there.
    static NotificationBanner *show(platform::Window *window, const QString &title, const QString &body,
                                    std::function<void()> tapped);
    // The banner shown in the window now, or null.
    static NotificationBanner *current(platform::Window *window);

    QString title() const;
    QString body() const;
    // The body as it shows: two lines at most, the second ending in an ellipsis when the text
    // goes on.
    QStringList bodyLines() const;
    // The card's frame in the window, at rest.
    static QRectF restingFrame(const platform::Window *window);
    // Slides out (no tap handler).
    void dismiss();

private:
    explicit NotificationBanner(platform::Window *window);
    void present(const QString &title, const QString &body, std::function<void()> tapped);
    void layoutCard();
    void slideTo(double y, std::function<void()> done);

    QPointer<platform::Window> m_host;
    platform::ImageView *m_icon = nullptr;
    platform::Label *m_app = nullptr;
    platform::Label *m_title = nullptr;
    platform::Label *m_body = nullptr;
    QString m_bodyText; // whole; the label shows it cut to its two lines
    QStringList m_bodyLines;
    std::function<void()> m_tapped;
    platform::Cancelable m_timer;
    platform::Cancelable m_slide;
    bool m_leaving = false;
};

} // namespace push
