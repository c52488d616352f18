#include "BlurView.h"

#include "ImageView.h"
#include "PopupAlertController.h"

#include <QPainter>

#include <deque>

namespace platform {

BlurView::BlurView(QWidget *parent, Style style) : View(parent), m_style(style)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor BlurView::tintColor(Style) { return QColor(0, 0, 0, 153); }

namespace {
// The small blurred copies of the last few pictures, by the picture's cache key (which no other
// picture takes), for every sheet: a new screen over the same picture (the avatar placeholder of
// each call) blurs nothing. Main thread, as the sheets.
QImage smallBlurOf(const QImage &source)
{
    struct Kept {
        qint64 key;
        QImage blurred;
    };
    static std::deque<Kept> kept;
    constexpr std::size_t kKept = 4;
    const qint64 key = source.cacheKey();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->key == key) {
            Kept found = *it;
            kept.erase(it);
            kept.push_front(found);
            return found.blurred;
        }
    }
    // A small copy blurs as well as the whole picture and far faster.
    const QImage small = source.scaled(QSize(96, 96), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    kept.push_front({key, blurredImage(small, 6)});
    if (kept.size() > kKept)
        kept.pop_back();
    return kept.front().blurred;
}
} // namespace

void BlurView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    auto *under = qobject_cast<ImageView *>(parentWidget());
    if (under && !under->image().isNull()) {
        const QImage source = under->image();
        const bool newSource = source.cacheKey() != m_sourceKey;
        if (newSource) {
            m_blurred = smallBlurOf(source);
            m_sourceKey = source.cacheKey();
        }
        const QRectF place = placeImage(QSizeF(source.size()) / source.devicePixelRatio(), QRectF(under->rect()),
                                        under->contentMode())
                                 .translated(-QPointF(pos()));
        const qreal ratio = devicePixelRatio();
        // Scaling the small copy up to the sheet is most of a paint: done once per picture, place
        // and size, drawn as this paint would draw it, so later paints copy the same pixels.
        if (newSource || place != m_place || m_drawn.devicePixelRatio() != ratio ||
            m_drawn.deviceIndependentSize() != QSizeF(size())) {
            m_drawn = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
            m_drawn.setDevicePixelRatio(ratio);
            m_drawn.fill(Qt::transparent);
            QPainter drawn(&m_drawn);
            drawn.setRenderHint(QPainter::SmoothPixmapTransform);
            drawn.drawImage(place, m_blurred);
            m_place = place;
        }
        p.drawImage(QPointF(0, 0), m_drawn);
    } else {
        m_sourceKey = 0;
        m_blurred = m_drawn = QImage();
    }
    p.fillRect(rect(), tintColor(m_style));
}

} // namespace platform
