#include "Theme.h"

#include "KVHexString.h"

QColor mainColor() { return colorWithHexString(QStringLiteral("#66dc79")); }
QColor buttonNormalBackgroundColor() { return colorWithHexString(QStringLiteral("#66dc79")); }
QColor buttonHighlightedBackgroundColor() { return colorWithHexString(QStringLiteral("#43bf59")); }
QColor textBlackColor() { return colorWithHexString(QStringLiteral("#121813")); }
QColor textDarkGrayColor() { return colorWithHexString(QStringLiteral("#767977")); }
QColor textPlaceholderColor() { return colorWithHexString(QStringLiteral("#eaeaea")); }
QColor textGreenColor() { return colorWithHexString(QStringLiteral("21D398")); }
