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
//
// A worker that takes a key runs its tasks one after another (a run) while more are waiting,
// without handing the key to another worker between them; after kRunLength tasks it puts the
// key behind the other keys waiting, if any, so that one busy connection does not starve the
// rest.
class WorkerPool {
public:
    static constexpr int kRunLength = 16;

    // 0 or less: std::thread::hardware_concurrency().
    explicit WorkerPool(int threads);
    ~WorkerPool(); // stop()
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int size() const { return int(m_threads.size()); }
    // Workers waiting for a key now (tests: a pool at rest has all of them waiting).
    int idleWorkers() const;
    // Starts the task as soon as a worker is free for its key. Only a key's first waiting task
    // wakes a worker: the tasks given behind it join that worker's run, so a burst of one key's
    // tasks costs one wake-up, and nothing given is ever held back for a later call.
    void run(quint64 key, std::function<void()> task);
    // Lets the running tasks finish, drops the waiting ones and joins the threads; later run()s
    // are dropped. Not from a task of this pool.
    void stop();

private:
    bool queueLocked(quint64 key, std::function<void()> task); // m_mutex held; true: the key became ready
    void work();
    void runKey(quint64 key);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_idle = 0; // workers in m_wake's wait
    std::unordered_map<quint64, std::deque<std::function<void()>>> m_waiting; // keys queued or running
    std::deque<quint64> m_ready; // keys with a task to run and none running
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace lumora
