#include "WorkerPool.h"

#include <algorithm>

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

void WorkerPool::run(quint64 key, std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        auto &queue = m_waiting[key];
        queue.push_back(std::move(task));
        // A key with more than this one task is queued or running already; its worker takes
        // the next task when it is done.
        if (queue.size() > 1)
            return;
        m_ready.push_back(key);
    }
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

void WorkerPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_ready.empty(); });
        if (m_stopping)
            return;
        const quint64 key = m_ready.front();
        m_ready.pop_front();
        // The task stays at the front while it runs, so the key counts as busy.
        std::function<void()> task = std::move(m_waiting[key].front());
        lock.unlock();
        task();
        task = nullptr; // what it holds goes before the next one starts
        lock.lock();
        auto it = m_waiting.find(key);
        if (it == m_waiting.end())
            continue;
        it->second.pop_front();
        if (it->second.empty())
            m_waiting.erase(it);
        else
            m_ready.push_back(key); // behind the others: one busy connection does not starve the rest
        if (!m_ready.empty())
            m_wake.notify_one();
    }
}

} // namespace lumora
