#pragma once

#include <platform/PlatformExport.h>

#include "View.h"

#include <QImage>

namespace platform PLATFORM_EXPORT {

class ImageView;

// Frosted glass, as a toolbar of the black translucent style (bar style 2) gives it: a dark
// translucent sheet that blurs what lies under it. What lies under it is the picture of the
// image view it lies in (the avatar it covers); in any other view it is the dark sheet alone.
// It takes no touches of its own. Main thread.
class BlurView : public View {
    Q_OBJECT
public:
    enum class Style { Dark };
    explicit BlurView(QWidget *parent = nullptr, Style style = Style::Dark);

    Style style() const { return m_style; }
    // The sheet's colour over the blurred picture.
    static QColor tintColor(Style style);

    // The small blurred copy of the picture under the sheet that the last paint drew (null when
    // there was none), scaled up as it is drawn. Made again only when that picture changes, and
    // shared by the sheets over the same picture.
    QImage blurredPicture() const { return m_blurred; }

    // Where the blurred picture is opaque, well inside its edges: the picture of the image view
    // under the sheet does not show there.
    QRegion opaqueRegion() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The image view the sheet lies in, when it shows a picture.
    ImageView *pictureUnder() const;
    // The blurred picture of the picture under the sheet (made again only when that changes),
    // and where it goes in the sheet's coordinates.
    const QImage &blurOf(const QImage &source) const;
    QRectF placeOf(const ImageView &under, const QImage &source) const;

    Style m_style;
    // Kept for the picture under the sheet, made again when it changes.
    mutable qint64 m_sourceKey = 0;
    mutable QImage m_blurred;
    // Per row of the blurred picture, its runs of pixels that are opaque together with all
    // their neighbours (first, last column).
    mutable QList<QList<QPair<int, int>>> m_opaqueRuns;
};

} // namespace platform
