/*
 * Keeps a list of named observers and calls the matching ones on whichever thread posts. The mutex
 * guards the list only: a post copies its targets under the lock and calls them after letting go,
 * so each observer's own flag and owner are looked at again just before its handler runs.
 * Registrations end by token, by owner, or through the owner's destroyed signal.
 */
#include "NotificationCenter.h"

#include "DispatchQueue.h"

#include <algorithm>

namespace platform {

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(const QString &name, NotificationHandler handler, QObject *owner)
{
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->handler = std::move(handler);
    observer->owner = owner;
    // An ownerless observer and one whose owner has died both hold a null QPointer; this flag
    // tells them apart.
    observer->hasOwner = owner != nullptr;
    {
        std::lock_guard lock(m_mutex);
        observer->token = m_next++;
        m_observers.push_back(observer);
    }
    if (owner) {
        const ObserverToken token = observer->token;
        // Goes by token because QPointers to the owner are already null when destroyed is emitted,
        // so a search by owner would miss. If the observer was removed earlier, the token matches
        // nothing and the call does no harm.
        QObject::connect(owner, &QObject::destroyed, [this, token] { removeObserver(token); });
    }
    return observer->token;
}

void NotificationCenter::removeObserver(ObserverToken token)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_observers.begin(), m_observers.end(),
                           [token](const auto &o) { return o->token == token; });
    if (it != m_observers.end()) {
        (*it)->active = false;
        m_observers.erase(it);
    }
}

void NotificationCenter::removeObservers(QObject *owner)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observers, [owner](const auto &o) {
        // Without the hasOwner test, a null argument would also remove every ownerless observer.
        if (o->hasOwner && o->owner == owner) {
            o->active = false;
            return true;
        }
        return false;
    });
}

void NotificationCenter::post(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    // Handlers run outside the lock since they may add, remove or post themselves, and the mutex
    // is not recursive. The shared pointers keep an observer alive if it is removed meanwhile; one
    // added during the post waits for the next.
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &o : m_observers)
            if (o->name == name)
                targets.push_back(o);
    }
    const Notification note{name, object, userInfo};
    for (const auto &o : targets) {
        if (!o->active)
            continue; // removed by an earlier observer of this post
        if (o->hasOwner && o->owner.isNull())
            continue;
        o->handler(note);
    }
}

void NotificationCenter::postOnMain(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    // Captures copies, as a queued call can run after the caller's arguments are gone.
    runOnMain([this, name, object, userInfo] { post(name, object, userInfo); });
}

int NotificationCenter::observerCount(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_observers.begin(), m_observers.end(),
                             [&](const auto &o) { return o->name == name; }));
}

} // namespace platform
