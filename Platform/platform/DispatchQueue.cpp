#include "DispatchQueue.h"

#include "QueuedCall.h"
#include "Scheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace platform {

namespace {
thread_local DispatchQueue *t_current = nullptr;

// Whether the main queue may post to the application: from its construction until its
// destruction begins. A worker posting while the application is destroyed (a timer firing as the
// process exits) would otherwise read the application, lose the processor, and post into it once
// it is gone. Never destroyed: workers post while the process exits.
struct MainLoopGate {
    std::mutex mutex;
    bool open = false;
};

MainLoopGate &mainLoopGate()
{
    static auto *gate = new MainLoopGate;
    return *gate;
}

void closeMainLoopGate()
{
    std::lock_guard lock(mainLoopGate().mutex);
    mainLoopGate().open = false;
}

// Runs as each application is constructed (and at once if one already is).
void openMainLoopGate()
{
    {
        std::lock_guard lock(mainLoopGate().mutex);
        mainLoopGate().open = true;
    }
    // Called first thing in the application's destructor, before any of it is taken down.
    qAddPostRoutine(closeMainLoopGate);
}

class MainQueue final : public DispatchQueue {
public:
    MainQueue() : DispatchQueue(QStringLiteral("com.apple.main-thread")) {}

    void async(Task task) override
    {
        // Without an application object (before it is made, or while it is destroyed as the
        // process exits) there is no main loop to run the task: it is dropped.
        MainLoopGate &gate = mainLoopGate();
        std::lock_guard lock(gate.mutex);
        QCoreApplication *app = QCoreApplication::instance();
        if (!gate.open || !app)
            return;
        postToObject(app, std::move(task));
    }

