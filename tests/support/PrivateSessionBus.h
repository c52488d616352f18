#pragma once

#include <QString>

#include <memory>

class QProcess;

namespace testsupport {

// A D-Bus session bus of the test's own: a dbus-daemon started for the object and stopped with
// it, so that services the test registers there (a screen saver, a notification service) are the
// only ones its clients find. address() is what they connect to; empty, with the reason in
// problem(), when no daemon could start. Main thread.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    QString address() const { return m_address; }
    QString problem() const { return m_problem; }

private:
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
    QString m_problem;
};

} // namespace testsupport
