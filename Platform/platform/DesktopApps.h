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

// The applications that open addresses of a URL scheme on this desktop, found as the desktop
// itself finds them: the mime-apps lists ("x-scheme-handler/<scheme>": default applications,
// added and removed associations) and the desktop entries' MimeType lines, in the XDG folders
// of the environment at the time of the call (XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_DATA_HOME,
// XDG_DATA_DIRS, XDG_CURRENT_DESKTOP). A lookup reads a few small files and starts nothing; an
// application is started detached, so neither waits for another process. Any thread.
class DesktopApps {
public:
    // The application the desktop opens the scheme's addresses with; none when nothing is
    // registered (or the scheme is not a valid one).
    static std::optional<DesktopEntry> defaultHandlerForScheme(const QString &scheme);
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
