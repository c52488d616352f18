#include "Loop.h"

#include <platform/Clock.h>
#include <platform/ClockMoves.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>
#include <limits>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace imclient::detail {

namespace {
constexpr qint64 kNever = std::numeric_limits<qint64>::max();
constexpr qint64 kAwake = std::numeric_limits<qint64>::min();
} // namespace

Loop::Loop(QString name, int idleTurnMs)
    : m_name(std::move(name)), m_idleTurnMs(idleTurnMs > 0 ? idleTurnMs : kIdleTurnMs), m_wakeBy(kNever),
      m_sleepUntil(kAwake), m_clockDue(kNever)
{
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_dueFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    m_thread = std::thread([this] { run(); });
    m_clockWatch = platform::observeClockMoves([this] { clockMoved(); });
}

Loop::~Loop()
{
    m_clockWatch.reset();
    stop();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_dueFd >= 0)
        ::close(m_dueFd);
}

void Loop::stop()
{
    m_stop = true;
    wake();
    if (m_thread.joinable()) {
        if (std::this_thread::get_id() == m_thread.get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

qint64 Loop::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

qint64 Loop::clockMs() { return platform::Clock::nowMs(); }

void Loop::clockMoved()
{
    if (!platform::Clock::isManual()) {
        wake(); // back on real time: the loop measures its sleep again
        return;
    }
    // A test moved its clock: what fell due runs before the move returns, so that the test
    // sees its outcome next. While the loop gathers its next due time anew it cannot tell: it
    // looks again.
    if ((m_clockGathering.load() || platform::Clock::nowMs() >= m_clockDue.load()) && !isLoopThread())
        invoke([this] { runClockDue(); });
}

void Loop::lowerClockDue(qint64 dueClockMs)
{
    qint64 current = m_clockDue.load();
    while (dueClockMs < current && !m_clockDue.compare_exchange_weak(current, dueClockMs)) {
    }
}

void Loop::wakeByClock(qint64 dueClockMs)
{
    lowerClockDue(dueClockMs);
    // The loop's own thread measures its next sleep by m_clockDue; a manual clock wakes it by
    // moving.
    if (!isLoopThread() && !platform::Clock::isManual())
        wakeBy(nowMs() + qMax<qint64>(0, dueClockMs - clockMs()));
}

quint64 Loop::addClockTimer(qint64 delayMs, std::function<void()> fire)
{
    const quint64 id = m_nextTimer++;
    const qint64 due = clockMs() + qMax<qint64>(0, delayMs);
    m_clockTimers.emplace(id, std::make_pair(due, std::move(fire)));
    m_clockDueTimes.emplace(due, id);
    lowerClockDue(due);
    return id;
}

void Loop::runClockDue()
{
    // Lowered again below, by the tick and by whoever asks meanwhile; a move of the clock
    // until then is looked at again (clockMoved).
    m_clockGathering = true;
    m_clockDue = kNever;
    const qint64 now = clockMs();
    while (!m_stop && !m_clockDueTimes.empty() && m_clockDueTimes.begin()->first <= now) {
        const quint64 id = m_clockDueTimes.begin()->second;
        m_clockDueTimes.erase(m_clockDueTimes.begin());
        auto it = m_clockTimers.find(id);
        if (it == m_clockTimers.end())
            continue;
        auto fire = std::move(it->second.second);
        m_clockTimers.erase(it);
        fire();
    }
    if (!m_clockDueTimes.empty())
        lowerClockDue(m_clockDueTimes.begin()->first);
    if (m_tick && !m_stop)
        m_tick();
    m_clockGathering = false;
}

void Loop::post(std::function<void()> work)
{
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return; // dropped (outside the lock)
        first = m_posted.empty();
        m_posted.push_back(std::move(work));
    }
    // Work already waiting has its wake-up under way: the loop reads the wake-up before it
    // takes the work, so it takes this too (one system call and one wake-up for a burst).
    if (first)
        wake();
}

void Loop::wake()
{
    const quint64 one = 1;
    [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
}

void Loop::wakeBy(qint64 dueMs)
{
    qint64 current = m_wakeBy.load();
    bool lowered = false;
    while (dueMs < current && !(lowered = m_wakeBy.compare_exchange_weak(current, dueMs))) {
    }
    // The loop publishes how long it sleeps before it reads m_wakeBy: either it sees this time,
    // or this sees that it sleeps too long and sets its alarm for the time (the kernel wakes it
    // then; waking it now to sleep again shorter would cost a wake-up more). A time no earlier
    // than one already asked for is seen to by whoever asked for that one.
    if (lowered && dueMs < m_sleepUntil.load()) {
        itimerspec at{};
        at.it_value.tv_sec = time_t(qMax<qint64>(dueMs, 1) / 1000);
        at.it_value.tv_nsec = long(qMax<qint64>(dueMs, 1) % 1000) * 1000000L;
        if (m_dueFd < 0 || ::timerfd_settime(m_dueFd, TFD_TIMER_ABSTIME, &at, nullptr) != 0)
            wake();
    }
}

bool Loop::isLoopThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

bool Loop::invoke(const std::function<void()> &work)
{
    if (isLoopThread()) {
        work();
        return true;
    }
    // The item alone owns the promise: an item dropped unrun breaks it, which ends the wait too.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    post([&work, done = std::move(done)] {
        work();
        done->set_value();
    });
    try {
        future.get();
        return true;
    } catch (const std::future_error &) {
        return false;
    }
}

quint64 Loop::addTimer(qint64 delayMs, std::function<void()> fire)
{
    const quint64 id = m_nextTimer++;
    const qint64 due = nowMs() + qMax<qint64>(0, delayMs);
    m_timers.emplace(id, std::make_pair(due, std::move(fire)));
    m_dueTimes.emplace(due, id);
    return id;
}

void Loop::cancelTimer(quint64 id)
{
    for (auto [timers, dueTimes] : {std::pair{&m_timers, &m_dueTimes}, std::pair{&m_clockTimers, &m_clockDueTimes}}) {
        auto it = timers->find(id);
        if (it == timers->end())
            continue;
        auto range = dueTimes->equal_range(it->second.first);
        for (auto d = range.first; d != range.second; ++d) {
            if (d->second == id) {
                dueTimes->erase(d);
                break;
            }
        }
        timers->erase(it);
        return;
    }
}

void Loop::run()
{
    QByteArray name = m_name.toUtf8().left(15);
    pthread_setname_np(pthread_self(), name.constData());
    std::deque<std::function<void()>> unrun; // at a stop: what the batch under way did not reach
    while (!m_stop) {
        int timeout = m_socket >= 0 ? 10 : m_idleTurnMs;
        if (!m_dueTimes.empty())
            timeout = int(std::clamp<qint64>(m_dueTimes.begin()->first - nowMs(), 0, timeout));
        if (!platform::Clock::isManual())
            timeout = int(std::clamp<qint64>(m_clockDue.load() - clockMs(), 0, timeout));
        pollfd fds[3] = {{m_wakeFd, POLLIN, 0}, {m_dueFd, POLLIN, 0}, {m_socket, POLLIN, 0}};
        const nfds_t count = m_socket >= 0 ? 3 : 2;
        const qint64 now = nowMs();
        m_sleepUntil = now + timeout;
        timeout = int(std::clamp<qint64>(m_wakeBy.load() - now, 0, timeout));
        ::poll(fds, count, timeout);
        m_sleepUntil = kAwake;
        for (int i : {0, 1}) {
            if (fds[i].revents & POLLIN) {
                quint64 value = 0;
                [[maybe_unused]] auto n = ::read(fds[i].fd, &value, sizeof value);
            }
        }
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(m_mutex);
            work.swap(m_posted);
        }
        auto next = work.begin();
        for (; next != work.end() && !m_stop; ++next)
            (*next)();
        if (m_stop) {
            work.erase(work.begin(), next);
            unrun = std::move(work);
            break;
        }
        const qint64 due = nowMs();
        while (!m_stop && !m_dueTimes.empty() && m_dueTimes.begin()->first <= due) {
            const quint64 id = m_dueTimes.begin()->second;
            m_dueTimes.erase(m_dueTimes.begin());
            auto it = m_timers.find(id);
            if (it == m_timers.end())
                continue;
            auto fire = std::move(it->second.second);
            m_timers.erase(it);
            fire();
        }
        // Last, so that what the work and the timers queued leaves at once.
        if (m_service && !m_stop)
            m_service();
        if (m_wakeBy.load() <= nowMs())
            m_wakeBy = kNever;
        if (!m_stop)
            runClockDue();
    }
    // Stopping: the rest of the batch, what is queued and what is posted from now on are
    // dropped, each on this thread and outside the lock, which releases invoke()'s waiters.
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        std::move(m_posted.begin(), m_posted.end(), std::back_inserter(unrun));
        m_posted.clear();
    }
    unrun.clear();
}

} // namespace imclient::detail
