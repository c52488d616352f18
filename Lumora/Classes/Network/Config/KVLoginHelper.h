#pragma once

#include <QString>

#include <functional>

inline const QString kUserDefaultsKeyOfLoginUserAgentCache = QStringLiteral("kUserDefaultsKeyOfLoginUserAgentCache");

// The request and web user agents, the app version and the device model name.
class KVLoginHelper {
public:
    static QString resetReqUseragentWithUid(qint32 uid, const QString &sessionId);
    // Builds the web user agent and hands it to the block: at once when the platform part is
    // known, else later on the main thread. Only the platform part is kept in the defaults; the
    // app's part carries the session id and is rebuilt in memory each time.
    static void resetUseragentWithUid(qint32 uid, const QString &sessionId, std::function<void(const QString &)> complication);
    static void clearUseragentCache();
    // The web user agent for pages that must not learn who is signed in: the platform part of
    // a web user agent followed by the app's fields without uid and session id.
    static QString anonymousWebUserAgent(const QString &webUserAgent);
    static QString currentVersion();
    static QString currentDeviceName();
    // The model name for a machine identifier (the table of known models; others unchanged).
    static QString deviceNameForMachine(const QString &machine);

    // Where the platform's own web user agent comes from (a web view, when there is one); asked
    // on the main thread.
    static void setPlatformUserAgentProvider(std::function<QString()> provider);
};
