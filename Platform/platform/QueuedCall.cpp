#include "QueuedCall.h"

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <mutex>

namespace platform {

namespace {
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer cannot see into Qt's event queue. There a mutex is held while a call is posted
// and taken by the receiving thread before it touches the call, so the poster's writes (the task
// and what Qt made for it) are seen to happen before the task runs or is destroyed. Elsewhere
// Qt's own queue orders them, and the mutex would cost a wake-up: the receiver, woken by the
// post, often found it still held and slept again until the poster let go. Recursive, as the
// poster destroys what it moved into Qt's call while it holds the mutex; never destroyed, as
// calls are posted and dropped while the process exits.
std::recursive_mutex &handOffMutex()
{
    static auto *mutex = new std::recursive_mutex;
    return *mutex;
}

// The posted call: the receiving thread takes the hand-off mutex before it touches the task,
// whether it runs it or destroys it unrun (an event deleted with its receiver or with the
// application at the end).
class HandedOffCall {
public:
    explicit HandedOffCall(std::function<void()> task) : m_task(std::move(task)) {}
    HandedOffCall(HandedOffCall &&) = default;
    HandedOffCall(const HandedOffCall &) = default;
    ~HandedOffCall() { std::lock_guard received(handOffMutex()); } // before the members go

    void operator()() const
    {
        { std::lock_guard received(handOffMutex()); }
        m_task();
    }

private:
    std::function<void()> m_task;
};
#endif
} // namespace

void postToObject(QObject *context, std::function<void()> task)
{
#if defined(__SANITIZE_THREAD__)
    std::lock_guard lock(handOffMutex());
    QMetaObject::invokeMethod(context, HandedOffCall(std::move(task)), Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
#endif
}

void runOnObjectAndWait(QObject *context, const std::function<void()> &task)
{
    postAndWait([context](std::function<void()> call) { postToObject(context, std::move(call)); }, task);
}

void postAndWait(const std::function<void(std::function<void()>)> &post, const std::function<void()> &task)
{
    std::mutex mutex;
    std::condition_variable doneCv;
    bool done = false;
    post([&] {
        task();
        std::lock_guard lock(mutex);
        done = true;
        doneCv.notify_all();
    });
    std::unique_lock lock(mutex);
    doneCv.wait(lock, [&] { return done; });
}

} // namespace platform
