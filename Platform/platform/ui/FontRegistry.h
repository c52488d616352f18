#pragma once

#include <platform/PlatformExport.h>

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace platform PLATFORM_EXPORT {

// Fonts by PostScript name, as the phone looks them up: the app's own font files are
// registered (usually once, at start, from the bundle's Fonts folder), and a lookup by name
// finds only what was registered. A file of the main bundle's Fonts folder is in the font
// database already (FontConfiguration); any other is added to it. Any thread.
class FontRegistry {
public:
    // Registers the font file; answers its PostScript name, or none when the file cannot be read
    // as a font. A name registered before is kept and the file added again is ignored. The file
    // is read from where it lies whenever glyphs are needed, so it must stay there.
    static std::optional<QString> registerFontFile(const QString &path);
    // Registers every .ttf and .otf file of the folder; answers the names registered.
    static QStringList registerFontsInFolder(const QString &folder);
    // Reads the .ttf and .otf files of the folder as registering them reads them, here, for those
    // whose family `familyOf` knows (fonts the font configuration holds): registering such a file
    // later, by the same path, takes what was read (once) rather than reading the file again. The
    // font configuration's loading thread does so for the main bundle's fonts.
    static void readAhead(const QString &folder, const std::function<std::optional<QString>(const QString &path)> &familyOf);

    // The font of that PostScript name at a size in points; none when no such font is
    // registered.
    static std::optional<QFont> fontWithName(const QString &postScriptName, double size);
    static QStringList registeredNames();

    // Forgets every registered font and removes those it added from the font database (tests).
    static void unregisterAll();

    // The PostScript name (name record 6) of a font file's data; none when it has none.
    static std::optional<QString> postScriptName(const QByteArray &fontData);
};

} // namespace platform
