#pragma once

#include <QColor>

// The app's palette: every screen takes its colours from here. The colours the app shell draws
// with; the widget kit brings the whole palette.
QColor mainColor();                        // "#66dc79"
QColor buttonNormalBackgroundColor();      // "#66dc79"
QColor buttonHighlightedBackgroundColor(); // "#43bf59"
QColor textBlackColor();                   // "#121813"
QColor textDarkGrayColor();                // "#767977"
QColor textPlaceholderColor();             // "#eaeaea"
QColor textGreenColor();                   // "21D398"
