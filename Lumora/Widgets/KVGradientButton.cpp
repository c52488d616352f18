#include "KVGradientButton.h"

#include "KVColorImage.h"
#include "KVHexString.h"
#include "Theme.h"

#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

using platform::ControlState;

namespace {
constexpr qsizetype kMaxStops = 5;
constexpr double kDefaultCornerRadius = 6;
} // namespace

KVGradientButton::KVGradientButton(QWidget *parent) : Button(Type::Custom, parent)
{
    // Made at a zero frame, as a custom button is: the first layout with a real size draws.
    resize(0, 0);
    titleLabel()->setFont(platform::systemFont(16));
    setTitleColor(Qt::white, ControlState::Normal);
    setTitleColor(Qt::white, ControlState::Highlighted);
    setTitleColor(textLightGrayColor(), ControlState::Disabled);
}

void KVGradientButton::layoutSubviews()
{
    Button::layoutSubviews();
    // A first layout at zero size draws nothing and waits for a real size.
    if (!m_isConfigImage && width() > 0 && height() > 0)
        configImage();
}

void KVGradientButton::configImage()
{
    m_isConfigImage = true;
    const QSizeF size(width(), height());
    const QList<double> stops{0.5, 1.0};
    const QImage normal = createImageWithSize(
        size, {buttonNormalBackgroundColor(), buttonHighlightedBackgroundColor()}, stops, 2);
    const QImage highlighted = createImageWithSize(
        size, {colorWithHexString(QStringLiteral("#4fc762")), colorWithHexString(QStringLiteral("#3cb151"))}, stops, 2);
    setBackgroundImage(normal, ControlState::Normal);
    setBackgroundImage(highlighted, ControlState::Highlighted);
    setBackgroundImage(kv_imageWithColor(buttonDisableBackgroundColor()), ControlState::Disabled);
    setClipsToBounds(true);
    setCornerRadius(m_cornerRadius > 0 ? m_cornerRadius : kDefaultCornerRadius);
}

QImage KVGradientButton::createImageWithSize(const QSizeF &size, const QList<QColor> &gradientColors,
                                             const QList<double> &percentage, qint64 gradientType)
{
    const int w = int(std::ceil(size.width())), h = int(std::ceil(size.height()));
    const qsizetype count = qMin(qMin(gradientColors.size(), percentage.size()), kMaxStops);
    if (w <= 0 || h <= 0 || count == 0)
        return {};
    QImage image(w, h, QImage::Format_RGB32);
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
