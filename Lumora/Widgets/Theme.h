#pragma once

#include <QColor>

// The app's palette (UIColor(Theme)): every screen takes its colours from here. Each call
// reads its fixed hex text again; nothing is cached. Any thread.

QColor mainColor(); // "#66dc79"
QColor commonBackgroundColor(); // "F1F1F1"
QColor navBackgroundColor(); // "E5E5E5" at alpha 0.5 (the bars of the chat screens)
QColor chatBackgroundColor(); // "F1F1F1"
QColor chatCellBackgroundColor(); // "ECEDF1"
QColor tableViewSeparatorColor(); // "F0F0F0"
QColor badgeBackgroundColor(); // "EB4D3C"
QColor buttonNormalBackgroundColor(); // "#66dc79"
QColor buttonHighlightedBackgroundColor(); // "#43bf59"
QColor buttonGrayNormalBackgroundColor(); // "F5F5F5"
QColor buttonGrayHighlightedBackgroundColor(); // "F0F0F0"
QColor buttonDisableBackgroundColor(); // "DEDEDE"
QColor redPointColor(); // "#da4a4a"
QColor redPacketNavColor(); // "C62C27"
QColor redPacketMainColor(); // "B22523"
QColor attendanceGreenColor(); // "4CDA64"
QColor layerBorderColor(); // "EEEEEE"
QColor textBlueColor(); // "18B4ED"
QColor textBlackColor(); // "#121813"
QColor textDarkGrayColor(); // "#767977"
QColor textLightGrayColor(); // "#cfd1cf"
QColor textPlaceholderColor(); // "#eaeaea"
QColor textRedColor(); // "#da4a4a"
QColor textGreenColor(); // "21D398"
QColor textLinkColor(); // "#767977"
