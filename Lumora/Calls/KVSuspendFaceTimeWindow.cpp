/*
 * Moves a call's window between a small draggable frame and the full screen. show creates the
 * recognizers; the pan handler moves the frame within the margins and ends in adjustFrameAfterPan,
 * whose callback stores the origin that collapseToSmallWindow goes back to. The drag, the glide,
 * the spread and the collapse all cancel m_move first, so an earlier animation does not compete
 * for the frame.
 */
#include "KVSuspendFaceTimeWindow.h"

#include "KVCallGeometry.h"

#include <platform/ui/GestureRecognizer.h>

using namespace platform;

namespace {
QWidget *appWindow()
{
    if (Window *w = Window::appDelegateWindow())
        return w;
    return Window::keyWindow();
}
} // namespace

KVSuspendFaceTimeWindow::KVSuspendFaceTimeWindow(const QRectF &frame, ViewController *rootCtl) : Window(appWindow())
{
    setObjectName(QStringLiteral("KVSuspendFaceTimeWindow"));
    setFrame(frame);
    setRootViewController(rootCtl);
    m_hover.top = callgeometry::statusBarHeight();
    m_hover.left = 6;
    m_hover.bottom = callgeometry::hasHomeIndicator() ? 34 : 0;
    m_hover.right = 6;
    // Hidden until show, which also makes the recognizers; until then m_pan and m_tap are null,
    // which setRecognizersEnabled allows for.
    QWidget::hide();
}

KVSuspendFaceTimeWindow::~KVSuspendFaceTimeWindow() { m_move.cancel(); }

void KVSuspendFaceTimeWindow::show()
{
    m_lastOrigin = QPointF(0, 0);
    setBackgroundColor(Qt::transparent);
    QWidget::show();
    // On a repeated show the old recognizers are detached before they are deleted, so the window
    // is not left holding dead ones.
    if (m_pan)
        removeGestureRecognizer(this, m_pan);
    if (m_tap)
        removeGestureRecognizer(this, m_tap);
    delete m_pan.data();
    delete m_tap.data();
    m_pan = new PanGestureRecognizer([this](GestureRecognizer *g) { panGestureRecognizerHandle(g); });
    m_tap = new TapGestureRecognizer([this](GestureRecognizer *g) { tapGestureRecognizerHandle(g); });
    addGestureRecognizer(this, m_pan);
    addGestureRecognizer(this, m_tap);
}

void KVSuspendFaceTimeWindow::setRecognizersEnabled(bool enabled)
{
    if (m_pan)
        m_pan->setEnabled(enabled);
    if (m_tap)
        m_tap->setEnabled(enabled);
}

void KVSuspendFaceTimeWindow::panGestureRecognizerHandle(GestureRecognizer *recognizer)
{
    // The cast relies on show registering this handler with a pan recognizer only; a direct caller
    // must pass one too.
    auto *pan = static_cast<PanGestureRecognizer *>(recognizer);
    const QPointF t = pan->translationInView(this);
    const QSizeF screen = callgeometry::screenSize();
    const double w = width(), h = height();
    double x = frame().x() + t.x();
    double y = frame().y() + t.y();
    // On a screen 390 wide, a window of 90 with margins of 6 can have x from 6 to 294.
    if (x < m_hover.left)
        x = m_hover.left;
    else if (x > screen.width() - m_hover.right - w)
        x = screen.width() - m_hover.right - w;
    if (y < m_hover.top)
        y = m_hover.top;
    else if (y > screen.height() - m_hover.bottom - h)
        y = screen.height() - m_hover.bottom - h;
    m_move.cancel();
    setFrame(QRectF(x, y, w, h));
    const auto state = pan->state();
    // A drag that is cancelled or fails also glides to a side, so the window does not stay in
    // mid-screen.
    if (state == GestureRecognizer::State::Ended || state == GestureRecognizer::State::Cancelled ||
        state == GestureRecognizer::State::Failed)
        adjustFrameAfterPan();
    // The handler adds the translation to the current frame, so it must start from zero each time.
    // Otherwise two moves of 10 would be reported as 10 and 20 and shift the window by 30.
    pan->setTranslation(QPointF(0, 0), this);
}

void KVSuspendFaceTimeWindow::tapGestureRecognizerHandle(GestureRecognizer *)
{
    if (tapGestureHandle)
        tapGestureHandle();
    else
        spreadFaceTimeWindow();
}

void KVSuspendFaceTimeWindow::adjustFrameAfterPan()
{
    const QSizeF screen = callgeometry::screenSize();
    const QRectF f = frame();
    // The exact middle goes right.
    const double x = f.center().x() < screen.width() / 2 ? m_hover.left : screen.width() - f.width() - m_hover.right;
    m_move.cancel();
    m_move = callgeometry::animateFrame(this, QRectF(x, f.y(), f.width(), f.height()), kSnapDuration, [this] {
        // Stored before the handler runs, so lastOrigin() already gives the new place there.
        m_lastOrigin = frame().topLeft();
        if (moveWindowHandle)
            moveWindowHandle(m_lastOrigin);
    });
}

void KVSuspendFaceTimeWindow::spreadFaceTimeWindow()
{
    m_move.cancel();
    m_move = callgeometry::animateFrame(this, QRectF(QPointF(0, 0), callgeometry::screenSize()), kSpreadDuration,
                                        [this] { setRecognizersEnabled(false); });
}

void KVSuspendFaceTimeWindow::collapseToSmallWindow()
{
    m_move.cancel();
    // Returns to where the last glide ended, or to (0, 0) if none has ended since show.
    m_move = callgeometry::animateFrame(this, QRectF(m_lastOrigin, QSizeF(90, 166)), kSpreadDuration,
                                        [this] { setRecognizersEnabled(true); });
}
