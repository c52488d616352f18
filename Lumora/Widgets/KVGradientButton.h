#pragma once

#include <platform/ui/Button.h>

#include <QColor>
#include <QImage>
#include <QList>
#include <QSizeF>

// The green primary button: a left-to-right gradient from the theme's normal to its
// highlighted button colour (a darker pair while pressed), a flat grey when disabled, white
// system-16 titles, rounded corners. The gradients are drawn once, on the first layout at a
// size that is not zero, and stretched after that. Main thread.
class KVGradientButton : public platform::Button {
    Q_OBJECT
public:
    explicit KVGradientButton(QWidget *parent = nullptr);

    // Corner radius; 0 or less means 6. Read on the first drawing only.
    double mCornerRadius() const { return m_cornerRadius; }
    void setMCornerRadius(double radius) { m_cornerRadius = radius; }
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
    void layoutSubviews() override;

private:
    void configImage();

    double m_cornerRadius = 0;
    bool m_isConfigImage = false;
};
