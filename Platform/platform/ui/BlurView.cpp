/*
 * Paints a dark translucent sheet over a blurred copy of the picture in the parent image view. The
 * blur is made from a small copy and looked up first in the sheet's own fields, then in a short
 * list shared by the sheets, and is computed when both miss. Painting and opaqueRegion() use the
 * same blur and the same placement, so the region reported matches what is drawn.
 */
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

// Black at 153 of 255, which is 60 percent; the style makes no difference to it.
QColor BlurView::tintColor(Style) { return QColor(0, 0, 0, 153); }

namespace {
using Runs = QList<QList<QPair<int, int>>>;

// The runs are indexed by the rows of this very picture, so the two are stored and copied
// together.
struct Blurred {
    QImage picture;
    Runs opaqueRuns;
};

// The runs of pixels of each row that are opaque with their eight neighbours: drawn scaled up
// smoothly, every point of such a pixel mixes only opaque pixels.
Runs opaqueRunsOf(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    const auto opaque = [&image, w, h](int x, int y) {
        // Points outside the picture count as not opaque, so border pixels never belong to a run.
        // A fully opaque picture 5 wide and 3 high has a single run, columns 1 to 3 of row 1.
        return x >= 0 && y >= 0 && x < w && y < h && qAlpha(reinterpret_cast<const QRgb *>(image.constScanLine(y))[x]) == 255;
    };
    Runs runs(h);
    for (int y = 0; y < h; ++y) {
        int start = -1;
        for (int x = 0; x <= w; ++x) {
            bool inner = x < w;
            for (int dy = -1; inner && dy <= 1; ++dy)
                for (int dx = -1; inner && dx <= 1; ++dx)
                    inner = opaque(x + dx, y + dy);
            if (inner && start < 0)
                start = x;
            if (!inner && start >= 0) {
                runs[y].append({start, x - 1});
                start = -1;
            }
        }
    }
    return runs;
}

// The small blurred copies of the last few pictures, by the picture's cache key (which no other
// picture takes), for every sheet: a new screen over the same picture (the avatar placeholder of
// each call) blurs nothing. Main thread, as the sheets.
const Blurred &smallBlurOf(const QImage &source)
{
    struct Kept {
        qint64 key;
        Blurred blurred;
    };
    // Most recently used first. The returned reference points into this list, and a later call may
    // move or drop its entry, so callers copy what they need at once, as blurOf() does.
    static std::deque<Kept> kept;
    constexpr std::size_t kKept = 4;
    const qint64 key = source.cacheKey();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->key == key) {
            if (it != kept.begin()) {
                // The entry is moved out before the erase, which destroys the element and
                // invalidates the iterator.
                Kept found = std::move(*it);
                kept.erase(it);
                kept.push_front(std::move(found));
            }
            return kept.front().blurred;
        }
    }
    // A small copy blurs as well as the whole picture and far faster.
    const QImage small = source.scaled(QSize(96, 96), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage blurred = blurredImage(small, 6);
    Runs runs = opaqueRunsOf(blurred);
    kept.push_front({key, {std::move(blurred), std::move(runs)}});
    if (kept.size() > kKept)
        kept.pop_back();
    return kept.front().blurred;
}
} // namespace

ImageView *BlurView::pictureUnder() const
{
    auto *under = qobject_cast<ImageView *>(parentWidget());
    return under && !under->image().isNull() ? under : nullptr;
}

// Also brings m_opaqueRuns up to date, so call this before reading the runs.
const QImage &BlurView::blurOf(const QImage &source) const
{
    if (source.cacheKey() != m_sourceKey) {
        const Blurred &blurred = smallBlurOf(source);
        m_blurred = blurred.picture;
        m_opaqueRuns = blurred.opaqueRuns;
        m_sourceKey = source.cacheKey();
    }
    return m_blurred;
}

// The picture is placed in the image view's coordinates, then shifted by the sheet's position: for
// a sheet at (0, 60), a picture starting at y 0 starts at y -60.
QRectF BlurView::placeOf(const ImageView &under, const QImage &source) const
{
    return placeImage(QSizeF(source.size()) / source.devicePixelRatio(), QRectF(under.rect()), under.contentMode())
        .translated(-QPointF(pos()));
}

QRegion BlurView::opaqueRegion() const
{
    ImageView *under = pictureUnder();
    if (!under)
        return {};
    const QImage source = under->image();
    // A null blur ends the work here, before its width and height are used as divisors.
    const QImage &blurred = blurOf(source);
    if (blurred.isNull())
        return {};
    const QRectF place = placeOf(*under, source);
    const double sx = place.width() / blurred.width(), sy = place.height() / blurred.height();
    QRegion region;
    for (int y = 0; y < m_opaqueRuns.size(); ++y) {
        // Edges round inwards so that partly covered pixels are not claimed. With place.y() 0 and
        // sy 2.5, row 1 spans 2.5 to 5 and gives pixel rows 3 and 4; a row covering no whole pixel
        // is skipped.
        const int top = qCeil(place.y() + y * sy), bottom = qFloor(place.y() + (y + 1) * sy);
        if (bottom <= top)
            continue;
        for (const auto &[first, last] : m_opaqueRuns[y]) {
            const int left = qCeil(place.x() + first * sx), right = qFloor(place.x() + (last + 1) * sx);
            if (right > left)
                region += QRect(left, top, right - left, bottom - top);
        }
    }
    return region.intersected(rect());
}

void BlurView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (ImageView *under = pictureUnder()) {
        const QImage source = under->image();
        const QImage &blurred = blurOf(source);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(placeOf(*under, source), blurred);
    } else {
        // With no picture to blur, the kept copy is dropped, so blurredPicture() answers null and
        // a picture shown later is looked up afresh.
        m_sourceKey = 0;
        m_blurred = QImage();
        m_opaqueRuns.clear();
    }
    p.fillRect(rect(), tintColor(m_style));
}

} // namespace platform
