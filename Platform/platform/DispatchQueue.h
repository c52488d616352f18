#pragma once

#include <platform/PlatformExport.h>

#include "Cancelable.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform PLATFORM_EXPORT {

using Task = std::function<void()>;

// A place where work runs: the main thread, a serial queue or a concurrent queue.
class DispatchQueue {
public:
    virtual ~DispatchQueue() = default;
    virtual void async(Task task) = 0;
    // Whether the calling code is running on this queue.
    virtual bool isCurrent() const = 0;
    QString label() const { return m_label; }

    // Runs the task once the platform clock has advanced by the delay. A delay of 0 or less
    // is a plain async. The returned handle cancels it.
    Cancelable after(double seconds, Task task);
    // Runs the task every interval seconds until cancelled; the first run is one interval away.
    Cancelable every(double seconds, Task task);

    // The queue the caller runs on, or null on a thread that is not a queue.
    static DispatchQueue *current();

protected:
    explicit DispatchQueue(QString label) : m_label(std::move(label)) {}
    static void setCurrent(DispatchQueue *queue);

private:
    QString m_label;
};

// The main thread's event loop.
DispatchQueue &mainQueue();
bool isMainThread();
// Runs the task now when on the main thread, else posts it to the main queue.
void runOnMain(Task task);
// Runs the task on the main thread and returns once it has run: inline when called on the
// main thread, else queued to the main queue while the caller blocks. The caller must not hold
// anything the main thread may wait for.
void runOnMainAndWait(const Task &task);

// At the end of main: lets what serial and concurrent queues have queued run to its end (and
// what that queues in turn), then refuses their new work, so that no queue's thread runs a task
// while exit() destroys the statics it uses (a cache finishing a file, a log line reading the
// time zone). Refused work is dropped (its captures destroyed at once), and a sync() call runs
// on its caller. Gives up after `limit`, with a warning, and answers false; true once the queues
// are idle. Not the main queue's work. Main thread (the test main calls it again after a test did).
bool finishBackgroundWork(std::chrono::milliseconds limit);

// One thread, tasks in order of submission. The thread starts with the first task, so a queue
// made at launch and used later (or never) costs no thread until then.
class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(const QString &label);
    ~SerialQueue() override; // runs what is already queued, then stops

    void async(Task task) override;
    // Runs the task on the queue and waits for it; runs inline when already on the queue.
    void sync(const Task &task);
    bool isCurrent() const override;

private:
    // What the queue's thread works on. Shared with the thread, which may outlive the queue when
    // one of its own tasks destroys it.
    struct Loop {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<Task> tasks;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<Loop> &loop, SerialQueue *queue, const QString &label);
    void push(Task task); // counted in already

    std::shared_ptr<Loop> m_loop = std::make_shared<Loop>();
    std::thread m_thread; // under m_loop->mutex until the destructor
};

// A pool of threads (made as work comes, at most maxThreads); tasks start in order of
// submission and may run side by side.
class ConcurrentQueue final : public DispatchQueue {
public:
    explicit ConcurrentQueue(const QString &label, int maxThreads = 0);
    ~ConcurrentQueue() override; // waits for running and queued tasks

    void async(Task task) override;
    // Runs the task at once on the calling thread, as one of the queue's tasks (isCurrent() holds
    // while it runs, waitForDone() waits for it), when no task is queued and the thread limit
    // leaves room; otherwise queues it as async() does. For short work whose hand-over to one
    // of the queue's threads costs more than the work: a sleeping thread's wake-up, tens of
    // microseconds when its processor is idle.
    void runHereOrAsync(Task task);
    bool isCurrent() const override;
    // Waits until no task is queued or running.
    void waitForDone();

private:
    struct Worker; // one thread's wake-up
    void work(Worker *self);
    Worker *queueLocked(Task task); // m_mutex held; the idle thread to wake, if any

    std::mutex m_mutex;
    std::condition_variable m_done; // the queue ran dry
    std::deque<Task> m_tasks;
    std::vector<std::thread> m_threads;
    std::vector<std::unique_ptr<Worker>> m_workers; // one per thread, kept until the threads end
    // Threads waiting for a task, the one that went idle last at the end. A task wakes that one
    // alone, through the thread's own condition variable (a shared one would wake any of them),
    // so a queue used one task at a time keeps one warm thread, its caches and its processor
    // already awake.
    std::vector<Worker *> m_idle;
    int m_maxThreads = 1;
    int m_running = 0; // tasks under way
    bool m_stopping = false;
};

} // namespace platform
