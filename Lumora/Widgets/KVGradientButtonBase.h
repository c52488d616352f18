#pragma once

#include <platform/ui/Button.h>

#include <QColor>
#include <QImage>
#include <QList>
#include <QSizeF>

// What the gradient buttons share: made at a zero frame with white system-16 titles, their
// background pictures drawn once, on the first layout at a size that is not zero, and
// stretched after that. Main thread.
class KVGradientButtonBase : public platform::Button {
    Q_OBJECT
public:
    // Set once the background pictures are drawn.
    bool isConfigImage() const { return m_isConfigImage; }

    // A picture of the size (one pixel per point, opaque) filled with a linear gradient of the
    // colours at the stops (0 to 1, as many as colours, five at most), colours padded beyond
    // the first and last stop. Type 1 runs top to bottom, 2 left to right, 4 bottom left to top
    // right, any other top left to bottom right. None when the size is empty or no colour is
    // given.
    static QImage createImageWithSize(const QSizeF &size, const QList<QColor> &gradientColors,
                                      const QList<double> &percentage, qint64 gradientType);

protected:
    explicit KVGradientButtonBase(QWidget *parent);

    // Draws and sets the pictures for the present size (not zero).
    virtual void configImage() = 0;
    void layoutSubviews() override;

private:
    bool m_isConfigImage = false;
};
