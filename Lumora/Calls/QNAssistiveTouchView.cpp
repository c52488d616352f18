/*
 * Lets two kinds of video view float over the screen. Each embeds the same behaviour object, which
 * attaches a tap and a pan recognizer to its view. A pan first moves the frame by the finger's
 * step, then its state decides whether the frame is pulled back inside the margins or settled at a
 * side. The running animation is kept in one handle, so a new step can stop it. The views
 * themselves add only what they draw: a render view that fills the one, and a background colour
 * and avatar cover for the other.
 */
#include "QNAssistiveTouchView.h"

#include "KVCallGeometry.h"
#include "KVColorImage.h"
#include "KVImageCache.h"
#include "Theme.h"

#include <platform/ui/BlurView.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>

#include <QPainter>

using namespace platform;

AssistiveTouchBehaviour::AssistiveTouchBehaviour(QWidget *view) : m_view(view)
{
    if (!m_tap) {
        m_tap = new TapGestureRecognizer([this](GestureRecognizer *) { didTapAssistiveTouchView(); });
        addGestureRecognizer(view, m_tap);
    }
    if (!m_pan) {
        m_pan = new PanGestureRecognizer([this](GestureRecognizer *g) { didPanAssistiveTouchView(g); });
        addGestureRecognizer(view, m_pan);
    }
}

AssistiveTouchBehaviour::~AssistiveTouchBehaviour() { m_move.cancel(); }

// The public flag only records the choice; the recognizer changes just through this setter, so
// writing the flag directly has no effect on taps.
void AssistiveTouchBehaviour::setIsTapEnable(bool enable)
{
    isTapEnable = enable;
    if (m_tap)
        m_tap->setEnabled(enable);
}

void AssistiveTouchBehaviour::setIsPanEnable(bool enable)
{
    isPanEnable = enable;
    if (m_pan)
        m_pan->setEnabled(enable);
}

void AssistiveTouchBehaviour::didTapAssistiveTouchView()
{
    if (didTapAssistiveTouchViewCallback)
        didTapAssistiveTouchViewCallback();
}

void AssistiveTouchBehaviour::didPanAssistiveTouchView(GestureRecognizer *recognizer)
{
    auto *pan = static_cast<PanGestureRecognizer *>(recognizer);
    const QPointF d = pan->translationInView(m_view);
    QRectF f = frameOf(m_view);
    const QSizeF screen = callgeometry::screenSize();
    // The frame is tested as it was before the step, each axis by itself. One step may thus cross
    // the edge: from x 0 a step of -8 gives -8, and further steps leave x alone until the
    // animation has brought the view back.
    if (f.x() >= 0 && f.right() <= screen.width())
        f.moveLeft(f.x() + d.x());
    if (f.y() >= 0 && f.bottom() <= screen.height())
        f.moveTop(f.y() + d.y());
    // Stopped before the frame is set, or the animation would compete with the finger for the
    // position.
    m_move.cancel();
    setFrameOf(m_view, f);
    // Zeroed so that the next translation is again a single step and not the whole way since the
    // drag began.
    pan->setTranslation(QPointF(0, 0), m_view);
    switch (pan->state()) {
    case GestureRecognizer::State::Began:
        panGestureBegin();
        break;
    case GestureRecognizer::State::Changed:
        panGestureChange();
        break;
    case GestureRecognizer::State::Ended:
    // A cancelled pan must settle too, otherwise the view would stay where it was and taps would
    // remain off.
    case GestureRecognizer::State::Cancelled:
        panGestureEnd();
        break;
    default:
        break;
    }
}

void AssistiveTouchBehaviour::panGestureBegin()
{
    if (m_tap)
        m_tap->setEnabled(false);
}

// Pulls each axis back to its margin only if it went past. In a window 375 wide with a right
// margin of 10, a view 100 wide at x 290 ends at 390, beyond 365, and goes to 265.
void AssistiveTouchBehaviour::panGestureChange()
{
    const QRectF f = frameOf(m_view);
    const QSizeF window = callgeometry::firstWindowFrame().size();
    const EdgeInsets &m = autoEdgeInset;
    double x = f.x(), y = f.y();
    if (x < m.left)
        x = m.left;
    else if (f.right() > window.width() - m.right)
        x = window.width() - f.width() - m.right;
    if (y < m.top)
        y = m.top;
    else if (f.bottom() > window.height() - m.bottom)
        y = window.height() - f.height() - m.bottom;
    // Comparing exactly is fine here, since a coordinate within the margins is an untouched copy.
    if (x == f.x() && y == f.y())
        return;
    m_move = callgeometry::animateFrame(m_view, QRectF(x, y, f.width(), f.height()), kMoveDuration);
}

