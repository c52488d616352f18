#include "LocalPushEngine.h"

#include <platform/Application.h>

#include <QCryptographicHash>

#include <memory>

namespace push {

LocalPushEngine &LocalPushEngine::shared()
{
    static LocalPushEngine *engine = new LocalPushEngine; // lives for the process
    return *engine;
}

void LocalPushEngine::configure(const QString &deviceIdentifier, bool authorizationGranted)
{
    std::lock_guard lock(m_mutex);
    m_deviceIdentifier = deviceIdentifier;
    m_granted = authorizationGranted;
}

QString LocalPushEngine::deviceIdentifier() const
{
    std::lock_guard lock(m_mutex);
    return m_deviceIdentifier;
}

bool LocalPushEngine::authorizationGranted() const
{
    std::lock_guard lock(m_mutex);
    return m_granted;
}

QByteArray LocalPushEngine::deviceTokenForIdentifier(const QString &deviceIdentifier)
{
    return QCryptographicHash::hash("lumora-push-token\n" + deviceIdentifier.toUtf8(), QCryptographicHash::Sha256);
}

void LocalPushEngine::deliver(const Notification &notification)
{
    qsizetype index = 0;
    {
        std::lock_guard lock(m_mutex);
        index = m_presentations.size();
        m_presentations.append({notification, 0, false});
    }
    const bool foreground = platform::Application::shared().applicationState() == platform::Application::State::Active;
    UserNotificationCenter &center = UserNotificationCenter::current();
    UserNotificationCenterDelegate *delegate = center.delegate();
    if (!foreground || !delegate) {
        // The system shows it by itself (in the foreground without a delegate: not at all).
        std::lock_guard lock(m_mutex);
        m_presentations[index].options =
            foreground ? 0u : unsigned(PresentationOptionAlert | PresentationOptionSound | PresentationOptionBadge);
        m_presentations[index].answered = true;
        return;
    }
    delegate->willPresentNotification(&center, notification, [this, index](unsigned options) {
        std::lock_guard lock(m_mutex);
        if (index < m_presentations.size()) {
            m_presentations[index].options = options;
            m_presentations[index].answered = true;
        }
    });
}

bool LocalPushEngine::open(const Notification &notification)
{
    UserNotificationCenter &center = UserNotificationCenter::current();
    UserNotificationCenterDelegate *delegate = center.delegate();
    if (!delegate)
        return false;
    auto done = std::make_shared<bool>(false);
    NotificationResponse response;
    response.notification = notification;
    delegate->didReceiveNotificationResponse(&center, response, [done] { *done = true; });
    return *done;
}

QList<LocalPushEngine::Presentation> LocalPushEngine::presentations() const
{
    std::lock_guard lock(m_mutex);
    return m_presentations;
}

void LocalPushEngine::reset()
{
    std::lock_guard lock(m_mutex);
    m_deviceIdentifier.clear();
    m_granted = true;
    m_presentations.clear();
}

} // namespace push
