/*
 * Calls a two-argument method by name on the main thread, by looking up its index, converting the
 * values and invoking it directly or from the main queue.
 */
#include "QNPerformSelectorOnMainThreadWithTwoObjs.h"

#include <platform/DispatchQueue.h>

#include <QMetaMethod>
#include <QPointer>

#include <future>

namespace {

// Searches from the highest index down, so a method of the derived class is found before one of
// the same name in a base class. Signals and other argument counts are passed over.
int findMethod(const QMetaObject *meta, const char *selector)
{
    const QByteArray name(selector);
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod m = meta->method(i);
        if (m.name() == name && m.parameterCount() == 2
            && (m.methodType() == QMetaMethod::Slot || m.methodType() == QMetaMethod::Method))
            return i;
    }
    return -1;
}

void invoke(QObject *receiver, int index, QVariant first, QVariant second)
{
    const QMetaMethod m = receiver->metaObject()->method(index);
    QVariant args[2] = {std::move(first), std::move(second)};
    for (int i = 0; i < 2; ++i) {
        // A missing or unconvertible value becomes the type's default: for an int parameter, "12"
        // arrives as 12 and "abc" as 0.
        const QMetaType type = m.parameterMetaType(i);
        if (!args[i].isValid() || !args[i].convert(type))
            args[i] = QVariant(type);
    }
    m.invoke(receiver, Qt::DirectConnection, QGenericArgument(m.parameterMetaType(0).name(), args[0].constData()),
             QGenericArgument(m.parameterMetaType(1).name(), args[1].constData()));
}

} // namespace

bool performSelectorOnMainThread(QObject *receiver, const char *selector, const QVariant &firstObject,
                                 const QVariant &secondObject, bool waitUntilDone)
{
    if (!receiver || !selector)
        return false;
    const int index = findMethod(receiver->metaObject(), selector);
    if (index < 0)
        return false;
    // Queuing and then waiting here would block the very thread that has to run the block.
    if (waitUntilDone && platform::isMainThread()) {
        invoke(receiver, index, firstObject, secondObject);
        return true;
    }
    QPointer<QObject> weak(receiver);
    // A promise cannot be copied; the shared pointer keeps the lambda copyable and the promise
    // alive after a caller that does not wait has returned.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    platform::mainQueue().async([weak, index, firstObject, secondObject, done] {
        if (weak)
            invoke(weak, index, firstObject, secondObject);
        // Set even when the receiver is gone, otherwise a waiting caller would never wake.
        done->set_value();
    });
    if (waitUntilDone)
        finished.wait();
    return true;
}
