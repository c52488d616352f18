/*
 * Records the app type and environment chosen at launch and hands the transport its settings
 * through ConfigApi. configApp fills the shared object under its mutex, then sets the environment,
 * applies the installation's settings and installs a user agent built for uid 0 and no session.
 * The getters take the same mutex and return copies; before configApp has run they answer 0 and
 * empty strings.
 */
#include "KVUdpConfig.h"

#include "KVAppSettings.h"
#include "KVLoginHelper.h"

#include <ConfigApi.h>

namespace {
struct AppProject {
    quint64 appType;
    const char *code;
    const char *projectId;
    const char *tag;
};
// Types 1 to 9 belong to other products of the framework and are not configured here.
constexpr AppProject kProjects[] = {
    {10, "KV_DAVEZ", "44", "translate"},
};
} // namespace

void KVUdpConfig::configApp(quint64 appType, quint64 environmentType)
{
    KVUdpConfig &s = shared();
    {
        // Held for this block only: std::mutex is not recursive, so a getter called on this thread
        // during the steps after it would otherwise deadlock.
        std::lock_guard lock(s.m_mutex);
        s.m_appType = appType;
        s.m_environmentType = environmentType;
        // Cleared first, so an app type without a table entry leaves both empty instead of keeping
        // an earlier call's values. Type 10 yields "44" and "translate".
        s.m_appProjectId.clear();
        s.m_appProjectTag.clear();
        for (const AppProject &p : kProjects) {
            if (p.appType == appType) {
                ConfigApi::setProject(QString::fromLatin1(p.code));
                s.m_appProjectId = QString::fromLatin1(p.projectId);
                s.m_appProjectTag = QString::fromLatin1(p.tag);
            }
        }
    }
    // Only 1 selects release; any other value, 0 included, selects test.
    ConfigApi::setEnv(environmentType == 1 ? QStringLiteral("release") : QStringLiteral("test"));
    // Where the server is and how to recognise it come from the installation's settings.
    KVAppSettings::shared().applyToTransport();
    setupUserAgent(KVLoginHelper::resetReqUseragentWithUid(0, QString()));
}

void KVUdpConfig::setupCookie(const QString &cookie) { ConfigApi::setCookie(cookie); }
void KVUdpConfig::setupUserAgent(const QString &userAgent) { ConfigApi::setUserAgent(userAgent); }
void KVUdpConfig::setupUid(quint64 uid) { ConfigApi::setUid(uid); }

quint64 KVUdpConfig::currentApp()
{
    std::lock_guard lock(shared().m_mutex);
    return shared().m_appType;
}

QString KVUdpConfig::currentAppProjectId()
{
    std::lock_guard lock(shared().m_mutex);
    return shared().m_appProjectId;
}

QString KVUdpConfig::currentAppProjectTag()
{
    std::lock_guard lock(shared().m_mutex);
    return shared().m_appProjectTag;
}

quint64 KVUdpConfig::currentEnvironmentType()
{
    std::lock_guard lock(shared().m_mutex);
    return shared().m_environmentType;
}
