/*
 * Slides the banner strip between a resting and a hidden frame, on request or under a finger.
 * m_move holds the animation under way, and a new move or a drag cancels it first, so that two
 * never set the frame at once. Once a dismissal has begun, m_dismissing stays set and further
 * drags are ignored.
 */
#include "KVCallMiniViewPopup.h"

#include "KVCallGeometry.h"

#include <platform/ui/Animation.h>
#include <platform/ui/GestureRecognizer.h>

using namespace platform;

KVCallMiniViewPopup::KVCallMiniViewPopup(QWidget *contentView, double verticalOffset, QWidget *layer)
    : View(layer), m_content(contentView), m_offset(verticalOffset)
{
    setObjectName(QStringLiteral("KVCallMiniViewPopup"));
    setBackgroundColor(Qt::transparent);
    contentView->setParent(this);
    contentView->show();
    // The content's bottom, not its height, gives the strip's height: content at y 10 with a
    // height of 80 makes it 90.
    const QRectF content = frameOf(contentView);
    setFrame(QRectF(0, verticalOffset, callgeometry::screenSize().width(), content.bottom()));
    QPointer<KVCallMiniViewPopup> self(this);
    addGestureRecognizer(this, new PanGestureRecognizer([self](GestureRecognizer *g) {
                             if (self)
                                 self->panned(g);
                         }));
}

KVCallMiniViewPopup::~KVCallMiniViewPopup() { m_move.cancel(); }

void KVCallMiniViewPopup::showAnimated(bool animated)
{
    m_move.cancel();
    const QRectF resting(0, restingY(), width(), height());
    if (!animated) {
        setFrame(resting);
        show();
        return;
    }
    // With an offset of 44 and a height of 90 the strip starts at 44 + (-90 - 44) = -90, just
    // above the screen.
    setFrame(resting.translated(0, hiddenY() - restingY()));
    show();
    m_move = callgeometry::animateFrame(this, resting, kAppearDuration);
}

void KVCallMiniViewPopup::dismissAnimated(bool animated)
{
    if (m_dismissing && animated)
        return;
    m_dismissing = true;
    // A cancelled departure does not run its `gone`, so the call without animation runs it itself
    // below.
    m_move.cancel();
    setUserInteractionEnabled(false);
    QPointer<KVCallMiniViewPopup> self(this);
    const auto gone = [self] {
        if (!self)
            return;
        self->hide();
        self->deleteLater();
    };
    if (!animated) {
        gone();
        return;
    }
    m_move = callgeometry::animateFrame(this, QRectF(0, hiddenY(), width(), height()), kDisappearDuration, gone);
}

void KVCallMiniViewPopup::panned(GestureRecognizer *recognizer)
{
    if (m_dismissing)
        return;
    auto *pan = static_cast<PanGestureRecognizer *>(recognizer);
    const QPointF moved = pan->translationInView(this);
    const auto state = pan->state();
    if (state == GestureRecognizer::State::Began || state == GestureRecognizer::State::Changed) {
        m_move.cancel();
        // Only upwards: the banner stays under the status bar.
        setFrame(QRectF(0, restingY() + qMin(0.0, moved.y()), width(), height()));
        return;
    }
    if (state != GestureRecognizer::State::Ended && state != GestureRecognizer::State::Cancelled)
        return;
    // How far the strip has been pushed up. With offset 44 and height 90, a y of -2 gives 46, past
    // the half of 45, so letting go there dismisses it.
    const double up = restingY() - y();
    if (state == GestureRecognizer::State::Ended &&
        (-pan->velocityInView(this).y() > kDismissVelocity || up > height() / 2)) {
        dismissAnimated(true);
        return;
    }
    // A cancelled gesture ends here too, whatever its speed or distance.
    m_move.cancel();
    m_move = callgeometry::animateFrame(this, QRectF(0, restingY(), width(), height()), kAppearDuration);
}
