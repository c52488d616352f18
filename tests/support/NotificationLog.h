/*
 * Records chosen platform notifications as they arrive and lets a test read them back. The
 * observers and the readers share one list under a mutex, so a notification may come on another
 * thread while the test reads.
 */
#pragma once

#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <mutex>

namespace testsupport {

// Notifications seen during a test: name, object and whether they came on the main thread.
class NotificationLog {
public:
    struct Seen {
        QString name;
        QVariant object;
        bool onMain;
    };
    explicit NotificationLog(const QStringList &names)
    {
        for (const QString &name : names)
            platform::NotificationCenter::defaultCenter().addObserver(
                name,
                [this](const platform::Notification &n) {
                    std::lock_guard lock(mutex);
                    // The thread is asked for inside the callback, so onMain tells where the
                    // notification was delivered.
                    seen.append({n.name, n.object, platform::isMainThread()});
                },
                &owner);
    }
    QList<Seen> all()
    {
        std::lock_guard lock(mutex);
        return seen;
    }
    QList<Seen> named(const QString &name)
    {
        QList<Seen> out;
        // Works on the copy from all() and takes no lock here: the mutex is not recursive, and
        // holding it would deadlock.
        for (const Seen &s : all())
            if (s.name == name)
                out.append(s);
        return out;
    }
    QStringList names()
    {
        QStringList out;
        for (const Seen &s : all())
            out.append(s.name);
        return out;
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        seen.clear();
    }

private:
    QObject owner;
    std::mutex mutex;
    QList<Seen> seen;
};

} // namespace testsupport
