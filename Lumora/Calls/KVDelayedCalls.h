#pragma once

#include <platform/Cancelable.h>

#include <QHash>
#include <QString>

#include <functional>

// Work put off by name on the main queue's clock: arming a name again replaces its work, and a
// name is pending from its arming until its work runs or is cancelled. All is cancelled as it
// goes, so work may hold its owner. Main thread.
class KVDelayedCalls {
public:
    KVDelayedCalls() = default;
    ~KVDelayedCalls() { cancel(); }
    KVDelayedCalls(const KVDelayedCalls &) = delete;
    KVDelayedCalls &operator=(const KVDelayedCalls &) = delete;

    void schedule(const QString &name, double seconds, std::function<void()> work);
    // Cancels the named work; with no name, all of it.
    void cancel(const QString &name = {});
    bool isPending(const QString &name) const;

private:
    QHash<QString, platform::Cancelable> m_pending;
};
