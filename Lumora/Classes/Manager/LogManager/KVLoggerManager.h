#pragma once

#include "KVFileLogger.h"
#include "KVLog.h"
#include "KVLogFormatter.h"

#include <spdlog/common.h>

#include <QString>

#include <cstddef>
#include <memory>

// The app's logger: an asynchronous spdlog logger with two sinks sharing one KVLogFormatter
// (icons on) - the console at every level, and a KVFileLogger writing daily files ("%d.log",
// rolled every 86400 s by the platform clock, 7 kept, no size limit) at error, warning, info and
// debug; verbose lines reach the console only. Lines are written by one thread in call order;
// an error line is written to both sinks before its call returns.
//
// The log directory of the app is Library/Caches/Logs under the app home.
class KVLoggerManager {
public:
    // Sets up the shared manager's loggers (once); KVLogWrite then goes through it, and so do
    // the platform's problem reports (platform::reportProblem).
    static void startServer();
    static KVLoggerManager &sharedManager();
    // The shared manager's file logger: its logFileManager() gives the sorted file names and
    // the directory the log upload reads.
    static std::shared_ptr<KVFileLogger> getCurrentFileLogger();
    static QString getCurrentLogFilePath();
    static QString defaultLogsDirectory();

    // A logger over the given directory, which KVLogWrite goes through while it lives (tests
    // make their own). The console sink defaults to standard error.
    explicit KVLoggerManager(const QString &logsDirectory, spdlog::sink_ptr consoleSink = {});
    ~KVLoggerManager();
    KVLoggerManager(const KVLoggerManager &) = delete;
    KVLoggerManager &operator=(const KVLoggerManager &) = delete;

    std::shared_ptr<KVFileLogger> fileLogger() const;
    std::shared_ptr<KVLogFormatter> formatter() const;

    // Queues one line (error lines: writes it, and everything queued before it, first).
    void write(KVLogFlag flag, const QString &text, const char *file, int line, const char *function);
    // Waits until every line queued so far has reached the sinks.
    void flush();

    // Writes through the manager KVLogWrite currently uses; false when there is none.
    static bool writeToCurrent(KVLogFlag flag, const QString &text, const char *file, int line, const char *function);

    // Lines waiting for the writing thread. Every slot is made (and its memory touched) when the
    // logger starts, about 400 bytes each, for the life of the process, so the queue is kept to
    // a burst of a busy moment (a launch logs a dozen lines); a caller that finds it full waits
    // for a free slot (nothing is dropped).
    static constexpr size_t kQueueSlots = 256;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};
