/*
 * Registers the device under the local push engine's identifier and tells the delegate the
 * outcome, a token or an error, from a later turn of the main queue.
 */
#include "RemoteNotifications.h"

#include "LocalPushEngine.h"

#include <platform/DispatchQueue.h>

namespace push {

RemoteNotifications &RemoteNotifications::shared()
{
    static RemoteNotifications *instance = new RemoteNotifications; // lives for the process
    return *instance;
}

void RemoteNotifications::registerForRemoteNotifications()
{
    const QString identifier = LocalPushEngine::shared().deviceIdentifier();
    platform::mainQueue().async([this, identifier] {
        // Read when the block runs, so a delegate set just after the call still hears the outcome.
        RemoteNotificationsDelegate *d = m_delegate;
        if (identifier.isEmpty()) {
            m_registered = false;
            if (d)
                d->didFailToRegisterForRemoteNotificationsWithError(QStringLiteral("no device identifier to register"));
            return;
        }
        // Set before the callback, so the delegate already sees the new state.
        m_registered = true;
        if (d)
            d->didRegisterForRemoteNotificationsWithDeviceToken(LocalPushEngine::deviceTokenForIdentifier(identifier));
    });
}

} // namespace push
