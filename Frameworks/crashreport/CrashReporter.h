#pragma once

#include <QList>
#include <QString>

#include <mutex>

namespace crashreport {

// The crash reporter: started once with the app id the maker assigned, told the app version
// and the signed-in user. Any thread.
//
// Local engine: every call is kept (calls(), for tests); start installs handlers for the fatal
// signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) that write a plain-text report, owner-only,
// into reportsFolder() and then let the signal end the process as it would have.
class CrashReporter {
public:
    static CrashReporter &shared();

    struct Call {
        QString name;  // "start", "appVersion", "userIdentifier"
        QString value;
        bool operator==(const Call &) const = default;
    };

    // Starts reporting; a second start is kept as a call and changes nothing else.
    void startWithAppId(const QString &appId);
    void setAppVersion(const QString &version);
    void setUserIdentifier(const QString &userId);

    bool isStarted() const;
    QString appId() const;
    QString appVersion() const;
    QString userIdentifier() const;
    QList<Call> calls() const;

    // <app home>/Library/CrashReports: one file per crash, "crash-<seconds since 1970>-<pid>.txt".
    static QString reportsFolder();

    // Tests: forget the calls and the values (installed handlers stay).
    void reset();

private:
    CrashReporter() = default;
    void publishHeader(); // under m_mutex

    mutable std::mutex m_mutex;
    bool m_started = false;
    QString m_appId;
    QString m_version;
    QString m_userId;
    QList<Call> m_calls;
};

} // namespace crashreport
