#include "KVLoggerManager.h"

#include "KVLog.h"

#include <platform/Clock.h>
#include <platform/Diagnostics.h>
#include <platform/Paths.h>

#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <vector>

#include <pthread.h>

namespace {


spdlog::level::level_enum levelOf(KVLogFlag flag)
{
    switch (flag) {
    case KVLogFlag::Error:
        return spdlog::level::err;
    case KVLogFlag::Warning:
        return spdlog::level::warn;
    case KVLogFlag::Info:
        return spdlog::level::info;
    case KVLogFlag::Debug:
        return spdlog::level::debug;
    case KVLogFlag::Verbose:
        break;
    }
    return spdlog::level::trace;
}

KVLogFlag flagOf(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::err:
    case spdlog::level::critical:
        return KVLogFlag::Error;
    case spdlog::level::warn:
        return KVLogFlag::Warning;
    case spdlog::level::info:
        return KVLogFlag::Info;
    case spdlog::level::debug:
        return KVLogFlag::Debug;
    default:
        return KVLogFlag::Verbose;
    }
}

// Lets every sink use the one KVLogFormatter; each line ends with a line break.
class FormatterAdapter final : public spdlog::formatter {
public:
    explicit FormatterAdapter(std::shared_ptr<KVLogFormatter> formatter) : m_formatter(std::move(formatter)) {}

    void format(const spdlog::details::log_msg &msg, spdlog::memory_buf_t &dest) override
    {
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(msg.time.time_since_epoch()).count();
        const std::string line = m_formatter->formatLogMessage(flagOf(msg.level), ms,
                                                               std::string_view(msg.payload.data(), msg.payload.size()));
        dest.append(line.data(), line.data() + line.size());
        dest.push_back('\n');
    }

    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<FormatterAdapter>(m_formatter); }

private:
    std::shared_ptr<KVLogFormatter> m_formatter;
};

// The last sink: hands the file's buffered lines to the system when the queue has run empty,
// then counts the lines that have passed every other sink, so a caller can wait for its line
// to be written.
class BarrierSink final : public spdlog::sinks::sink {
public:
    // The pool is not owned: log() runs on the pool's own thread only, which the pool joins
    // before it goes. A reference taken there could be the last one once the manager is
    // released meanwhile, and the pool would then end on its own thread (joining itself).
    void setIdleFlush(std::shared_ptr<KVFileLogger> file, spdlog::details::thread_pool *pool)
    {
        m_file = std::move(file);
        m_pool = pool;
    }

    void log(const spdlog::details::log_msg &msg) override
    {
        if (m_file && (!m_pool || m_pool->queue_size() == 0))
            m_file->flush();
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            ++m_written;
            if (msg.level == spdlog::level::err)
                ++m_errorsWritten;
            wake = m_waiters > 0;
        }
        if (wake)
            m_cv.notify_all();
    }
    void flush() override {}
    void set_pattern(const std::string &) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

    void waitForErrors(quint64 count)
    {
        std::unique_lock lock(m_mutex);
        ++m_waiters;
        m_cv.wait(lock, [&] { return m_errorsWritten >= count; });
        --m_waiters;
    }
    void waitForLines(quint64 count)
    {
        std::unique_lock lock(m_mutex);
        ++m_waiters;
        m_cv.wait(lock, [&] { return m_written >= count; });
        --m_waiters;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    quint64 m_written = 0;
    quint64 m_errorsWritten = 0;
    int m_waiters = 0;
    std::shared_ptr<KVFileLogger> m_file;
    spdlog::details::thread_pool *m_pool = nullptr;
};

} // namespace

struct KVLoggerManager::Core {
    std::shared_ptr<KVLogFormatter> formatter;
    std::shared_ptr<KVFileLogger> fileLogger;
    std::shared_ptr<BarrierSink> barrier;
    std::shared_ptr<spdlog::details::thread_pool> pool;
    std::shared_ptr<spdlog::async_logger> logger;
    std::atomic<quint64> linesIssued{0};
    std::mutex errorMutex;
    quint64 errorsIssued = 0;
    int writesUnderWay = 0; // through writeToCurrent, under g_currentMutex

    ~Core()
    {
        // The pool's thread writes what is still queued before it stops.
        logger.reset();
        pool.reset();
    }

    void write(KVLogFlag flag, const QString &text, const char *file, int line, const char *function)
    {
        const QByteArray utf8 = text.toUtf8();
        const auto time = spdlog::log_clock::time_point(std::chrono::milliseconds(platform::Clock::nowMs()));
        const spdlog::source_loc where{file, line, function};
        const spdlog::string_view_t payload(utf8.constData(), size_t(utf8.size()));
        linesIssued.fetch_add(1, std::memory_order_relaxed);
        if (flag != KVLogFlag::Error) {
            logger->log(time, where, levelOf(flag), payload);
            return;
        }
        // Tickets in queue order, so each caller waits for its own line (and all before it).
        quint64 ticket = 0;
        {
            std::lock_guard lock(errorMutex);
            ticket = ++errorsIssued;
            logger->log(time, where, spdlog::level::err, payload);
        }
        barrier->waitForErrors(ticket);
    }
};

