#pragma once

#include <platform/ui/Geometry.h>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>

#include <functional>
#include <optional>

namespace platform {
class BarButtonItem;
class Button;
}

// Bar items built from a picture or a title on a system button. The action runs on
// touch-up-inside while the target lives (a null target: always). Each returns a new item,
// owned by the caller until it is given to a navigation item.

platform::BarButtonItem *itemWithTarget(QObject *target, std::function<void()> action, const QImage &image);
platform::BarButtonItem *itemWithTarget(QObject *target, std::function<void()> action, const QImage &image,
                                        const platform::EdgeInsets &imageEdgeInsets);
// The picture keeps its own colours; the highlighted picture is used as it is when given.
platform::BarButtonItem *itemWithTarget(QObject *target, std::function<void()> action, const QImage &nomalImage,
                                        const QImage &higeLightedImage, const platform::EdgeInsets &imageEdgeInsets);
platform::BarButtonItem *itemWithTarget(QObject *target, std::function<void()> action, const QString &title);
platform::BarButtonItem *itemWithTarget(QObject *target, std::function<void()> action, const QString &title,
                                        const platform::EdgeInsets &titleEdgeInsets);
// No font: the label's default; no title colour: black; the highlighted colour as given (none:
// the normal colour).
platform::BarButtonItem *itemWithTarget(QObject *target, std::function<void()> action, const QString &title,
                                        const std::optional<QFont> &font, const QColor &titleColor,
                                        const QColor &highlightedColor, const platform::EdgeInsets &titleEdgeInsets);
platform::BarButtonItem *fixedSpaceWithWidth(double width);

// The height rule of these items, with 40 points as the measure: narrower than 40 scales the
// button to a height of 40; otherwise taller than 40 becomes 40 wide with the height scaled
// alike. Buttons without a height keep their size.
void kv_applyBarItemHeightRule(platform::Button *button);
