#include "DesktopApps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <mutex>

#include <sys/stat.h>
#include <time.h>

namespace platform {

namespace {

// A small file of "[Group]" headers and "key=value" lines: the format of desktop entries and
// mime-apps lists. Keys keep their locale suffix; later duplicates are ignored.
using Groups = QHash<QString, QHash<QString, QString>>;

Groups readKeyFile(const QString &path)
{
    Groups groups;
    QFile file(path);
    // Bounded: these files are a few kilobytes; anything far larger is not one of them.
    if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly))
        return groups;
    QString group;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || group.isEmpty())
            continue;
        const QString key = line.left(eq).trimmed();
        auto &values = groups[group];
        if (!values.contains(key))
            values.insert(key, line.mid(eq + 1).trimmed());
    }
    return groups;
}

// The escapes of a string value: \s \n \t \r \\.
QString unescapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value.at(++i);
        switch (n.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: out += QLatin1Char('\\'); out += n; break;
        }
    }
    return out;
}

QStringList listValue(const QString &value)
{
    QStringList items;
    for (const QString &item : value.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!item.trimmed().isEmpty())
            items << item.trimmed();
    return items;
}

QString envOr(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

QStringList envDirs(const char *name, const QString &fallback)
{
    QStringList dirs;
    for (const QString &dir : envOr(name, fallback).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            dirs << QDir::cleanPath(dir);
    return dirs;
}

QString homeDir() { return qEnvironmentVariable("HOME", QDir::homePath()); }

std::mutex g_mutex;
std::optional<DesktopFolders> g_folders; // set in the environment's place

DesktopFolders environmentFolders()
{
    DesktopFolders folders;
    folders.config = QStringList{envOr("XDG_CONFIG_HOME", homeDir() + QStringLiteral("/.config"))}
        + envDirs("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    folders.data = QStringList{envOr("XDG_DATA_HOME", homeDir() + QStringLiteral("/.local/share"))}
        + envDirs("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    for (const QString &d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders.desktops << d.toLower();
    return folders;
}

// The folders desktop entries live in, the user's first.
QStringList applicationDirs(const DesktopFolders &folders)
{
    QStringList dirs;
    for (const QString &dir : folders.data)
        dirs << dir + QStringLiteral("/applications");
    return dirs;
}

// The mime-apps lists in the order they count: the desktop's own beside each plain one.
QStringList mimeAppsLists(const DesktopFolders &folders)
{
    QStringList lists;
    for (const QString &dir : folders.config + applicationDirs(folders)) {
        for (const QString &desktop : folders.desktops)
            lists << dir + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
        lists << dir + QStringLiteral("/mimeapps.list");
    }
    return lists;
}

// What a file or folder looked like when it was read: a change to it (written, replaced,
// created, removed; for a folder, an entry added, removed or renamed) changes its stamp.
struct Stamp {
    bool exists = false;
    qint64 modifiedNs = 0;
    qint64 size = 0;
    quint64 inode = 0;

    bool operator==(const Stamp &) const = default;
};

Stamp stampOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, qint64(st.st_size), quint64(st.st_ino)};
}

// The files and folders one lookup read, with their stamps.
class Reads {
public:
    void note(const QString &path)
    {
        if (!m_stamps.contains(path))
            m_stamps.insert(path, stampOf(path));
    }
    bool unchanged() const
    {
        for (auto it = m_stamps.cbegin(); it != m_stamps.cend(); ++it)
            if (!(stampOf(it.key()) == it.value()))
                return false;
        return true;
    }
    // Whether every stamp is older than `sinceNs` (a file system's times are coarse: a change
    // made in the same tick as the read would leave the stamp as it was).
    bool settledBefore(qint64 sinceNs) const
    {
        for (const Stamp &stamp : m_stamps)
            if (stamp.exists && stamp.modifiedNs >= sinceNs)
                return false;
        return true;
    }

private:
    QHash<QString, Stamp> m_stamps;
};

// A scheme's handler as last found, with what it was found from.
struct Found {
    DesktopFolders folders;
    Reads reads;
    std::optional<DesktopEntry> entry;
};

QHash<QString, Found> g_found; // by handler type; under g_mutex

bool isValidScheme(const QString &scheme)
{
    static const QRegularExpression valid(QStringLiteral("^[a-z][a-z0-9+.-]{0,63}$"));
    return valid.match(scheme).hasMatch();
}

// A desktop-file id is a file name; it never climbs out of the folders.
bool isValidId(const QString &id)
{
    return id.endsWith(QLatin1String(".desktop")) && !id.contains(QLatin1Char('/')) && !id.startsWith(QLatin1Char('.'));
}

// The entry of an id in the first folder that has it; "a-b.desktop" may also be "a/b.desktop".
std::optional<DesktopEntry> findEntry(const QString &id, const DesktopFolders &folders, Reads &reads)
{
    if (!isValidId(id))
        return std::nullopt;
    for (const QString &dir : applicationDirs(folders)) {
        QString relative = id;
        for (;;) {
            const QString path = dir + QLatin1Char('/') + relative;
            // The folder holding the path tells when an entry comes or goes there.
            reads.note(QFileInfo(path).path());
            if (QFileInfo(path).isFile()) {
                reads.note(path);
                return DesktopApps::readEntry(path, id);
            }
            const qsizetype dash = relative.indexOf(QLatin1Char('-'));
            if (dash < 0)
                break;
            relative[dash] = QLatin1Char('/');
        }
    }
    return std::nullopt;
}

// The ids whose entries name the type in their MimeType line, folder by folder (the folder's
// mimeinfo.cache when it has one), the user's folder first.
QStringList entriesListingType(const QString &type, const DesktopFolders &desktop, Reads &reads)
{
    QStringList ids;
    for (const QString &dir : applicationDirs(desktop)) {
        const QString cache = dir + QStringLiteral("/mimeinfo.cache");
        reads.note(dir);
        reads.note(cache);
        if (QFileInfo(cache).isFile()) {
            for (const QString &id : listValue(readKeyFile(cache).value(QStringLiteral("MIME Cache")).value(type)))
                if (!ids.contains(id))
                    ids << id;
            continue;
        }
        // Every folder below too: an entry coming into one changes that folder only.
        QDirIterator folders(dir, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (folders.hasNext())
            reads.note(folders.next());
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            reads.note(path);
            const QString id = QDir(dir).relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (ids.contains(id))
                continue;
            const QStringList types = listValue(readKeyFile(path).value(QStringLiteral("Desktop Entry")).value(QStringLiteral("MimeType")));
            if (types.contains(type))
                ids << id;
        }
    }
    return ids;
}

bool programExists(const QString &program)
{
    if (QDir::isAbsolutePath(program))
        return QFileInfo(program).isExecutable();
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace

QStringList DesktopApps::splitExec(const QString &exec)
{
    QStringList args;
    QString current;
    bool inQuotes = false;
    bool hasArg = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                current += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            inQuotes = true;
            hasArg = true;
        } else if (c.isSpace()) {
            if (hasArg)
                args << current;
            current.clear();
            hasArg = false;
        } else {
            current += c;
            hasArg = true;
        }
    }
    if (hasArg)
        args << current;
    return args;
}

std::optional<DesktopEntry> DesktopApps::readEntry(const QString &path, const QString &id)
{
    const auto entry = readKeyFile(path).value(QStringLiteral("Desktop Entry"));
    if (entry.value(QStringLiteral("Type")) != QLatin1String("Application"))
        return std::nullopt;
    if (entry.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return std::nullopt;
    const QString tryExec = unescapeValue(entry.value(QStringLiteral("TryExec")));
    if (!tryExec.isEmpty() && !programExists(tryExec))
        return std::nullopt;
    const QStringList exec = splitExec(unescapeValue(entry.value(QStringLiteral("Exec"))));
    if (exec.isEmpty())
        return std::nullopt;
    return DesktopEntry{id, path, unescapeValue(entry.value(QStringLiteral("Name"))), unescapeValue(entry.value(QStringLiteral("Icon"))),
                        exec};
}

namespace {

// The handler as the lists and entries give it now, noting what was read.
std::optional<DesktopEntry> lookUpHandler(const QString &type, const DesktopFolders &folders, Reads &reads)
{
    // The first installed default of the lists, in their order; then the associations the
    // lists add and the entries that name the type, less those a list removed.
    QStringList removed;
    QStringList candidates;
    for (const QString &list : mimeAppsLists(folders)) {
        reads.note(list);
        if (!QFileInfo(list).isFile())
            continue;
        const Groups groups = readKeyFile(list);
        for (const QString &id : listValue(groups.value(QStringLiteral("Default Applications")).value(type)))
            if (auto entry = findEntry(id, folders, reads))
                return entry;
        for (const QString &id : listValue(groups.value(QStringLiteral("Added Associations")).value(type)))
            if (!removed.contains(id) && !candidates.contains(id))
                candidates << id;
        removed << listValue(groups.value(QStringLiteral("Removed Associations")).value(type));
    }
    for (const QString &id : entriesListingType(type, folders, reads))
        if (!removed.contains(id) && !candidates.contains(id))
            candidates << id;
    for (const QString &id : candidates)
        if (auto entry = findEntry(id, folders, reads))
            return entry;
    return std::nullopt;
}

qint64 fileSystemNowNs()
{
    // The files' stamps are the file system's wall-clock times, not the app's clock.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

DesktopFolders DesktopApps::folders()
{
    {
        std::lock_guard lock(g_mutex);
        if (g_folders)
            return *g_folders;
    }
    return environmentFolders();
}

void DesktopApps::setFolders(std::optional<DesktopFolders> folders)
{
    std::lock_guard lock(g_mutex);
    g_folders = std::move(folders);
}

std::optional<DesktopFolders> DesktopApps::foldersSet()
{
    std::lock_guard lock(g_mutex);
    return g_folders;
}

std::optional<DesktopEntry> DesktopApps::defaultHandlerForScheme(const QString &scheme)
{
    const QString lower = scheme.toLower();
    if (!isValidScheme(lower))
        return std::nullopt;
    const QString type = QStringLiteral("x-scheme-handler/") + lower;
    const DesktopFolders where = folders();
    {
        std::lock_guard lock(g_mutex);
        const auto found = g_found.constFind(type);
        if (found != g_found.cend() && found->folders == where && found->reads.unchanged())
            return found->entry;
    }
    // Stamps this recent could stay the same through a change made right after the reading (a
    // file system's times are coarse, some to the second): such a result is not kept.
    constexpr qint64 kSettleNs = 2'000'000'000;
    const qint64 startedNs = fileSystemNowNs();
    Found fresh{where, {}, {}};
    fresh.entry = lookUpHandler(type, where, fresh.reads);
    std::lock_guard lock(g_mutex);
    if (fresh.reads.settledBefore(startedNs - kSettleNs))
        g_found.insert(type, fresh);
    else
        g_found.remove(type);
    return fresh.entry;
}

QStringList DesktopApps::commandLine(const DesktopEntry &entry, const QUrl &url)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    const QString file = url.isLocalFile() ? url.toLocalFile() : address;
    QStringList args;
    bool tookAddress = false;
    for (const QString &arg : entry.exec) {
        // A field code alone is the argument; inside a longer argument it is expanded in place.
        if (arg == QLatin1String("%u") || arg == QLatin1String("%U") || arg == QLatin1String("%f") || arg == QLatin1String("%F")) {
            args << (arg.at(1).toLower() == QLatin1Char('u') ? address : file);
            tookAddress = true;
            continue;
        }
        if (arg == QLatin1String("%i")) {
            if (!entry.icon.isEmpty())
                args << QStringLiteral("--icon") << entry.icon;
            continue;
        }
        QString expanded;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            if (arg.at(i) != QLatin1Char('%') || i + 1 == arg.size()) {
                expanded += arg.at(i);
                continue;
            }
            switch (arg.at(++i).unicode()) {
            case '%': expanded += QLatin1Char('%'); break;
            case 'u': case 'U': expanded += address; tookAddress = true; break;
            case 'f': case 'F': expanded += file; tookAddress = true; break;
            case 'c': expanded += entry.name; break;
            case 'k': expanded += entry.path; break;
            default: break; // deprecated or unknown codes are dropped
            }
        }
        // An argument that was only a dropped code goes with it.
        if (!expanded.isEmpty())
            args << expanded;
    }
    if (!tookAddress)
        args << address;
    return args;
}

bool DesktopApps::launch(const DesktopEntry &entry, const QUrl &url)
{
    QStringList args = commandLine(entry, url);
    if (args.isEmpty())
        return false;
    const QString program = args.takeFirst();
    return QProcess::startDetached(program, args);
}

} // namespace platform
