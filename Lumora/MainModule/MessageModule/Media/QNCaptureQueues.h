#pragma once

#include <platform/DispatchQueue.h>

#include <QString>

#include <memory>

// What the capture pipeline needs of queues beyond the platform's: the process-wide concurrent
// queues of two priorities, queues shared between owners, and the error of a capture step.

// The phone's global queues of high and background priority: process-wide, never destroyed.
platform::DispatchQueue &qnGlobalQueueHigh();
platform::DispatchQueue &qnGlobalQueueBackground();

// A queue that owners share (a delegate's queue): the main queue without an owner, or a serial
// queue of its own.
using QNQueueRef = std::shared_ptr<platform::DispatchQueue>;
QNQueueRef qnMainQueueRef();
std::shared_ptr<platform::SerialQueue> qnMakeSerialQueue(const QString &label);

// A failure of a capture step: its domain, code, description and reason, as the phone's errors
// carry them. A null domain is no error.
struct QNCaptureError {
    QString domain;
    qint64 code = 0;
    QString localizedDescription;
    QString localizedFailureReason;

    bool isNull() const { return domain.isEmpty(); }
    explicit operator bool() const { return !isNull(); }
};
