#include "BlurView.h"

#include "ImageView.h"
#include "PopupAlertController.h"

#include <QPainter>

namespace platform {

BlurView::BlurView(QWidget *parent, Style style) : View(parent), m_style(style)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor BlurView::tintColor(Style) { return QColor(0, 0, 0, 153); }

void BlurView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    auto *under = qobject_cast<ImageView *>(parentWidget());
    if (under && !under->image().isNull()) {
        const QImage source = under->image();
        if (source.cacheKey() != m_sourceKey) {
            // A small copy blurs as well as the whole picture and far faster.
            const QImage small = source.scaled(QSize(96, 96), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            m_blurred = blurredImage(small, 6);
            m_sourceKey = source.cacheKey();
        }
        const QRectF inParent = placeImage(QSizeF(source.size()) / source.devicePixelRatio(), QRectF(under->rect()),
                                           under->contentMode());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(inParent.translated(-QPointF(pos())), m_blurred);
    }
    p.fillRect(rect(), tintColor(m_style));
}

} // namespace platform
