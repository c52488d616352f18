#pragma once

#include <platform/Cancelable.h>
#include <platform/ui/View.h>

#include <QPointer>

namespace platform {
class GestureRecognizer;
}

// The pop-up view that holds the incoming-call banner at the top of the screen: a strip as wide
// as the screen at `verticalOffset` (below the status bar), as high as its content, clear, in
// the app window's popup layer, so it stays over a call window and takes touches only where it
// lies. It slides down from above the screen and back up, in 0.25 s each; a finger drags it
// up (never down) and, let go faster than 500 points a second upwards or past half its height,
// it leaves; otherwise it glides back. Once it has left it deletes itself (a weak reference
// then reads empty). Main thread; the animations run on the platform clock.
class KVCallMiniViewPopup : public platform::View {
    Q_OBJECT
public:
    // Owns the content, whose frame is in the pop-up view's coordinates.
    KVCallMiniViewPopup(QWidget *contentView, double verticalOffset, QWidget *layer);
    ~KVCallMiniViewPopup() override;

    QWidget *contentView() const { return m_content; }
    // Comes in from above the screen.
    void showAnimated(bool animated);
    // Leaves upwards (in 0.25 s, or at once) and deletes itself. A second call does nothing
    // more, but one without animation finishes a departure under way at once.
    void dismissAnimated(bool animated);
    bool isDismissing() const { return m_dismissing; }

    static constexpr double kAppearDuration = 0.25;
    static constexpr double kDisappearDuration = 0.25;
    static constexpr double kDismissVelocity = 500;

private:
    void panned(platform::GestureRecognizer *recognizer);
    double restingY() const { return m_offset; }
    double hiddenY() const { return -height(); }

    QPointer<QWidget> m_content;
    double m_offset;
    bool m_dismissing = false;
    platform::Cancelable m_move;
};
