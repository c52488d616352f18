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
        if (source.cacheKey() != m_sourceKey) {
            m_blurred = smallBlurOf(source);
            m_sourceKey = source.cacheKey();
        }
        const QRectF inParent = placeImage(QSizeF(source.size()) / source.devicePixelRatio(), QRectF(under->rect()),
                                           under->contentMode());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(inParent.translated(-QPointF(pos())), m_blurred);
    } else {
        m_sourceKey = 0;
        m_blurred = QImage();
    }
    p.fillRect(rect(), tintColor(m_style));
}

} // namespace platform
