/*
 * Builds the placeholder colour from its own text, independent of the Theme palette.
 */
#include "WidgetColors.h"

#include "KVHexString.h"

namespace widgetcolors {
QColor textPlaceholderColor() { return colorWithHexString(QStringLiteral("#eaeaea")); }
} // namespace widgetcolors
