#pragma once

#include <platform/PlatformExport.h>

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace platform PLATFORM_EXPORT {

// An application of the desktop as its menus know it (a freedesktop.org desktop entry).
struct DesktopEntry {
    QString id;    // the desktop-file id, "org.example.Maps.desktop"
    QString path;  // the file it was read from
    QString name;
    QString icon;
    QStringList exec; // the command line, split, field codes still in it
};

// The folders a desktop keeps its applications and mime-apps lists in.
struct DesktopFolders {
    QStringList config;   // where mime-apps lists live, the user's first
    QStringList data;     // the data folders, the user's first (entries in their "applications")
    QStringList desktops; // the current desktop's names, lower case ("gnome"), for "<name>-mimeapps.list"

    bool operator==(const DesktopFolders &) const = default;
};

// The applications that open addresses of a URL scheme on this desktop, found as the desktop
// itself finds them: the mime-apps lists ("x-scheme-handler/<scheme>": default applications,
// added and removed associations) and the desktop entries' MimeType lines, in the XDG folders
// of the environment at the time of the call (XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_DATA_HOME,
// XDG_DATA_DIRS, XDG_CURRENT_DESKTOP) or the folders set in their place. A scheme's handler is
// kept with the modification stamps of the lists, folders and entries it was found from, and
// found again only when one of them changed (each lookup looks at their stamps, not at what
// they hold). A lookup starts nothing; an application is started detached, so neither waits
// for another process. Any thread.
class DesktopApps {
public:
    // The application the desktop opens the scheme's addresses with; none when nothing is
    // registered (or the scheme is not a valid one).
    static std::optional<DesktopEntry> defaultHandlerForScheme(const QString &scheme);
    // The folders lookups read: the environment's, unless folders were set in their place (a
    // desktop of a test's own, so that nothing a test opens starts a program of the machine).
    static DesktopFolders folders();
    static void setFolders(std::optional<DesktopFolders> folders);
    // The folders set in the environment's place, if any.
    static std::optional<DesktopFolders> foldersSet();
    // Starts the application with the address as its argument (the entry's %u, %U, %f or %F;
    // appended when it has none). False when it could not be started.
    static bool launch(const DesktopEntry &entry, const QUrl &url);
    // The argument list launch runs: the program first.
    static QStringList commandLine(const DesktopEntry &entry, const QUrl &url);
    // Reads a desktop entry; none when the file is not an application that can be shown
    // (Hidden, missing TryExec program, no Exec).
    static std::optional<DesktopEntry> readEntry(const QString &path, const QString &id);
    // An Exec value split into its arguments (quoting and escapes as the entry format has them).
    static QStringList splitExec(const QString &exec);
};

} // namespace platform
