#pragma once

#include <QString>

#include <optional>

namespace platform {

// Fontconfig's configuration, which the font database reads the first time it lists fonts. The
// platform sets it up itself when a graphical application object is made, before any text: its
// own configuration (fonts.conf of Platform/fontconfig, read from memory), the machine's rules
// in one file less those that cannot change a result with the fonts installed; fontconfig's own
// load parses some hundred XML files, a few milliseconds of every launch. What is drawn stays
// the same: the same font folders and caches, the same user and local configuration files.
// With FONTCONFIG_FILE or FONTCONFIG_PATH set, the machine's configuration is read as
// fontconfig would (without its survey of conf.avail, which only listing tools read).
// The main bundle's fonts (its Fonts folder) are its application fonts from the start, read from
// the cache the build leaves in the bundle's FontCache folder: the app's own fonts are known
// without reading each file at launch (FontRegistry finds them there).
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
