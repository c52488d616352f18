/*
 * Builds bar items around system buttons and fits those buttons to the bar. The shorter picture
 * and title forms only pass defaults on to the longest form of their kind, so a change of look
 * belongs there. Both long forms keep one order: make the button with its guarded action, set the
 * content, size the button to it, apply the height rule, then set the insets.
 */
#include "KVCreate.h"

#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/Image.h>
#include <platform/ui/Label.h>

#include <QPointer>

using namespace platform;

namespace {
Button *systemButton(QObject *target, std::function<void()> action)
{
    auto *button = new Button(Button::Type::System);
    QPointer<QObject> guard(target);
    // A QPointer whose object has died reads as null, just like one made from null. Noting now
    // whether there was a target lets the action stop once that target is gone, yet still run when
    // none was given.
    const bool hasTarget = target != nullptr;
    button->addAction(ControlEvent::TouchUpInside, [guard, hasTarget, action = std::move(action)](Control *) {
        if ((!hasTarget || guard) && action)
            action();
    });
    return button;
}
} // namespace

// Both branches keep the proportions and put the button at (0, 0). 20 x 30 becomes 26.7 x 40, 50 x
// 80 becomes 40 x 64, and 60 x 30 stays as it is. The early return also keeps the divisions away
// from 0.
void kv_applyBarItemHeightRule(Button *button)
{
    const double w = button->width(), h = button->height();
    if (h <= 0 || w <= 0)
        return;
    if (w < 40)
        button->setFrame(QRectF(0, 0, w * 40.0 / h, 40));
    else if (h > 40)
        button->setFrame(QRectF(0, 0, 40, h * 40.0 / w));
}

BarButtonItem *itemWithTarget(QObject *target, std::function<void()> action, const QImage &image)
{
    return itemWithTarget(target, std::move(action), image, QImage(), EdgeInsets{});
}

BarButtonItem *itemWithTarget(QObject *target, std::function<void()> action, const QImage &image,
                              const EdgeInsets &imageEdgeInsets)
{
    return itemWithTarget(target, std::move(action), image, QImage(), imageEdgeInsets);
}

BarButtonItem *itemWithTarget(QObject *target, std::function<void()> action, const QImage &nomalImage,
                              const QImage &higeLightedImage, const EdgeInsets &imageEdgeInsets)
{
    Button *button = systemButton(target, std::move(action));
    button->setImage(imageWithRenderingMode(nomalImage, ImageRenderingMode::Original), ControlState::Normal);
    if (!higeLightedImage.isNull())
        button->setImage(higeLightedImage, ControlState::Highlighted);
    // The rule on the next line scales the measured size, so the pictures must be set and measured
    // before it.
    button->sizeToFit();
    kv_applyBarItemHeightRule(button);
    button->setImageEdgeInsets(imageEdgeInsets);
    return new BarButtonItem(button);
}

BarButtonItem *itemWithTarget(QObject *target, std::function<void()> action, const QString &title)
{
    return itemWithTarget(target, std::move(action), title, std::nullopt, QColor(), QColor(), EdgeInsets{});
}

BarButtonItem *itemWithTarget(QObject *target, std::function<void()> action, const QString &title,
                              const EdgeInsets &titleEdgeInsets)
{
    return itemWithTarget(target, std::move(action), title, std::nullopt, QColor(), QColor(), titleEdgeInsets);
}

BarButtonItem *itemWithTarget(QObject *target, std::function<void()> action, const QString &title,
                              const std::optional<QFont> &font, const QColor &titleColor, const QColor &highlightedColor,
                              const EdgeInsets &titleEdgeInsets)
{
    Button *button = systemButton(target, std::move(action));
    button->setTitle(title, ControlState::Normal);
    if (font)
        button->titleLabel()->setFont(*font);
    button->setTitleColor(titleColor.isValid() ? titleColor : QColor(Qt::black), ControlState::Normal);
    button->setTitleColor(highlightedColor, ControlState::Highlighted);
    button->sizeToFit();
    kv_applyBarItemHeightRule(button);
    // Insets that move the title past the button's end: the phone draws it there all the same,
    // while a view here clips what leaves it, so the button takes in that room itself.
    EdgeInsets insets = titleEdgeInsets;
    // Done after the height rule, so the added room is not scaled. A width of 50 with a right
    // inset of -10 becomes 60 with an inset of 0; the other three insets pass through unchanged.
    if (insets.right < 0) {
        button->setFrame(QRectF(button->frame().topLeft(), QSizeF(button->width() - insets.right, button->height())));
        insets.right = 0;
    }
    button->setTitleEdgeInsets(insets);
    return new BarButtonItem(button);
}

BarButtonItem *fixedSpaceWithWidth(double width) { return BarButtonItem::fixedSpace(width); }
