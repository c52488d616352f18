#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <mutex>

// The addresses of the maker's web pages that the app opens, from the settings file (web
// section): the host of the agreements, the account-deletion page, and the hosts that may
// receive the signed-in session. One instance for the process; any thread.
class KVInterfaceConfig {
public:
    // The process's (the composition root's).
    static KVInterfaceConfig &shared();
    // Read from the settings.
    KVInterfaceConfig();

    QString hostUrl() const;
    void setHostUrl(const QString &hostUrl);
    // "<hostUrl>/user_agreement.html", built on first read and kept; a value set before the
    // first read is kept instead.
    QString userProtocolUrl();
    void setUserProtocolUrl(const QString &url);
    // "<hostUrl>/privacy.html", likewise.
    QString privacyUrl();
    void setPrivacyUrl(const QString &url);
    // Always the configured account-deletion page; a value set is stored but never returned.
    QString logoutUrl() const;
    void setLogoutUrl(const QString &url);

    // Whether a request to the address may carry the signed-in session: HTTPS to one of the
    // configured session hosts.
    bool isSessionUrl(const QUrl &url) const;
    QStringList sessionHosts() const;

    // Whether the app loads the address as a web page at all: http and https only.
    static bool isWebPageUrl(const QUrl &url);

    // Made again from the settings on next use (tests point the settings at their server).
    static void reset();

private:
    void load();

    mutable std::mutex m_mutex;
    QString m_hostUrl;
    QString m_userProtocolUrl;
    QString m_privacyUrl;
    QString m_logoutUrl;     // the configured page
    QString m_setLogoutUrl;  // what the setter stored
    QStringList m_sessionHosts;
};
