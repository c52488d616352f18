/*
 * Builds each palette colour by handing a fixed hex text to colorWithHexString. Some texts begin
 * with "#" and some do not; both forms go to the same function. Several names use equal texts
 * without being linked, so changing one colour leaves its twin as it was.
 */
#include "Theme.h"

#include "KVHexString.h"

QColor mainColor() { return colorWithHexString(QStringLiteral("#66dc79")); }
QColor commonBackgroundColor() { return colorWithHexString(QStringLiteral("F1F1F1")); }
// The one colour here that passes an alpha, so what lies behind it affects the result.
QColor navBackgroundColor() { return colorWithHexString(QStringLiteral("E5E5E5"), 0.5); }
QColor chatBackgroundColor() { return colorWithHexString(QStringLiteral("F1F1F1")); }
QColor chatCellBackgroundColor() { return colorWithHexString(QStringLiteral("ECEDF1")); }
QColor tableViewSeparatorColor() { return colorWithHexString(QStringLiteral("F0F0F0")); }
QColor badgeBackgroundColor() { return colorWithHexString(QStringLiteral("EB4D3C")); }
// Same text as mainColor; to keep buttons in the main green, change both.
QColor buttonNormalBackgroundColor() { return colorWithHexString(QStringLiteral("#66dc79")); }
QColor buttonHighlightedBackgroundColor() { return colorWithHexString(QStringLiteral("#43bf59")); }
QColor buttonGrayNormalBackgroundColor() { return colorWithHexString(QStringLiteral("F5F5F5")); }
QColor buttonGrayHighlightedBackgroundColor() { return colorWithHexString(QStringLiteral("F0F0F0")); }
QColor buttonDisableBackgroundColor() { return colorWithHexString(QStringLiteral("DEDEDE")); }
// Equal to textRedColor but kept apart from badgeBackgroundColor, which is a different red.
QColor redPointColor() { return colorWithHexString(QStringLiteral("#da4a4a")); }
QColor redPacketNavColor() { return colorWithHexString(QStringLiteral("C62C27")); }
QColor redPacketMainColor() { return colorWithHexString(QStringLiteral("B22523")); }
QColor attendanceGreenColor() { return colorWithHexString(QStringLiteral("4CDA64")); }
QColor layerBorderColor() { return colorWithHexString(QStringLiteral("EEEEEE")); }
QColor textBlueColor() { return colorWithHexString(QStringLiteral("18B4ED")); }
QColor textBlackColor() { return colorWithHexString(QStringLiteral("#121813")); }
QColor textDarkGrayColor() { return colorWithHexString(QStringLiteral("#767977")); }
QColor textLightGrayColor() { return colorWithHexString(QStringLiteral("#cfd1cf")); }
// widgetcolors::textPlaceholderColor has its own copy of this text, to be changed along with it.
QColor textPlaceholderColor() { return colorWithHexString(QStringLiteral("#eaeaea")); }
QColor textRedColor() { return colorWithHexString(QStringLiteral("#da4a4a")); }
QColor textGreenColor() { return colorWithHexString(QStringLiteral("21D398")); }
QColor textLinkColor() { return colorWithHexString(QStringLiteral("#767977")); }
