#pragma once

#include <platform/PlatformExport.h>

#include <QString>
#include <QStringList>

#include <optional>

namespace platform PLATFORM_EXPORT {

// The app's home folder and the sandbox folders inside it. The home is LUMORA_HOME when set,
// else the platform's data folder; tests give each test a home of its own.
class Paths {
public:
    static QString home();
    static void setHome(const QString &path); // empty: back to the default
    static QString documents();               // home/Documents
    static QString library();                 // home/Library
    static QString caches();                  // home/Library/Caches
    static QString applicationSupport();      // home/Library/Application Support
    static QString preferences();             // home/Library/Preferences
    static QString privateFolder();           // home/Library/Private: secrets and partial downloads
    static QString tmp();                     // home/tmp
    // The desktop user's own folder for pictures, where files saved "to the phone" go: the XDG
    // user folder PICTURES (user-dirs.dirs, read at each call; ~/Pictures without one), unless a
    // folder was set in its place (a test's own, so that no test writes into the user's). Not made.
    static QString desktopPictures();
    static void setDesktopPictures(std::optional<QString> folder);
    // Creates the folder and its parents, owner-only (0700); answers whether it exists after.
    static bool ensureFolder(const QString &path);
    // Restricts a file to its owner (0600).
    static bool restrictFile(const QString &path);
    // Moves a damaged file out of the way without deleting it (what it holds may be
    // recoverable): to "<path>.damaged-<yyyyMMdd-HHmmss>" by the platform clock, with "-2",
    // "-3"... when that name is taken, together with its companions "<path><suffix>" (a
    // database's journals), which become "<new path><suffix>". All or nothing: answers the new
    // path, or empty when anything could not be moved (then everything stays where it was).
    static QString moveAside(const QString &path, const QStringList &companionSuffixes = {});
};

} // namespace platform
