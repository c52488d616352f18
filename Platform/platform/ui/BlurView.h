#pragma once

#include <platform/PlatformExport.h>

#include "View.h"

#include <QImage>

namespace platform PLATFORM_EXPORT {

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

    // The blurred picture as the sheet drew it last, placed and sized for the sheet (null when
    // there was none). Kept between paints: made again only when the picture under the sheet,
    // its place or the sheet's size changes.
    QImage drawnPicture() const { return m_drawn; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Style m_style;
    qint64 m_sourceKey = 0;
    QImage m_blurred; // the small blurred copy of the source
    QRectF m_place;   // where m_drawn put it, in the sheet's points
    QImage m_drawn;   // m_blurred drawn at m_place over a clear sheet-sized picture
};

} // namespace platform