    bool isCurrent() const override { return isMainThread(); }
};

// The tasks of serial and concurrent queues queued or running, and whether new ones are
// refused: what finishBackgroundWork() waits on. Never destroyed: a queue's thread may end
// after exit() began.
struct BackgroundWork {
    std::atomic<int> inFlight{0};
    std::atomic<bool> closed{false};
    std::atomic<bool> awaited{false}; // someone waits for inFlight to reach 0
    std::mutex mutex;
    std::condition_variable idle;
};

BackgroundWork &backgroundWork()
{
    static auto *work = new BackgroundWork;
    return *work;
}

// A task of a queue ended (and what it held is gone), or was refused.
void backgroundTaskDone()
{
    BackgroundWork &work = backgroundWork();
    if (work.inFlight.fetch_sub(1) == 1 && work.awaited.load()) {
        std::lock_guard lock(work.mutex);
        work.idle.notify_all();
    }
}

// Counts a new task in; false (not counted) once the queues refuse work. Counted before the
// refusal is read, so the waiter either sees the task or the task sees the refusal.
bool admitBackgroundTask()
{
    BackgroundWork &work = backgroundWork();
    work.inFlight.fetch_add(1);
    if (!work.closed.load())
        return true;
    backgroundTaskDone();
    return false;
}

// Queues the task and blocks the caller until it has run.
void asyncAndWait(DispatchQueue &queue, const Task &task)
{
    postAndWait([&queue](Task call) { queue.async(std::move(call)); }, task);
}

void nameThisThread(const QString &label)
{
    // Linux keeps 15 characters of a thread name; the end of a reverse-DNS label tells most.
    QByteArray name = label.toUtf8();
    if (name.size() > 15)
        name = name.right(15);
    pthread_setname_np(pthread_self(), name.constData());
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(openMainLoopGate)

bool finishBackgroundWork(std::chrono::milliseconds limit)
{
    BackgroundWork &work = backgroundWork();
    const auto until = std::chrono::steady_clock::now() + limit;
    const auto idle = [&work] { return work.inFlight.load() == 0; };
    work.awaited.store(true);
    std::unique_lock lock(work.mutex);
    // What runs may queue more (a file written, then its follow-up): that runs too. Then what
    // came in before the refusal.
    bool done = work.idle.wait_until(lock, until, idle);
    work.closed.store(true);
    done = done && work.idle.wait_until(lock, until, idle);
    if (!done)
        qWarning("background work still under way at exit after %lld ms: %d tasks", static_cast<long long>(limit.count()),
                 work.inFlight.load());
    return done;
}

Cancelable DispatchQueue::after(double seconds, Task task)
{
    const qint64 ms = qRound64(seconds * 1000.0);
    if (ms <= 0) {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        async([cancelled, task = std::move(task)] {
            if (!cancelled->load())
                task();
        });
        return Cancelable(cancelled);
    }
    return detail::schedule(this, ms, 0, std::move(task));
}

Cancelable DispatchQueue::every(double seconds, Task task)
{
    const qint64 ms = qMax<qint64>(1, qRound64(seconds * 1000.0));
    return detail::schedule(this, ms, ms, std::move(task));
}

DispatchQueue *DispatchQueue::current()
{
    if (t_current)
        return t_current;
    return isMainThread() ? &mainQueue() : nullptr;
}

void DispatchQueue::setCurrent(DispatchQueue *queue) { t_current = queue; }

DispatchQueue &mainQueue()
{
    // Never destroyed: threads of queues kept for the process may still post to it while the
    // process exits, after function statics are being destroyed.
    static MainQueue *const queue = new MainQueue;
    return *queue;
}

bool isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runOnMain(Task task)
{
    if (isMainThread())
        task();
    else
        mainQueue().async(std::move(task));
}

void runOnMainAndWait(const Task &task)
{
    if (isMainThread()) {
        task();
        return;
    }
    asyncAndWait(mainQueue(), task);
}

// --- SerialQueue ---

SerialQueue::SerialQueue(const QString &label) : DispatchQueue(label) {}

SerialQueue::~SerialQueue()
{
    detail::forgetQueue(this); // no delayed work is handed to it from here on
    // The thread is taken under the lock: a task posted while the queue stops must neither
    // start a thread this destructor has not seen nor find m_thread half written.
    std::thread thread;
    {
        std::lock_guard lock(m_loop->mutex);
        m_loop->stopping = true;
        thread = std::move(m_thread);
    }
    m_loop->cv.notify_all();
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id()) {
            // Destroyed by one of its own tasks: the thread drains what is queued on the shared
            // loop, and no longer calls itself this queue.
            setCurrent(nullptr);
            thread.detach();
        } else {
            thread.join();
        }
    }
}

void SerialQueue::async(Task task)
{
    if (admitBackgroundTask())
        push(std::move(task));
}

void SerialQueue::push(Task task)
{
    {
        std::lock_guard lock(m_loop->mutex);
        m_loop->tasks.push_back(std::move(task));
        // A stopping queue starts no thread; the running one (if any) drains what is queued.
        if (!m_thread.joinable() && !m_loop->stopping)
            m_thread = std::thread([loop = m_loop, this, label = label()] { run(loop, this, label); });
    }
    m_loop->cv.notify_one();
}

void SerialQueue::sync(const Task &task)
{
    // Once the queues refuse work the caller runs it: nothing else runs on the queue then.
    if (isCurrent() || !admitBackgroundTask()) {
        task();
        return;
    }
    postAndWait([this](Task call) { push(std::move(call)); }, task);
}

bool SerialQueue::isCurrent() const { return t_current == this; }

void SerialQueue::run(const std::shared_ptr<Loop> &loop, SerialQueue *queue, const QString &label)
{
    nameThisThread(label);
    setCurrent(queue);
    std::unique_lock lock(loop->mutex);
    for (;;) {
        loop->cv.wait(lock, [&loop] { return loop->stopping || !loop->tasks.empty(); });
        if (loop->tasks.empty())
            break; // stopping, and nothing left
        {
            Task task = std::move(loop->tasks.front());
            loop->tasks.pop_front();
            lock.unlock();
            task(); // may destroy the queue: only the loop is touched after it
        } // what the task held goes before the lock is taken again: it may be the queue's last owner
        backgroundTaskDone();
        lock.lock();
    }
    setCurrent(nullptr);
}

