/*
 * Fills in what the shared gradient base leaves to its variants: two title colours at
 * construction, and three state pictures when the base's first sized layout calls configImage. The
 * normal title keeps the white set by the base.
 */
#include "KVBlackGradientButton.h"

#include "KVColorImage.h"
#include "KVHexString.h"
#include "Theme.h"

using platform::ControlState;

KVBlackGradientButton::KVBlackGradientButton(QWidget *parent) : KVGradientButtonBase(parent)
{
    setTitleColor(colorWithHexString(QStringLiteral("999999")), ControlState::Highlighted);
    setTitleColor(textDarkGrayColor(), ControlState::Disabled);
}

void KVBlackGradientButton::configImage()
{
    // Padding before the first stop keeps the left half flat: at width 200 the blend runs from x =
    // 100 to x = 200.
    const QImage dark = createImageWithSize(QSizeF(width(), height()),
                                            {colorWithHexString(QStringLiteral("3C3B40")),
                                             colorWithHexString(QStringLiteral("29282E"))},
                                            {0.5, 1.0}, 2);
    setBackgroundImage(dark, ControlState::Normal);
    setBackgroundImage(dark, ControlState::Highlighted);
    setBackgroundImage(kv_imageWithColor(colorWithHexString(QStringLiteral("E0E0E0"))), ControlState::Disabled);
}