void AssistiveTouchBehaviour::panGestureEnd()
{
    const QRectF f = frameOf(m_view);
    const QSizeF window = callgeometry::firstWindowFrame().size();
    const EdgeInsets &m = autoEdgeInset;
    // The exact centre goes left.
    const double x = f.x() <= window.width() / 2 - f.width() / 2 ? m.left : window.width() - f.width() - m.right;
    double y = f.y();
    if (y < m.top)
        y = m.top;
    else if (y > window.height() - f.height() - m.bottom)
        y = window.height() - f.height() - m.bottom;
    m_move = callgeometry::animateFrame(m_view, QRectF(x, y, f.width(), f.height()), kMoveDuration);
    if (m_tap)
        m_tap->setEnabled(true);
}

QNAssistiveTouchView::QNAssistiveTouchView(QWidget *parent) : View(parent), m_touch(this)
{
    setObjectName(QStringLiteral("QNAssistiveTouchView"));
}

RTCEAGLVideoView *QNAssistiveTouchView::renderView()
{
    if (!m_render) {
        m_render = new RTCEAGLVideoView(this);
        m_render->setObjectName(QStringLiteral("cameraRenderView"));
        // Touches pass to the view underneath, which carries the recognizers; without this the
        // picture could not be dragged.
        m_render->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_render->setGeometry(rect());
        m_render->show();
    }
    return m_render;
}

void QNAssistiveTouchView::layoutSubviews()
{
    if (m_render)
        m_render->setGeometry(rect());
}

QNRTCVideoAssistiveTouchView::QNRTCVideoAssistiveTouchView(QWidget *parent) : RTCEAGLVideoView(parent), m_touch(this)
{
    setObjectName(QStringLiteral("QNRTCVideoAssistiveTouchView"));
    // It paints every pixel (black, then the frame, or its colour): what lies under it is
    // not painted at all, the frosted background of the call screen included.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QNRTCVideoAssistiveTouchView::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void QNRTCVideoAssistiveTouchView::paintEvent(QPaintEvent *event)
{
    // The colour stands in only until a frame exists. It has to fill the whole rectangle, because
    // the widget declares itself opaque and the base painting is skipped.
    if (m_background.isValid() && RTCEAGLVideoView::frame().isNull()) {
        QPainter p(this);
        p.fillRect(rect(), m_background);
        return;
    }
    RTCEAGLVideoView::paintEvent(event);
}

void QNRTCVideoAssistiveTouchView::resizeEvent(QResizeEvent *event)
{
    RTCEAGLVideoView::resizeEvent(event);
    if (m_cover)
        m_cover->setFrame(QRectF(rect()));
}

// The picture is chosen once, so chatUser must be set before the first call for the avatar to be
// used.
ImageView *QNRTCVideoAssistiveTouchView::blurImageView()
{
    if (m_cover)
        return m_cover;
    auto *cover = new ImageView(this);
    cover->setObjectName(QStringLiteral("coverImageView"));
    cover->setContentMode(ContentMode::AspectFill);
    cover->setClipsToBounds(true);
    QImage picture;
    if (chatUser && !chatUser->avatarUrl.isEmpty()) {
        const QString key = KVImageCache::cacheKeyForURL(QUrl(chatUser->avatarUrl));
        KVImageCache &cache = KVImageCache::sharedImageCache();
        // Memory is asked first, and the disk is read only on a miss.
        picture = cache.imageFromMemoryCacheForKey(key);
        if (picture.isNull())
            picture = cache.imageFromDiskCacheForKey(key);
    }
    if (picture.isNull())
        picture = kv_imageWithColor(commonBackgroundColor());
    cover->setImage(picture);
    cover->setFrame(QRectF(rect()));
    auto *sheet = new BlurView(cover);
    sheet->setObjectName(QStringLiteral("coverSheet"));
    // As large as the screen rather than the view, so it need not follow resizes; the cover clips
    // what sticks out.
    sheet->setFrame(QRectF(QPointF(0, 0), callgeometry::screenSize()));
    cover->show();
    m_cover = cover;
    return cover;
}
