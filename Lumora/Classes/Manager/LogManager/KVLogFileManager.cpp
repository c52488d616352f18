/*
 * Names, lists, creates and prunes the log files of one directory. The creation second is written
 * into the file name and read back by parseLogFileName(), so no separate index is kept.
 * sortedEntries() reads the directory afresh on each call and sets the newest-first order that
 * both sorted lists and the pruning use. Creating a file also prunes, in that order, so that the
 * new file is counted.
 */
#include "KVLogFileManager.h"

#include <platform/Clock.h>
#include <platform/Paths.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

// One file found in the directory; created is in seconds whether it came from the name or from the
// disk, so both kinds sort together.
struct KVLogFileManager::Entry {
    QString name;
    QString path;
    qint64 created;
};

KVLogFileManager::KVLogFileManager(QString logsDirectory) : m_logsDirectory(std::move(logsDirectory)) {}

QString KVLogFileManager::logsDirectory() const
{
    platform::Paths::ensureFolder(m_logsDirectory);
    return m_logsDirectory;
}

QString KVLogFileManager::newLogFileName() { return newLogFileName(platform::Clock::nowMs() / 1000); }

QString KVLogFileManager::newLogFileName(qint64 createdSeconds)
{
    // Narrowed to 32 bits, so the number has at most ten digits and perhaps a minus, which is what
    // parseLogFileName() accepts.
    return QString::asprintf("%d.log", qint32(createdSeconds));
}

// Writes createdSeconds only on success, so a caller's preset value survives a failure.
// "1700000000.log" gives 1700000000 and "-5.log" gives -5; ".log" and "12a.log" are refused.
bool KVLogFileManager::parseLogFileName(const QString &fileName, qint64 *createdSeconds)
{
    // "<seconds>.log": an optional minus and 1 to 10 ASCII digits. Read by hand: the logger's
    // thread checks names at launch, and a regular expression would load its engine for that.
    static constexpr QLatin1String kSuffix(".log");
    if (!fileName.endsWith(kSuffix))
        return false;
    const QStringView number = QStringView(fileName).chopped(kSuffix.size());
    const QStringView digits = number.startsWith(QLatin1Char('-')) ? number.mid(1) : number;
    if (digits.isEmpty() || digits.size() > 10)
        return false;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    const qint64 seconds = number.toLongLong(&ok);
    if (!ok)
        return false;
    if (createdSeconds)
        *createdSeconds = seconds;
    return true;
}

QList<KVLogFileManager::Entry> KVLogFileManager::sortedEntries() const
{
    QList<Entry> entries;
    const QDir dir(logsDirectory());
    const QFileInfoList infos = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &info : infos) {
        qint64 created = 0;
        if (!parseLogFileName(info.fileName(), &created)) {
            // The earlier of its birth and its last change: a copied-in file keeps its age.
            QDateTime time = info.lastModified();
            const QDateTime birth = info.birthTime();
            if (birth.isValid() && birth < time)
                time = birth;
            created = time.toSecsSinceEpoch();
        }
        entries.append(Entry{info.fileName(), info.absoluteFilePath(), created});
    }
    // Names are unique within a directory, so the tie-break by name leaves no two entries equal
    // and the order is the same on each run.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.created != b.created)
            return a.created > b.created;
        return a.name > b.name;
    });
    return entries;
}

QStringList KVLogFileManager::sortedLogFileNames() const
{
    QStringList names;
    for (const Entry &entry : sortedEntries())
        names.append(entry.name);
    return names;
}

QStringList KVLogFileManager::sortedLogFilePaths() const
{
    QStringList paths;
    for (const Entry &entry : sortedEntries())
        paths.append(entry.path);
    return paths;
}

// Reads no creation times from names or disk, for callers to whom age does not matter.
QStringList KVLogFileManager::unsortedLogFilePaths() const
{
    QStringList paths;
    const QDir dir(logsDirectory());
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        paths.append(info.absoluteFilePath());
    return paths;
}

QString KVLogFileManager::createNewLogFile() { return createNewLogFile(platform::Clock::nowMs() / 1000); }

QString KVLogFileManager::createNewLogFile(qint64 createdSeconds)
{
    const QString path = logsDirectory() + QLatin1Char('/') + newLogFileName(createdSeconds);
    // Made owner-only from the start; an existing file of that name is continued.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    ::close(fd);
    // The new file must be named as the one to keep: after the clock was set back it can sort as
    // the oldest and would be deleted first.
    deleteOldLogFiles(path);
    return path;
}

void KVLogFileManager::deleteOldLogFiles(const QString &keep)
{
    // Zero or a negative limit turns pruning off.
    const int maximum = maximumNumberOfLogFiles();
    if (maximum <= 0)
        return;
    QList<Entry> entries = sortedEntries();
    qsizetype count = entries.size();
    // Oldest at the end.
    for (qsizetype i = entries.size() - 1; i >= 0 && count > maximum; --i) {
        // Compared as text with absoluteFilePath(), so the path passed in must be absolute and
        // spelled the same way.
        if (entries[i].path == keep)
            continue;
        QFile::remove(entries[i].path);
        // Counted even when the removal fails, so a newer file is not deleted in its place.
        --count;
    }
}
