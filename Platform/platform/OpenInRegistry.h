#pragma once

#include <platform/PlatformExport.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform PLATFORM_EXPORT {

// A program that takes files of some types, offered by the "open in" menu.
struct OpenInHandler {
    QString name;      // as the menu shows it
    // File suffixes ("pdf", compared without regard to case), MIME types ("application/pdf")
    // or MIME groups ("text/*"); "*" takes every file.
    QStringList types;
    // Hands the file over; false when it could not.
    std::function<bool(const QString &path)> open;
};

// The programs that open files, as the desktop has none to ask: the app's run script
// registers the desktop's default program (LUMORA_OPEN_IN_DESKTOP=1, read at the first use);
// tests register their own, or none. Main thread.
class OpenInRegistry {
public:
    static OpenInRegistry &shared();

    // Answers an id for remove().
    int add(OpenInHandler handler);
    void remove(int id);
    void clear();
    // The handlers that take the file, in the order they were added.
    QList<OpenInHandler> handlersForFile(const QString &path) const;

    // The desktop's default program for any file (QDesktopServices).
    static OpenInHandler desktopDefaultHandler();

private:
    OpenInRegistry();
    struct Entry {
        int id;
        OpenInHandler handler;
    };
    QList<Entry> m_entries;
    int m_nextId = 1;
};

} // namespace platform
