#pragma once

#include <platform/PlatformExport.h>

#include "../Cancelable.h"
#include "View.h"

#include <QImage>
#include <QList>

namespace platform PLATFORM_EXPORT {

enum class ContentMode { ScaleToFill, AspectFit, AspectFill, Center };

// A picture, or a frame animation of pictures on the platform clock.
class ImageView : public View {
    Q_OBJECT
public:
    explicit ImageView(QWidget *parent = nullptr);
    explicit ImageView(const QImage &image, QWidget *parent = nullptr);
    ~ImageView() override;

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    // Shown in place of the image while the view is highlighted (when not null).
    QImage highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(const QImage &image);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);
    // Template pictures are drawn in this colour (none: as they are).
    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor &color);

    QList<QImage> animationImages() const { return m_frames; }
    void setAnimationImages(const QList<QImage> &images);
    // Seconds per cycle; 0 means one thirtieth of a second per frame.
    double animationDuration() const { return m_duration; }
    void setAnimationDuration(double seconds);
    // 0 repeats without end.
    int animationRepeatCount() const { return m_repeatCount; }
    void setAnimationRepeatCount(int count);
    virtual void startAnimating();
    virtual void stopAnimating();
    virtual bool isAnimating() const { return m_animating; }
    // The frame on screen while animating, -1 otherwise.
    int currentAnimationFrame() const { return m_animating ? m_frame : -1; }

    QSizeF sizeThatFits(const QSizeF &size) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // The picture drawn now: the running frame, else the highlighted picture while
    // highlighted, else the image.
    virtual QImage displayedImage() const;

private:
    void nextFrame();

    QImage m_image;
    QImage m_highlightedImage;
    bool m_highlighted = false;
    ContentMode m_contentMode = ContentMode::ScaleToFill;
    QColor m_tint;
    QList<QImage> m_frames;
    double m_duration = 0;
    int m_repeatCount = 0;
    bool m_animating = false;
    int m_frame = 0;
    int m_cycles = 0;
    Cancelable m_ticker;
};

// Where a picture of the given size lands in a rectangle under a content mode.
QRectF placeImage(const QSizeF &imageSize, const QRectF &rect, ContentMode mode);

} // namespace platform
