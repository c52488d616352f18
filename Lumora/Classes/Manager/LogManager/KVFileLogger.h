#pragma once

#include "KVLogFileManager.h"

#include <spdlog/sinks/base_sink.h>

#include <QString>

#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>

// The file sink: writes each line to the current file of its KVLogFileManager and starts a new
// file when the current one is rollingFrequency seconds old by the platform clock (checked
// against each line's time as it arrives) or has reached maximumFileSize.
//
// At start the newest file named by its second is continued when it is younger than the
// rolling period; otherwise a new one is made.
class KVFileLogger final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit KVFileLogger(std::shared_ptr<KVLogFileManager> logFileManager);
    ~KVFileLogger() override;

    std::shared_ptr<KVLogFileManager> logFileManager() const { return m_logFileManager; }

    double rollingFrequency() const;
    void setRollingFrequency(double seconds);
    quint64 maximumFileSize() const;
    void setMaximumFileSize(quint64 bytes);

    // Whether each line is handed to the system as it is written (the default). The app's
    // logger turns this off and calls flush() whenever its queue runs empty, so a burst is
    // written in large pieces; error lines are always handed over at once.
    void setFlushesEachLine(bool flushesEachLine);

    // The file being written (made when there is none yet); empty when it cannot be made.
    QString currentLogFilePath();

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override;
    void flush_() override;

private:
    // Under the sink's mutex.
    bool ensureFile(qint64 nowSeconds);
    void closeFile();
    bool openFile(const QString &path, qint64 createdSeconds);

    std::shared_ptr<KVLogFileManager> m_logFileManager;
    double m_rollingFrequency = 86400;
    quint64 m_maximumFileSize = std::numeric_limits<quint64>::max();
    std::FILE *m_file = nullptr;
    QString m_path;
    qint64 m_createdSeconds = 0;
    quint64 m_size = 0;
    bool m_started = false;
    bool m_flushesEachLine = true;
};
