#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace lumora {

// A fixed set of threads running tasks. Tasks given under one key (a connection) run one at a
// time in the order given; tasks of different keys run at once. Safe from any thread.
//
//   WorkerPool pool(0);                       // as many threads as the machine runs at once
//   pool.run(conn, [=] { answer(request); });
class WorkerPool {
public:
    // 0 or less: std::thread::hardware_concurrency().
    explicit WorkerPool(int threads);
    ~WorkerPool(); // stop()
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int size() const { return int(m_threads.size()); }
    void run(quint64 key, std::function<void()> task);
    // Lets the running tasks finish, drops the waiting ones and joins the threads; later run()s
    // are dropped. Not from a task of this pool.
    void stop();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::unordered_map<quint64, std::deque<std::function<void()>>> m_waiting; // keys queued or running
    std::deque<quint64> m_ready; // keys with a task to run and none running
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace lumora
