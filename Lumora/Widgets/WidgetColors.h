#pragma once

#include <QColor>

// The palette colours the text widgets draw with.
namespace widgetcolors {
// Placeholders of input fields ("#eaeaea").
QColor textPlaceholderColor();
} // namespace widgetcolors