// --- ConcurrentQueue ---

// A thread's own wake-up, so a post wakes the one idle thread it hands its task to and no
// other. The flag is set under the queue's mutex by whoever takes the thread off the idle list;
// the notification goes out after the mutex is released, so the woken thread does not wait on it.
struct ConcurrentQueue::Worker {
    std::condition_variable cv;
    bool woken = false; // m_mutex

    void wake() { cv.notify_one(); }
};

ConcurrentQueue::ConcurrentQueue(const QString &label, int maxThreads)
    : DispatchQueue(label), m_maxThreads(maxThreads > 0 ? maxThreads : qMax(2, QThread::idealThreadCount()))
{
}

ConcurrentQueue::~ConcurrentQueue()
{
    detail::forgetQueue(this);
    waitForDone();
    std::vector<Worker *> idle;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        idle.swap(m_idle);
        for (Worker *worker : idle)
            worker->woken = true;
    }
    for (Worker *worker : idle)
        worker->wake();
    for (std::thread &thread : m_threads) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

void ConcurrentQueue::async(Task task)
{
    if (!admitBackgroundTask())
        return;
    Worker *wake = nullptr;
    {
        std::lock_guard lock(m_mutex);
        wake = queueLocked(std::move(task));
    }
    // Outside the lock, so the woken thread does not wait for it.
    if (wake)
        wake->wake();
}

ConcurrentQueue::Worker *ConcurrentQueue::queueLocked(Task task)
{
    m_tasks.push_back(std::move(task));
    if (!m_idle.empty()) {
        Worker *wake = m_idle.back();
        m_idle.pop_back();
        wake->woken = true;
        return wake;
    }
    if (int(m_threads.size()) < m_maxThreads) {
        Worker *worker = m_workers.emplace_back(std::make_unique<Worker>()).get();
        m_threads.emplace_back([this, worker] { work(worker); });
    }
    return nullptr;
}

void ConcurrentQueue::runHereOrAsync(Task task)
{
    if (!admitBackgroundTask())
        return;
    Worker *wake = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // Queued tasks start first (tasks start in order of submission), and the caller's
        // thread counts against the limit as one of the queue's own.
        if (!m_tasks.empty() || m_running >= m_maxThreads || m_stopping) {
            wake = queueLocked(std::move(task));
            task = nullptr;
        } else {
            ++m_running;
        }
    }
    if (!task) {
        if (wake)
            wake->wake();
        return;
    }
    DispatchQueue *const outer = t_current;
    t_current = this;
    task();
    task = nullptr; // what the task holds goes before the queue counts it done
    backgroundTaskDone();
    t_current = outer;
    {
        std::lock_guard lock(m_mutex);
        --m_running;
        if (m_tasks.empty() && m_running == 0)
            m_done.notify_all();
        // A task queued meanwhile may have found the limit reached: its thread waits for this.
        if (!m_tasks.empty() && !m_idle.empty()) {
            wake = m_idle.back();
            m_idle.pop_back();
            wake->woken = true;
        }
    }
    if (wake)
        wake->wake();
}

void ConcurrentQueue::work(Worker *self)
{
    nameThisThread(label());
    setCurrent(this);
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The caller of runHereOrAsync may hold the last place under the limit.
        if (m_tasks.empty() || m_running >= m_maxThreads) {
            if (m_tasks.empty() && m_stopping)
                break;
            self->woken = false;
            m_idle.push_back(self);
            self->cv.wait(lock, [self] { return self->woken; });
            continue; // the task may have gone to a thread that was running already
        }
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        ++m_running;
        lock.unlock();
        task();
        task = nullptr; // what the task holds goes before the queue counts it done
        backgroundTaskDone();
        lock.lock();
        --m_running;
        if (m_tasks.empty() && m_running == 0)
            m_done.notify_all();
    }
    setCurrent(nullptr);
}

bool ConcurrentQueue::isCurrent() const { return t_current == this; }

void ConcurrentQueue::waitForDone()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_tasks.empty() && m_running == 0; });
}

} // namespace platform
