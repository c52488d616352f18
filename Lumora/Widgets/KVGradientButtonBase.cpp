/*
 * Delays drawing a button's backgrounds until its size is known. The first layout with a positive
 * width and height calls the subclass's configImage, which builds its gradients with
 * createImageWithSize; later layouts leave the pictures alone.
 */
#include "KVGradientButtonBase.h"

#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace {
constexpr qsizetype kMaxStops = 5;
} // namespace

KVGradientButtonBase::KVGradientButtonBase(QWidget *parent) : Button(Type::Custom, parent)
{
    // Made at a zero frame, as a custom button is: the first layout with a real size draws.
    resize(0, 0);
    titleLabel()->setFont(platform::systemFont(16));
    setTitleColor(Qt::white, platform::ControlState::Normal);
}

void KVGradientButtonBase::layoutSubviews()
{
    Button::layoutSubviews();
    // A first layout at zero size draws nothing and waits for a real size.
    if (m_isConfigImage || width() <= 0 || height() <= 0)
        return;
    // Set before the call, so a layout that runs while the pictures are being set cannot start the
    // drawing again.
    m_isConfigImage = true;
    configImage();
}

QImage KVGradientButtonBase::createImageWithSize(const QSizeF &size, const QList<QColor> &gradientColors,
                                                 const QList<double> &percentage, qint64 gradientType)
{
    // Rounded up to cover a fractional size: 100.2 points wide gives 101 pixels, while the
    // gradient line still ends at 100.2.
    const int w = int(std::ceil(size.width())), h = int(std::ceil(size.height()));
    // Colours and stops are paired by index, so three colours with two stops use only the first
    // two.
    const qsizetype count = qMin(qMin(gradientColors.size(), percentage.size()), kMaxStops);
    if (w <= 0 || h <= 0 || count == 0)
        return {};
    QImage image(w, h, QImage::Format_RGB32);
    // The format keeps no alpha, so a translucent colour blends with this black.
    image.fill(Qt::black);
    const double fw = size.width(), fh = size.height();
    QPointF start, end;
    switch (gradientType) {
    case 1: start = {fw / 2, 0}; end = {fw / 2, fh}; break;
    case 2: start = {0, fh / 2}; end = {fw, fh / 2}; break;
    case 4: start = {0, fh}; end = {fw, 0}; break;
    default: start = {0, 0}; end = {fw, fh}; break;
    }
    QLinearGradient gradient(start, end);
    gradient.setSpread(QGradient::PadSpread);
    for (qsizetype i = 0; i < count; ++i)
        gradient.setColorAt(qBound(0.0, double(float(percentage[i])), 1.0), gradientColors[i]);
    QPainter p(&image);
    p.fillRect(QRectF(0, 0, w, h), gradient);
    p.end();
    return image;
}
