/*
 * Supplies the capture code's queues: two process-wide concurrent ones, new serial ones owned by
 * whoever asks, and a handle to the main queue.
 */
#include "QNCaptureQueues.h"

platform::DispatchQueue &qnGlobalQueueHigh()
{
    static auto *queue = new platform::ConcurrentQueue(QStringLiteral("global high"), 4);
    return *queue;
}

platform::DispatchQueue &qnGlobalQueueBackground()
{
    static auto *queue = new platform::ConcurrentQueue(QStringLiteral("global background"), 2);
    return *queue;
}

QNQueueRef qnMainQueueRef()
{
    // The empty deleter lets the last handle go without destroying the platform's main queue.
    return QNQueueRef(&platform::mainQueue(), [](platform::DispatchQueue *) {});
}

std::shared_ptr<platform::SerialQueue> qnMakeSerialQueue(const QString &label)
{
    return std::make_shared<platform::SerialQueue>(label);
}
