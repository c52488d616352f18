#include "QueuedCall.h"

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <mutex>

namespace platform {

namespace {
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer cannot see into Qt's event queue. There a mutex is held while a call is posted
// and taken once by the receiving thread before it reads the call, so the poster's writes (the
// task and what Qt made for it) are seen to happen before the task runs. Elsewhere Qt's own
// queue orders them, and the mutex would cost a wake-up: the receiver, woken by the post, often
// found it still held and slept again until the poster let go.
std::mutex &handOffMutex()
{
    static std::mutex mutex;
    return mutex;
}
#endif
} // namespace

void postToObject(QObject *context, std::function<void()> task)
{
#if defined(__SANITIZE_THREAD__)
    std::lock_guard lock(handOffMutex());
    QMetaObject::invokeMethod(
        context,
        [task = std::move(task)] {
            { std::lock_guard received(handOffMutex()); }
            task();
        },
        Qt::QueuedConnection);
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
