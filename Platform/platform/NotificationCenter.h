#pragma once

#include <platform/PlatformExport.h>

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform PLATFORM_EXPORT {

struct Notification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

using NotificationHandler = std::function<void(const Notification &)>;

// Identifies one registration; removeObserver with it stops delivery at once.
using ObserverToken = quint64;

// App-wide notifications. Posting is synchronous: every observer has run, on the posting
// thread, when post() returns. postOnMain() runs post() on the main thread.
class NotificationCenter {
public:
    static NotificationCenter &defaultCenter();

    // Observes notifications of this name. With an owner, the registration ends when the owner
    // is destroyed, and the handler is never called after that.
    ObserverToken addObserver(const QString &name, NotificationHandler handler, QObject *owner = nullptr);
    void removeObserver(ObserverToken token);
    void removeObservers(QObject *owner);

    void post(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});
    // On the main thread now, or queued to it from any other thread.
    void postOnMain(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});

    int observerCount(const QString &name) const;

private:
    struct Observer {
        ObserverToken token;
        QString name;
        NotificationHandler handler;
        QPointer<QObject> owner;
        bool hasOwner;
        std::atomic<bool> active{true};
    };

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Observer>> m_observers;
    ObserverToken m_next = 1;
};

} // namespace platform
