#pragma once

#include <platform/PlatformExport.h>

#include <QString>

#include <optional>

namespace platform PLATFORM_EXPORT {

// Fontconfig's configuration, which the font database reads the first time it lists fonts. The
// platform loads it itself when a graphical application object is made, before any text: the
// machine's own configuration, as fontconfig loads it (the system's and the user's rules and font
// folders; FONTCONFIG_FILE and FONTCONFIG_PATH as fontconfig reads them), so that text is drawn
// as every other program on the machine draws it. The main bundle's fonts (its Fonts folder) are
// its application fonts from the start, read from the cache the build leaves in the bundle's
// FontCache folder: the app's own fonts are known without reading each file at launch
// (FontRegistry finds them there).
class FontConfiguration {
public:
    // Begins loading the configuration on a thread of its own, so that it is loaded while the
    // graphical application object is made; that object then waits for it (and install() answers
    // as it did), before anything can ask fontconfig for a font. What is drawn is the same.
    // Main thread, before the application object; does nothing once there is one.
    static void beginLoading();

    // Loads the configuration and makes it fontconfig's current one; true when it is (again: it
    // does nothing and answers as the first time). When it cannot be loaded, fontconfig loads
    // its own on first use, as without this. Main thread (any thread once a graphical
    // application object exists).
    static bool install();

    // The family of a font file the configuration holds as one of the main bundle's fonts; none
    // for any other file, and when the configuration is not installed. Any thread.
    static std::optional<QString> familyOfFontFile(const QString &path);
};

} // namespace platform
