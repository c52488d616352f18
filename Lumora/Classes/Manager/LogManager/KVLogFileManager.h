#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

// The log files of one directory. Each new file is named after the second of its creation on
// the platform clock ("%d.log", seconds since 1970), so the names tell the creation times the
// log upload relies on. Every file in the directory counts as a log file, whatever its name:
// it is listed, counted among the files kept, and deleted when it is the oldest one over the
// limit. Archiving a file has no meaning here, so there is nothing to be notified of.
class KVLogFileManager {
public:
    explicit KVLogFileManager(QString logsDirectory);

    // The directory (created owner-only on first use).
    QString logsDirectory() const;

    // How many files are kept: creating a file past this deletes the oldest ones (default 7).
    int maximumNumberOfLogFiles() const { return m_maximumNumberOfLogFiles.load(); }
    void setMaximumNumberOfLogFiles(int count) { m_maximumNumberOfLogFiles.store(count); }

    // The file name for a file created now, or at the given second.
    static QString newLogFileName();
    static QString newLogFileName(qint64 createdSeconds);
    // Whether a file name is one of ours, and the second it was made at.
    static bool parseLogFileName(const QString &fileName, qint64 *createdSeconds = nullptr);

    // Newest first. A file named by its second is ordered by that second; any other file by
    // the earlier of its birth and last change on disk; equal times by name.
    QStringList sortedLogFileNames() const;
    QStringList sortedLogFilePaths() const;
    QStringList unsortedLogFilePaths() const;

    // Creates a new, empty file (owner-only) and deletes the oldest files over the limit, never
    // the new one. Answers the new path, or empty when the file cannot be made.
    QString createNewLogFile();
    QString createNewLogFile(qint64 createdSeconds);
    // Deletes the oldest files while there are more than the limit, sparing `keep`.
    void deleteOldLogFiles(const QString &keep = {});

private:
    struct Entry;
    QList<Entry> sortedEntries() const;

    QString m_logsDirectory;
    std::atomic<int> m_maximumNumberOfLogFiles{7};
};
