/*
 * Gives the shared gradient base its green look. Title colours are set at construction, while
 * pictures and corners wait for configImage, which the base calls from its first layout with a
 * real size.
 */
#include "KVGradientButton.h"

#include "KVColorImage.h"
#include "KVHexString.h"
#include "Theme.h"

using platform::ControlState;

namespace {
constexpr double kDefaultCornerRadius = 6;
} // namespace

KVGradientButton::KVGradientButton(QWidget *parent) : KVGradientButtonBase(parent)
{
    setTitleColor(Qt::white, ControlState::Highlighted);
    setTitleColor(textLightGrayColor(), ControlState::Disabled);
}

void KVGradientButton::configImage()
{
    const QSizeF size(width(), height());
    const QList<double> stops{0.5, 1.0};
    const QImage normal = createImageWithSize(
        size, {buttonNormalBackgroundColor(), buttonHighlightedBackgroundColor()}, stops, 2);
    const QImage highlighted = createImageWithSize(
        size, {colorWithHexString(QStringLiteral("#4fc762")), colorWithHexString(QStringLiteral("#3cb151"))}, stops, 2);
    setBackgroundImage(normal, ControlState::Normal);
    setBackgroundImage(highlighted, ControlState::Highlighted);
    setBackgroundImage(kv_imageWithColor(buttonDisableBackgroundColor()), ControlState::Disabled);
    // The pictures are opaque rectangles, so the round corners come from clipping the button to
    // its radius, not from the images themselves.
    setClipsToBounds(true);
    setCornerRadius(m_cornerRadius > 0 ? m_cornerRadius : kDefaultCornerRadius);
}