namespace {
// The managers KVLogWrite may go through, oldest first: the newest takes the lines, and when it
// goes the one before it takes them again. Each write through one is counted while it runs, so
// that a manager going away waits for the writes that reached it (its sinks may be a caller's
// stream that goes with it). A small lock rather than atomic<shared_ptr>, which not every
// standard library we build with provides.
std::mutex g_currentMutex;
std::condition_variable g_writesEnded;
std::vector<std::shared_ptr<KVLoggerManager::Core>> g_managers;

// The newest manager with this write counted in, or null when there is none.
std::shared_ptr<KVLoggerManager::Core> enterCurrent()
{
    std::lock_guard lock(g_currentMutex);
    if (g_managers.empty())
        return nullptr;
    ++g_managers.back()->writesUnderWay;
    return g_managers.back();
}

void leave(KVLoggerManager::Core &core)
{
    std::lock_guard lock(g_currentMutex);
    if (--core.writesUnderWay == 0)
        g_writesEnded.notify_all();
}
} // namespace

KVLoggerManager::KVLoggerManager(const QString &logsDirectory, spdlog::sink_ptr consoleSink)
    : m_core(std::make_shared<Core>())
{
    Core &core = *m_core;
    core.formatter = std::make_shared<KVLogFormatter>(true);

    // 1-2. Console at all levels, with the formatter.
    if (!consoleSink)
        consoleSink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    consoleSink->set_formatter(std::make_unique<FormatterAdapter>(core.formatter));
    consoleSink->set_level(spdlog::level::trace);

    // 3. Daily files, seven kept, no size limit, the same formatter; verbose lines stay out.
    auto fileManager = std::make_shared<KVLogFileManager>(logsDirectory);
    fileManager->setMaximumNumberOfLogFiles(7);
    core.fileLogger = std::make_shared<KVFileLogger>(fileManager);
    core.fileLogger->setRollingFrequency(86400);
    core.fileLogger->setMaximumFileSize(std::numeric_limits<quint64>::max());
    core.fileLogger->set_formatter(std::make_unique<FormatterAdapter>(core.formatter));
    core.fileLogger->set_level(spdlog::level::debug);
    core.fileLogger->setFlushesEachLine(false);

    core.barrier = std::make_shared<BarrierSink>();
    core.barrier->set_level(spdlog::level::trace);

    // One writing thread keeps the lines in call order.
    core.pool = std::make_shared<spdlog::details::thread_pool>(kQueueSlots, 1, [] {
        pthread_setname_np(pthread_self(), "KVLogger");
    });
    core.logger = std::make_shared<spdlog::async_logger>(
        "Lumora", spdlog::sinks_init_list{consoleSink, core.fileLogger, core.barrier}, core.pool,
        spdlog::async_overflow_policy::block);
    core.logger->set_level(spdlog::level::trace);
    core.barrier->setIdleFlush(core.fileLogger, core.pool.get());
    core.logger->flush_on(spdlog::level::off);

    std::lock_guard lock(g_currentMutex);
    g_managers.push_back(m_core);
}

KVLoggerManager::~KVLoggerManager()
{
    {
        // The manager before this one takes the lines from here on; a write that already reached
        // this one ends first.
        std::unique_lock lock(g_currentMutex);
        std::erase(g_managers, m_core);
        g_writesEnded.wait(lock, [this] { return m_core->writesUnderWay == 0; });
    }
    // What is queued is written while the sinks are still there; the writing thread ends here,
    // not with whoever holds the last reference.
    m_core->logger.reset();
    m_core->pool.reset();
}

std::shared_ptr<KVFileLogger> KVLoggerManager::fileLogger() const { return m_core->fileLogger; }
std::shared_ptr<KVLogFormatter> KVLoggerManager::formatter() const { return m_core->formatter; }

void KVLoggerManager::write(KVLogFlag flag, const QString &text, const char *file, int line, const char *function)
{
    m_core->write(flag, text, file, line, function);
}

void KVLoggerManager::flush()
{
    m_core->barrier->waitForLines(m_core->linesIssued.load());
}

QString KVLoggerManager::defaultLogsDirectory() { return platform::Paths::caches() + QStringLiteral("/Logs"); }

void KVLoggerManager::startServer()
{
    sharedManager();
    // What the platform handled on its own (a damaged keychain file set aside) reaches the log.
    platform::setProblemSink([](const QString &text) { KVLogError(text); });
}

std::shared_ptr<KVFileLogger> KVLoggerManager::getCurrentFileLogger() { return sharedManager().fileLogger(); }

QString KVLoggerManager::getCurrentLogFilePath() { return getCurrentFileLogger()->currentLogFilePath(); }

bool KVLoggerManager::writeToCurrent(KVLogFlag flag, const QString &text, const char *file, int line,
                                     const char *function)
{
    const std::shared_ptr<Core> core = enterCurrent();
    if (!core)
        return false;
    core->write(flag, text, file, line, function);
    leave(*core);
    return true;
}
