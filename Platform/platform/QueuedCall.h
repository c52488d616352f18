#pragma once

#include <platform/PlatformExport.h>

#include <functional>

class QObject;

namespace platform PLATFORM_EXPORT {

// Runs the task on the thread of the context object's event loop, queued after what is posted
// there already. The hand-over goes through a mutex of ours as well as Qt's event queue, so every
// tool sees the task's data published before it runs (ThreadSanitizer cannot see into Qt). A
// task dropped unrun (the object deleted first) is destroyed on the object's thread.
void postToObject(QObject *context, std::function<void()> task);
// The same, waiting until the task has run (never call it on the context's own thread).
void runOnObjectAndWait(QObject *context, const std::function<void()> &task);
// Hands a call of the task to post, which must run it once on another thread, and waits until
// it has run. The caller must not hold anything that thread may wait for.
void postAndWait(const std::function<void(std::function<void()>)> &post, const std::function<void()> &task);

} // namespace platform
