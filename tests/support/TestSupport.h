#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace testsupport {

// Every test runs with an app home of its own (a temporary folder, removed after the test),
// the real clock in the local time zone, fresh user defaults and keychain, and the machine's
// device values. The test main sets this up; these give access to it.
QString testHome();

// Drives the event loop until the condition holds or the bound (real milliseconds) runs out.
// Answers the condition's last value. The default bound is wide: it only ends a wait that has
// failed, and a loaded machine of two cores can take seconds to let a server thread answer.
bool waitUntil(const std::function<bool()> &condition, int boundMs = 15000);
// Runs the event loop for queued work (posted tasks, deferred deletes) without waiting.
void drainEvents();

// Switches the platform clock to manual time for the life of the object, starting at the given
// instant (default: 2026-12-14 10:00:00 in the clock's time zone).
class ManualClock {
public:
    explicit ManualClock(qint64 startMs = -1);
    ~ManualClock();
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    void advance(double seconds) const;
    void advanceMs(qint64 ms) const;
    qint64 nowMs() const;
};

// Touches, as a finger gives them: press, moves and release go through the widget's window
// (shown if it is not), so gestures, controls and the views under an overlay see them as on the
// phone. Positions are in the widget's coordinates; the default is its centre.
void tap(QWidget *widget, QPointF pos = QPointF(-1, -1));
void press(QWidget *widget, QPointF pos = QPointF(-1, -1));
void moveTouch(QWidget *widget, QPointF pos);
void release(QWidget *widget, QPointF pos = QPointF(-1, -1));
// Press, a move in steps from one point to another, release. With a manual clock, the clock
// advances by stepSeconds between moves (the gestures read their speed from it).
void drag(QWidget *widget, QPointF from, QPointF to, int steps = 8, const ManualClock *clock = nullptr,
          double stepSeconds = 0.016);

// A turn of the mouse wheel (angleDelta, 120 a notch) or a touchpad's stroke (pixelDelta, with
// its phase) at a point of a widget, as the desktop delivers it: to the view under the pointer
// and on up to the first that takes it (or, within a stroke, to the one that took its start).
void wheel(QWidget *widget, QPointF pos, QPoint angleDelta, QPoint pixelDelta = {}, Qt::ScrollPhase phase = Qt::NoScrollPhase);

// Typing into a widget (for a text input, its editor: focusProxy()) as the machine's keyboard
// and an input method give it: one key press and release per character, in any script; an
// input method's pre-edit (letters not yet committed); and its commit.
void typeText(QWidget *widget, const QString &text);
void preedit(QWidget *widget, const QString &text);
void commitText(QWidget *widget, const QString &text);

// The http and https addresses the app asked the desktop's browser to open in this test
// (platform::Application::openURL without a handler); the test main stands in for the browser.
QList<QUrl> desktopOpenedURLs();

// Renders a widget (laid out, offscreen) and, when LUMORA_SCREENSHOTS names a folder, saves it
// there as <name>.png. Returns the picture either way.
QImage screenshot(QWidget *widget, const QString &name);

// The texts under `root` that a person sees cut: every label shown (button titles included; not
// one in a view faded out to nothing) whose text is elided, loses lines or is clipped, by the
// label itself or by a view it lies in (up to the content of a scroll view, which clips by
// scrolling). Each as the text, the class of the view that holds the label and what cuts it.
// `elidedByDesign` names labels whose screens are meant to cut them (a name or a message
// summary on one line).
QStringList cutTexts(QWidget *root, const std::function<bool(const QWidget *label)> &elidedByDesign = {});

// Writes `stored` as a JPEG file whose orientation tag (1-8, as cameras write it; 0 writes none)
// tells a viewer how to turn it upright, as a phone camera stores a photo taken upright.
bool writeJpegWithOrientation(const QString &path, const QImage &stored, int orientation);

} // namespace testsupport
