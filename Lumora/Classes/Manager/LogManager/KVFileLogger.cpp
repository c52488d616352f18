/*
 * Writes formatted log lines to one open file and moves on to another when that file is too old or
 * too large. Each line passes through sink_it_() to ensureFile(), which continues, keeps or
 * replaces the file before the write. The open file, its path, creation second and size change
 * together in openFile() and closeFile(). Apart from the destructor, all of this runs under the
 * base sink's mutex.
 */
#include "KVFileLogger.h"

#include <platform/Clock.h>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

KVFileLogger::KVFileLogger(std::shared_ptr<KVLogFileManager> logFileManager)
    : m_logFileManager(std::move(logFileManager))
{
}

KVFileLogger::~KVFileLogger() { closeFile(); }

double KVFileLogger::rollingFrequency() const
{
    // The base sink's mutex is not mutable, so a const getter has to cast to lock it.
    std::lock_guard lock(const_cast<std::mutex &>(mutex_));
    return m_rollingFrequency;
}

void KVFileLogger::setRollingFrequency(double seconds)
{
    std::lock_guard lock(mutex_);
    m_rollingFrequency = seconds;
}

quint64 KVFileLogger::maximumFileSize() const
{
    std::lock_guard lock(const_cast<std::mutex &>(mutex_));
    return m_maximumFileSize;
}

void KVFileLogger::setMaximumFileSize(quint64 bytes)
{
    std::lock_guard lock(mutex_);
    m_maximumFileSize = bytes;
}

void KVFileLogger::setFlushesEachLine(bool flushesEachLine)
{
    std::lock_guard lock(mutex_);
    m_flushesEachLine = flushesEachLine;
}

QString KVFileLogger::currentLogFilePath()
{
    std::lock_guard lock(mutex_);
    // Asking for the path can itself start a new file. On failure m_path has been cleared, so the
    // answer is empty.
    ensureFile(platform::Clock::nowMs() / 1000);
    return m_path;
}

void KVFileLogger::closeFile()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_path.clear();
    m_size = 0;
}

bool KVFileLogger::openFile(const QString &path, qint64 createdSeconds)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // From here the stream owns the descriptor and fclose() closes both; only when fdopen() fails
    // must it be closed by hand.
    std::FILE *file = ::fdopen(fd, "a");
    if (!file) {
        ::close(fd);
        return false;
    }
    m_file = file;
    m_path = path;
    m_createdSeconds = createdSeconds;
    // Read from disk so that a continued file counts the bytes it already holds.
    m_size = quint64(QFileInfo(path).size());
    return true;
}

bool KVFileLogger::ensureFile(qint64 nowSeconds)
{
    if (!m_started) {
        // Continue the newest file of ours when it is still within its period.
        m_started = true;
        // Names come newest first. Files with other names are skipped, and the first of ours ends
        // the search whether it is continued or not.
        for (const QString &name : m_logFileManager->sortedLogFileNames()) {
            qint64 created = 0;
            if (!KVLogFileManager::parseLogFileName(name, &created))
                continue;
            // A file dated in the future is not continued. With a period of 86400, one made at
            // 1000 is continued at 87399 but not at 87400.
            if (created <= nowSeconds && double(nowSeconds - created) < m_rollingFrequency)
                openFile(m_logFileManager->logsDirectory() + QLatin1Char('/') + name, created);
            break;
        }
    }
    if (m_file) {
        const bool expired = double(nowSeconds - m_createdSeconds) >= m_rollingFrequency;
        // Checked before the line is written, so a file can pass the maximum by part of its last
        // line.
        const bool full = m_size >= m_maximumFileSize;
        if (!expired && !full)
            return true;
        closeFile();
    }
    const QString path = m_logFileManager->createNewLogFile(nowSeconds);
    if (path.isEmpty())
        return false;
    qint64 created = nowSeconds;
    // The name decides the creation second, as it will after a restart; if it cannot be parsed,
    // nowSeconds stays.
    KVLogFileManager::parseLogFileName(QFileInfo(path).fileName(), &created);
    return openFile(path, created);
}

void KVFileLogger::sink_it_(const spdlog::details::log_msg &msg)
{
    // The line's own time (taken from the platform clock at the call) decides its file.
    const qint64 nowSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(msg.time.time_since_epoch()).count();
    if (!ensureFile(nowSeconds))
        return; // no file can be made: the console still has the line
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    if (std::fwrite(line.data(), 1, line.size(), m_file) == line.size())
        m_size += line.size();
    // spdlog levels rise with severity, so critical lines are flushed here too.
    if (m_flushesEachLine || msg.level >= spdlog::level::err)
        std::fflush(m_file);
}

void KVFileLogger::flush_()
{
    if (m_file)
        std::fflush(m_file);
}
