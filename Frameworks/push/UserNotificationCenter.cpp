/*
 * Holds the app's notification delegate and passes permission requests to the local push engine,
 * which decides the answer.
 */
#include "UserNotificationCenter.h"

#include "LocalPushEngine.h"

#include <platform/DispatchQueue.h>

namespace push {

UserNotificationCenter &UserNotificationCenter::current()
{
    static UserNotificationCenter *center = new UserNotificationCenter; // lives for the process
    return *center;
}

void UserNotificationCenter::requestAuthorizationWithOptions(unsigned options,
                                                             std::function<void(bool, const QString &)> completion)
{
    // Kept whatever the answer, and replaced by the next request; the engine is not given the
    // options.
    m_requested = options;
    LocalPushEngine::shared().requestAuthorization([completion = std::move(completion)](bool granted) {
        // A refusal arrives as false with an empty error text.
        if (completion)
            completion(granted, QString());
    });
}

unsigned UserNotificationCenter::requestedOptions() const { return m_requested; }

} // namespace push
