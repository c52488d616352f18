#include "WorkerPool.h"

#include <algorithm>
#include <utility>

namespace lumora {

WorkerPool::WorkerPool(int threads)
{
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    m_threads.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::queueLocked(quint64 key, std::function<void()> task)
{
    if (m_stopping)
        return false;
    auto &queue = m_waiting[key];
    queue.push_back(std::move(task));
    // A key with more than this one task is queued or running already; its worker takes
    // the next task when it is done.
    if (queue.size() > 1)
        return false;
    m_ready.push_back(key);
    return true;
}

void WorkerPool::run(quint64 key, std::function<void()> task)
{
    bool ready = false;
    {
        std::lock_guard lock(m_mutex);
        ready = queueLocked(key, std::move(task));
    }
    if (ready)
        m_wake.notify_one();
}

void WorkerPool::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping && m_threads.empty())
            return;
        m_stopping = true;
        m_ready.clear();
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        if (t.joinable())
            t.join();
    std::lock_guard lock(m_mutex);
    m_threads.clear();
    m_waiting.clear();
}

int WorkerPool::idleWorkers() const
{
    std::lock_guard lock(m_mutex);
    return m_idle;
}

void WorkerPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stopping || !m_ready.empty(); });
        --m_idle;
        if (m_stopping)
            return;
        const quint64 key = m_ready.front();
        m_ready.pop_front();
        // More keys wait than this worker takes: another one for them (a key this worker put
        // back behind them got no wake-up of its own).
        if (!m_ready.empty())
            m_wake.notify_one();
        lock.unlock();
        runKey(key);
        lock.lock();
    }
}

void WorkerPool::runKey(quint64 key)
{
    std::unique_lock lock(m_mutex);
    for (int ran = 1;; ++ran) {
        auto it = m_waiting.find(key);
        if (m_stopping || it == m_waiting.end())
            return;
        // The task stays at the front while it runs, so the key counts as busy.
        std::function<void()> task = std::move(it->second.front());
        lock.unlock();
        task();
        task = nullptr; // what it holds goes before the next one starts
        lock.lock();
        it = m_waiting.find(key);
        if (it == m_waiting.end())
            return;
        it->second.pop_front();
        if (it->second.empty()) {
            m_waiting.erase(it);
            return;
        }
        if (ran >= kRunLength && !m_ready.empty()) {
            m_ready.push_back(key); // behind the others
            return;
        }
    }
}

} // namespace lumora
