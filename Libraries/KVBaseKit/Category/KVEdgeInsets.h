#pragma once

#include <platform/ui/AttributedString.h>

#include <QFont>
#include <QSizeF>
#include <QString>

#include <optional>

namespace platform {
class Button;
}

// Where a button's picture goes relative to its title.
enum KVImagePositionType : qint64 {
    KVImagePositionTypeLeft = 0,
    KVImagePositionTypeRight = 1,
    KVImagePositionTypeTop = 2,
    KVImagePositionTypeBottom = 3,
};

// The edge or corner of setEdgeInsetsWithType; any other value means bottom right.
enum KVEdgeInsetsMarginType : qint64 {
    KVEdgeInsetsMarginTypeTop = 0,
    KVEdgeInsetsMarginTypeBottom = 1,
    KVEdgeInsetsMarginTypeLeft = 2,
    KVEdgeInsetsMarginTypeRight = 3,
    KVEdgeInsetsMarginTypeTopLeft = 4,
    KVEdgeInsetsMarginTypeTopRight = 5,
    KVEdgeInsetsMarginTypeBottomLeft = 6,
    KVEdgeInsetsMarginTypeBottomRight = 7,
};

// Sets the title and picture insets so the picture sits left of, right of, above or below the
// title, the spacing apart. Other type values change nothing.
void setImagePositionWithType(platform::Button *button, qint64 type, double spacing);
// Moves the title (type 0) or the picture (any other type) to an edge or corner, the margin in.
void setEdgeInsetsWithType(platform::Button *button, qint64 type, qint64 marginType, double margin);
// The size the text needs within the size (no font: the system font of 12), with the line-break
// mode: word and character wrapping give several lines, the other modes one; not rounded.
QSizeF sizeForText(const platform::Button *button, const QString &text, const std::optional<QFont> &font,
                   const QSizeF &size, platform::LineBreakMode mode);
