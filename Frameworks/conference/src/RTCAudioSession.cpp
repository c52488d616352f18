/*
 * Turns the platform audio session's notifications into calls on registered delegates. The
 * constructor subscribes to interruptions and route changes; their handlers decode the user info
 * and pass it to the report methods, which go through the delegates one by one. The current route
 * is remembered by name so that a change can be reported together with the route before it. One
 * recursive mutex guards the route and the delegate list and is held for the whole of a report.
 */
#include <RTCAudioSession.h>

#include <platform/AudioSession.h>
#include <platform/NotificationCenter.h>

namespace {
QString routeName(platform::AudioSession::OutputPort port)
{
    switch (port) {
    case platform::AudioSession::OutputPort::Receiver: return QStringLiteral("Receiver");
    case platform::AudioSession::OutputPort::Speaker: return QStringLiteral("Speaker");
    case platform::AudioSession::OutputPort::Headphones: return QStringLiteral("Headphones");
    }
    // Reached when the value is none of the listed ports.
    return QStringLiteral("Speaker");
}

// 0 is the receiver and 2 the headphones; other numbers count as the speaker.
platform::AudioSession::OutputPort portOfKey(int key)
{
    using Port = platform::AudioSession::OutputPort;
    return key == 0 ? Port::Receiver : key == 2 ? Port::Headphones : Port::Speaker;
}
} // namespace

// A delegate takes itself off the list as it goes. One that was never added does no harm here,
// since removeAll then finds nothing.
RTCAudioSessionDelegate::~RTCAudioSessionDelegate() { RTCAudioSession::sharedInstance().removeDelegate(this); }

// The wrapper lives for the process, so its observations of the platform session never end.
RTCAudioSession::RTCAudioSession() : m_route(routeName(platform::AudioSession::sharedInstance().outputPort()))
{
    using platform::AudioSession;
    auto &center = platform::NotificationCenter::defaultCenter();
    center.addObserver(AudioSession::kInterruptionNotification, [this](const platform::Notification &n) {
        // A type of 1 is the beginning and other values are the end. The resume flag reaches
        // delegates with the end alone.
        const bool began = n.userInfo.value(AudioSession::kInterruptionTypeKey).toInt() == 1;
        reportInterruption(began, n.userInfo.value(AudioSession::kInterruptionOptionKey).toInt() == 1);
    });
    center.addObserver(AudioSession::kRouteChangeNotification, [this](const platform::Notification &n) {
        QString previous;
        {
            std::lock_guard lock(m_mutex);
            // The old name is read and the new one stored under one lock, so two changes cannot
            // both report the same predecessor. Going from the speaker to port 2 stores
            // "Headphones" and reports "Speaker" as previous.
            previous = m_route;
            m_route = routeName(portOfKey(n.userInfo.value(AudioSession::kRouteChangePortKey).toInt()));
        }
        reportRouteChange(n.userInfo.value(AudioSession::kRouteChangeReasonKey).toInt(), previous);
    });
}

RTCAudioSession &RTCAudioSession::sharedInstance()
{
    static RTCAudioSession session;
    return session;
}

void RTCAudioSession::addDelegate(RTCAudioSessionDelegate *delegate)
{
    // Null and repeated registrations are ignored, so a delegate gets one call per report.
    std::lock_guard lock(m_mutex);
    if (delegate && !m_delegates.contains(delegate))
        m_delegates.append(delegate);
}

void RTCAudioSession::removeDelegate(RTCAudioSessionDelegate *delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegates.removeAll(delegate);
}

QList<RTCAudioSessionDelegate *> RTCAudioSession::delegates() const
{
    // Returns a copy, which lets the report loops go on while a delegate changes the list.
    std::lock_guard lock(m_mutex);
    return m_delegates;
}

// Each report goes to the delegates still registered as it reaches them: one that left during
// an earlier delegate's call is skipped. The lock is recursive, so a delegate may add or remove
// delegates from within its call.
void RTCAudioSession::reportInterruption(bool began, bool shouldResume)
{
    // delegates() locks again inside this lock, which a plain mutex would not allow. On another
    // thread, removeDelegate waits until the report is over.
    std::lock_guard lock(m_mutex);
    for (RTCAudioSessionDelegate *d : delegates())
        if (m_delegates.contains(d))
            began ? d->audioSessionDidBeginInterruption(this) : d->audioSessionDidEndInterruption(this, shouldResume);
}

void RTCAudioSession::reportRouteChange(int reason, const QString &previousRoute)
{
    std::lock_guard lock(m_mutex);
    for (RTCAudioSessionDelegate *d : delegates())
        if (m_delegates.contains(d))
            d->audioSessionDidChangeRoute(this, reason, previousRoute);
}

void RTCAudioSession::reportMediaServicesLost()
{
    std::lock_guard lock(m_mutex);
    for (RTCAudioSessionDelegate *d : delegates())
        if (m_delegates.contains(d))
            d->audioSessionMediaServicesWereLost(this);
}

void RTCAudioSession::reportMediaServicesReset()
{
    std::lock_guard lock(m_mutex);
    for (RTCAudioSessionDelegate *d : delegates())
        if (m_delegates.contains(d))
            d->audioSessionMediaServicesWereReset(this);
}
