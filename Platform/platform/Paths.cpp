/*
 * Works out where the app's folders lie, creates them on demand and moves damaged files aside. The
 * sandbox folders all hang off home(), which settles the root on first use and remembers it until
 * setHome() replaces it. Two overrides, the home and the pictures folder, are shared between
 * threads under one mutex.
 */
#include "Paths.h"

#include "Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace platform {

namespace {
std::mutex g_pathsMutex;
// Empty means not settled yet: the next home() fills it from defaultHome().
QString g_home;
// Without a value, Qt is asked at each call.
std::optional<QString> g_desktopPictures;

QString defaultHome()
{
    const QByteArray env = qgetenv("LUMORA_HOME");
    if (!env.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(env));
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Lumora");
}

QString homeSubfolder(const QString &relative)
{
    // Asks home() each time, so a changed home takes effect at the next call; paths handed out
    // earlier still point into the old one.
    const QString path = Paths::home() + QLatin1Char('/') + relative;
    Paths::ensureFolder(path);
    return path;
}
} // namespace

QString Paths::home()
{
    QString home;
    {
        std::lock_guard lock(g_pathsMutex);
        if (g_home.isEmpty())
            g_home = defaultHome();
        // Copied under the lock so that the folder can be made after it is released, keeping disk
        // work out of the locked part.
        home = g_home;
    }
    ensureFolder(home);
    return home;
}

void Paths::setHome(const QString &path)
{
    std::lock_guard lock(g_pathsMutex);
    g_home = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QString Paths::documents() { return homeSubfolder(QStringLiteral("Documents")); }
QString Paths::library() { return homeSubfolder(QStringLiteral("Library")); }
QString Paths::caches() { return homeSubfolder(QStringLiteral("Library/Caches")); }
QString Paths::applicationSupport() { return homeSubfolder(QStringLiteral("Library/Application Support")); }
QString Paths::preferences() { return homeSubfolder(QStringLiteral("Library/Preferences")); }
QString Paths::privateFolder() { return homeSubfolder(QStringLiteral("Library/Private")); }
QString Paths::tmp() { return homeSubfolder(QStringLiteral("tmp")); }

QString Paths::desktopPictures()
{
    {
        std::lock_guard lock(g_pathsMutex);
        if (g_desktopPictures)
            return *g_desktopPictures;
    }
    // Qt reads the desktop's user-dirs.dirs as xdg-user-dir does.
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

void Paths::setDesktopPictures(std::optional<QString> folder)
{
    std::lock_guard lock(g_pathsMutex);
    g_desktopPictures = std::move(folder);
}

bool Paths::ensureFolder(const QString &path)
{
    // Cleaning drops a trailing slash. With "/a/b/" the parent below would come out as "/a/b"
    // again, not "/a".
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty())
        return false;
    QFileInfo info(clean);
    if (info.isDir())
        return true;
    if (info.exists())
        return false; // a file stands there
    const QString parent = info.path();
    // mkdir makes one level only, so missing parents come first. For "/h/Library/Caches" with just
    // "/h" present, the call recurses once to make "/h/Library". The comparison with clean ends
    // the climb at the root, which is its own parent.
    if (parent != clean && !QFileInfo(parent).isDir() && !ensureFolder(parent))
        return false;
    // Each folder made here is the owner's alone, intermediate ones included.
    if (!QDir().mkdir(clean))
        return QFileInfo(clean).isDir(); // made meanwhile by another thread
    QFile::setPermissions(clean, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

bool Paths::restrictFile(const QString &path)
{
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

QString Paths::moveAside(const QString &path, const QStringList &companionSuffixes)
{
    if (!QFileInfo::exists(path))
        return {};
    const QString stem = path + QStringLiteral(".damaged-")
        + Clock::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // A name is free only if its companion names are free too. With the suffix "-wal", a leftover
    // "<stem>-wal" alone is enough to push the whole set on to "<stem>-2".
    auto taken = [&](const QString &candidate) {
        if (QFileInfo::exists(candidate))
            return true;
        for (const QString &suffix : companionSuffixes) {
            if (QFileInfo::exists(candidate + suffix))
                return true;
        }
        return false;
    };
    QString target = stem;
    for (int n = 2; taken(target); ++n)
        target = stem + QLatin1Char('-') + QString::number(n);
    // All or nothing: a journal left beside a new file in the old one's place could be taken
    // for that file's own.
    QList<QPair<QString, QString>> moved;
    auto move = [&](const QString &from, const QString &to) {
        if (!QFile::rename(from, to))
            return false;
        moved.append({from, to});
        return true;
    };
    bool ok = true;
    // Companions go first and the main file last, so a failure at any point leaves the main file
    // where it was and only the companions in the list need moving back.
    for (const QString &suffix : companionSuffixes) {
        if (QFileInfo::exists(path + suffix) && !move(path + suffix, target + suffix)) {
            ok = false;
            break;
        }
    }
    if (ok && move(path, target))
        return target;
    for (const auto &[from, to] : moved)
        QFile::rename(to, from);
    return {};
}

} // namespace platform
