#pragma once

#include <QList>
#include <QString>

#include <mutex>

class RTCAudioSession;

// What the audio session reports. Calls arrive on the thread that reported the change to the
// session (the platform's); a screen hops to its own. Defaults do nothing.
class RTCAudioSessionDelegate {
public:
    // Leaves the shared session's delegates as it goes: the session holds its delegates weakly.
    virtual ~RTCAudioSessionDelegate();
    virtual void audioSessionDidBeginInterruption(RTCAudioSession *session) { Q_UNUSED(session); }
    virtual void audioSessionDidEndInterruption(RTCAudioSession *session, bool shouldResumeSession)
    {
        Q_UNUSED(session);
        Q_UNUSED(shouldResumeSession);
    }
    virtual void audioSessionDidChangeRoute(RTCAudioSession *session, int reason, const QString &previousRoute)
    {
        Q_UNUSED(session);
        Q_UNUSED(reason);
        Q_UNUSED(previousRoute);
    }
    virtual void audioSessionMediaServicesWereLost(RTCAudioSession *session) { Q_UNUSED(session); }
    virtual void audioSessionMediaServicesWereReset(RTCAudioSession *session) { Q_UNUSED(session); }
};

// The framework's audio wrapper: the delegates hear the platform session's interruptions (a phone
// call) and route changes, from its first use on (on the main thread, where the platform posts
// them), and media-service losses. Delegates are weak (never owned, gone with their object).
class RTCAudioSession {
public:
    static RTCAudioSession &sharedInstance();
    void addDelegate(RTCAudioSessionDelegate *delegate); // once per delegate
    void removeDelegate(RTCAudioSessionDelegate *delegate);

    // What the platform reports, handed on to every delegate (any thread). A route change names
    // the route before it: "Receiver", "Speaker" or "Headphones".
    void reportInterruption(bool began, bool shouldResume = true);
    void reportRouteChange(int reason, const QString &previousRoute);
    void reportMediaServicesLost();
    void reportMediaServicesReset();

private:
    RTCAudioSession();
    QList<RTCAudioSessionDelegate *> delegates() const;
    mutable std::recursive_mutex m_mutex;
    QList<RTCAudioSessionDelegate *> m_delegates;
    QString m_route; // the platform's output port as last reported
};
