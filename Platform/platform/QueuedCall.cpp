#include "QueuedCall.h"

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <mutex>

namespace platform {

namespace {
// Held while a call is posted and taken once by the receiving thread before it reads the call:
// the poster's writes (the task and what Qt made for it) happen before the task runs.
std::mutex &handOffMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

void postToObject(QObject *context, std::function<void()> task)
{
    std::lock_guard lock(handOffMutex());
    QMetaObject::invokeMethod(
        context,
        [task = std::move(task)] {
            { std::lock_guard received(handOffMutex()); }
            task();
        },
        Qt::QueuedConnection);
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
