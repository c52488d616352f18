#pragma once

#include <QString>

#include <mutex>

// The app type and environment chosen at launch, and the settings handed to the messaging
// framework's ConfigApi.
class KVUdpConfig {
public:
    static KVUdpConfig &shared();

    static void configApp(quint64 appType, quint64 environmentType);
    static void setupCookie(const QString &cookie);
    static void setupUserAgent(const QString &userAgent);
    static void setupUid(quint64 uid);

    static quint64 currentApp();
    static QString currentAppProjectId();
    static QString currentAppProjectTag();
    static quint64 currentEnvironmentType();

private:
    friend class KVNetworkProcessServices; // makes the process's
    KVUdpConfig() = default;

    mutable std::mutex m_mutex;
    quint64 m_appType = 0;
    quint64 m_environmentType = 0;
    QString m_appProjectId;
    QString m_appProjectTag;
};
