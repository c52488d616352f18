/*
 * Places a button's picture at the top and its title at the bottom after the platform's own layout
 * has run. The static helper does the placing, so other buttons can share it.
 */
#include "QNCenterMixButton.h"

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

using namespace platform;

QNCenterMixButton::QNCenterMixButton(QWidget *parent) : Button(Type::Custom, parent) {}

void QNCenterMixButton::layoutSubviews()
{
    // The platform's layout goes first; the helper then reads the resulting picture size and title
    // height.
    Button::layoutSubviews();
    layoutImageOverTitle(this, 0);
}

void QNCenterMixButton::layoutImageOverTitle(Button *button, double titleBottomGap)
{
    // Only the size is kept: a picture 40 wide in a button 100 wide starts at x = 30.
    const QRectF image = frameOf(button->imageView());
    setFrameOf(button->imageView(),
               QRectF((button->width() - image.width()) / 2, 0, image.width(), image.height()));
    const double titleHeight = frameOf(button->titleLabel()).height();
    setFrameOf(button->titleLabel(),
               QRectF(0, button->height() - titleHeight - titleBottomGap, button->width(), titleHeight));
    button->titleLabel()->setTextAlignment(TextAlignment::Center);
}
