#pragma once

#include <platform/PlatformExport.h>

#include <QColor>
#include <QFont>

namespace platform PLATFORM_EXPORT {

// The phone's system font at a size in points (one point is one logical pixel here).
QFont systemFont(double size, QFont::Weight weight = QFont::Normal);
QFont boldSystemFont(double size);

// The phone's named system colours.
namespace SystemColor {
QColor tint();           // the default tint (blue)
QColor label();          // primary text
QColor secondaryLabel(); // secondary text (grey)
QColor separator();      // hairlines between rows
QColor groupedBackground();
QColor red();
QColor barBackground();  // bars that have no colour of their own
QColor barHairline();    // the line under a bar without a shadow setting
} // namespace SystemColor

} // namespace platform
