#include "KVBlackGradientButton.h"

#include "KVColorImage.h"
#include "KVGradientButton.h"
#include "KVHexString.h"
#include "Theme.h"

#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

using platform::ControlState;

KVBlackGradientButton::KVBlackGradientButton(QWidget *parent) : Button(Type::Custom, parent)
{
    // Made at a zero frame, as a custom button is: the first layout with a real size draws.
    resize(0, 0);
    titleLabel()->setFont(platform::systemFont(16));
    setTitleColor(Qt::white, ControlState::Normal);
    setTitleColor(colorWithHexString(QStringLiteral("999999")), ControlState::Highlighted);
    setTitleColor(textDarkGrayColor(), ControlState::Disabled);
}

QImage KVBlackGradientButton::createImageWithSize(const QSizeF &size, const QList<QColor> &gradientColors,
                                                  const QList<double> &percentage, qint64 gradientType)
{
    return KVGradientButton::createImageWithSize(size, gradientColors, percentage, gradientType);
}

void KVBlackGradientButton::layoutSubviews()
{
    Button::layoutSubviews();
    if (m_isConfigImage || width() <= 0 || height() <= 0)
        return;
    m_isConfigImage = true;
    const QImage dark = createImageWithSize(QSizeF(width(), height()),
                                            {colorWithHexString(QStringLiteral("3C3B40")),
                                             colorWithHexString(QStringLiteral("29282E"))},
                                            {0.5, 1.0}, 2);
    setBackgroundImage(dark, ControlState::Normal);
    setBackgroundImage(dark, ControlState::Highlighted);
    setBackgroundImage(kv_imageWithColor(colorWithHexString(QStringLiteral("E0E0E0"))), ControlState::Disabled);
}
