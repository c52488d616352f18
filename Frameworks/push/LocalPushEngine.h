#pragma once

#include "UserNotificationCenter.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <mutex>

namespace push {

// The push service of this machine. Deterministic: the device token is derived from the
// device identifier (SHA-256 of "lumora-push-token\n" and the identifier, 32 bytes), so a
// device keeps its token across runs; authorisation is answered from a setting the app hands
// over; notifications come only from deliver() and open() (tests, tools). Main thread.
class LocalPushEngine {
public:
    static LocalPushEngine &shared();

    // The app's settings: its device identifier and whether the user allows notifications.
    void configure(const QString &deviceIdentifier, bool authorizationGranted);
    QString deviceIdentifier() const;
    bool authorizationGranted() const;
    static QByteArray deviceTokenForIdentifier(const QString &deviceIdentifier);

    // A remote notification arrives. In the foreground (the platform's application is active)
    // the centre's delegate is asked how to show it, and the answer is kept; in the background
    // the system shows it as it is (kept with the options alert, sound and badge).
    void deliver(const Notification &notification);
    // The user taps a notification: the centre's delegate receives the response. Answers
    // whether the delegate called its completion handler before returning.
    bool open(const Notification &notification);

    struct Presentation {
        Notification notification;
        unsigned options = 0;
        bool answered = false; // the delegate called its handler
    };
    QList<Presentation> presentations() const;

    // Tests: forget the configuration and what was delivered.
    void reset();

private:
    LocalPushEngine() = default;
    mutable std::mutex m_mutex;
    QString m_deviceIdentifier;
    bool m_granted = true;
    QList<Presentation> m_presentations;
};

} // namespace push
