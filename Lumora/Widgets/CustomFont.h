#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

// The app's brand fonts (UIFont(CustomFont)), by PostScript name. The font files are the
// app's own (the bundle's Fonts folder) and are registered at start; a lookup answers none
// when its font is not registered, and the caller then keeps the default font. Any thread.
inline constexpr char kCustomFontRegular[] = "Corvan-Regular";
inline constexpr char kCustomFontBold[] = "Corvan-Blod-Bold";
inline constexpr char kCustomFontLight[] = "Corvan-Light";

std::optional<QFont> vrRegularOfSize(double size);
std::optional<QFont> vrBoldOfSize(double size);
std::optional<QFont> vrLightOfSize(double size);

// Registers the font files of the main bundle's Fonts folder; answers the names registered.
// Called once at start (after the application object exists); again, it adds nothing.
QStringList registerCustomFonts();
