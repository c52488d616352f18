/*
 * Builds the user agent texts for requests and for web pages, both ending in what appFields()
 * joins with slashes. The web text is a base, then kWebTag, then those fields. Its base comes from
 * the cache in the user defaults or, without one, from the provider or a built-in text on the main
 * queue; finishWebUserAgent() then caches it. g_loginMutex guards the version and the provider.
 */
#include "KVLoginHelper.h"

#include "KVUdpConfig.h"

#include <platform/Device.h>
#include <platform/DispatchQueue.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>
#include <QHash>

#include <mutex>

namespace {
// Marks where the base ends and the app's own fields begin; the cuts below search for it.
const QString kWebTag = QStringLiteral("/QuarroUAID");

std::mutex g_loginMutex;
QString g_version;
std::function<QString()> g_provider;

QString defaultPlatformUserAgent()
{
    const platform::Device &device = platform::Device::current();
    return QStringLiteral("Mozilla/5.0 (%1; %2 %3) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148")
        .arg(device.model(), device.systemName(), device.systemVersion());
}

// The seven fields both user agents end with.
QString appFields(qint32 uid, const QString &sessionId)
{
    // One arg() call fills all the places in a single pass, so a "%1" inside a session id stays as
    // it is. For uid 0 the last field is empty and the text ends in a slash.
    return QStringLiteral("%1/%2/%3/%4/IOS/%5/%6/%7")
        .arg(KVUdpConfig::currentAppProjectTag(), KVUdpConfig::currentAppProjectId(), KVLoginHelper::currentDeviceName(),
             sessionId, KVLoginHelper::currentVersion(), QString::number(0), uid == 0 ? QString() : QString::number(uid));
}

QString finishWebUserAgent(QString base, qint32 uid, const QString &sessionId)
{
    // A base that already carries the tag is cut there, so old fields are replaced, not followed
    // by a second set: "X/QuarroUAID/old" becomes "X".
    const int cut = base.indexOf(kWebTag);
    if (cut >= 0)
        base.truncate(cut);
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    defaults.registerDefaults({{QStringLiteral("UserAgent"), base}});
    const QString full = base + kWebTag + QLatin1Char('/') + appFields(uid, sessionId);
    defaults.registerDefaults({{QStringLiteral("UserAgent"), full}});
    // The cache keeps the base without tag and fields, so a later call can add those of another
    // user or session.
    defaults.setValue(kUserDefaultsKeyOfLoginUserAgentCache, base);
    defaults.synchronize();
    return full;
}
} // namespace

QString KVLoginHelper::resetReqUseragentWithUid(qint32 uid, const QString &sessionId)
{
    return QStringLiteral("QuarroReqUAID/") + appFields(uid, sessionId);
}

void KVLoginHelper::resetUseragentWithUid(qint32 uid, const QString &sessionId, std::function<void(const QString &)> complication)
{
    // With a cached base, complication runs on the calling thread before this returns; otherwise
    // it runs later on the main queue.
    const QString cached = platform::UserDefaults::standard().stringForKey(kUserDefaultsKeyOfLoginUserAgentCache);
    if (!cached.isEmpty()) {
        const QString full = finishWebUserAgent(cached, uid, sessionId);
        if (complication)
            complication(full);
        return;
    }
    std::function<QString()> provider;
    {
        // The provider is copied under the lock and called outside it, since the mutex is not
        // recursive and a provider that asks for currentVersion() would deadlock.
        std::lock_guard lock(g_loginMutex);
        provider = g_provider;
    }
    platform::mainQueue().async([uid, sessionId, complication, provider] {
        const QString base = provider ? provider() : defaultPlatformUserAgent();
        // Nothing is cached and complication is not called, so a later call asks again.
        if (base.isEmpty())
            return; // the platform gave no user agent: nothing to hand on
        const QString full = finishWebUserAgent(base, uid, sessionId);
        if (complication)
            complication(full);
    });
}

QString KVLoginHelper::anonymousWebUserAgent(const QString &webUserAgent)
{
    // Swaps the fields of a signed-in user for blank ones: uid 0 and an empty session id. The user
    // defaults are not touched, so the signed-in text stays registered.
    QString base = webUserAgent;
    const int cut = base.indexOf(kWebTag);
    if (cut >= 0)
        base.truncate(cut);
    return base + kWebTag + QLatin1Char('/') + appFields(0, QString());
}

void KVLoginHelper::clearUseragentCache()
{
    // Without the cached base, the next resetUseragentWithUid() asks the provider again.
    platform::UserDefaults::standard().remove(kUserDefaultsKeyOfLoginUserAgentCache);
    platform::UserDefaults::standard().synchronize();
}

QString KVLoginHelper::currentVersion()
{
    std::lock_guard lock(g_loginMutex);
    // The first answer is kept for the process, so the application version has to be set before
    // anything asks; a later change is not seen.
    if (g_version.isEmpty()) {
        g_version = QCoreApplication::applicationVersion();
        if (g_version.isEmpty())
            g_version = QStringLiteral("1.0.0");
    }
    return g_version;
}

QString KVLoginHelper::currentDeviceName() { return deviceNameForMachine(platform::Device::current().model()); }

QString KVLoginHelper::deviceNameForMachine(const QString &machine)
{
    // Built on the first call, which C++ guards against other threads, and only read afterwards,
    // so no lock is needed.
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> t;
        auto add = [&t](std::initializer_list<const char *> ids, const char *name) {
            for (const char *id : ids)
                t.insert(QString::fromLatin1(id), QString::fromLatin1(name));
        };
        add({"i386"}, "iPhone Simulator");
        add({"x86_64"}, "iPad Simulator");
        add({"iPhone1,1", "iPhone1,2", "iPhone2,1"}, "iPhone");
        add({"iPhone3,1", "iPhone3,2", "iPhone3,3"}, "iPhone 4");
        add({"iPhone4,1"}, "iPhone 4s");
        add({"iPhone5,1", "iPhone5,2"}, "iPhone 5");
        add({"iPhone5,3", "iPhone5,4"}, "iPhone 5c");
        add({"iPhone6,1", "iPhone6,2"}, "iPhone 5s");
        add({"iPhone7,1"}, "iPhone 6 Plus");
        add({"iPhone7,2"}, "iPhone 6");
        add({"iPhone8,1"}, "iPhone 6s");
        add({"iPhone8,2"}, "iPhone 6s Plus");
        add({"iPhone9,1"}, "iPhone 7");
        add({"iPhone9,2"}, "iPhone 7 Plus");
        add({"iPhone10,1", "iPhone10,4"}, "iPhone 8");
        add({"iPhone10,2", "iPhone10,5"}, "iPhone 8 Plus");
        add({"iPhone10,3", "iPhone10,6"}, "iPhone X");
        add({"iPhone8,4"}, "iPhone SE");
        add({"iPod1,1", "iPod2,1", "iPod3,1", "iPod4,1", "iPod5,1"}, "iPod Touch");
        add({"iPad1,1"}, "iPad");
        add({"iPad2,1", "iPad2,2", "iPad2,3", "iPad2,4"}, "iPad 2");
        add({"iPad2,5", "iPad2,6", "iPad2,7"}, "iPad Mini");
        add({"iPad3,1", "iPad3,2", "iPad3,3"}, "iPad 3");
        add({"iPad3,4", "iPad3,5", "iPad3,6"}, "iPad 4");
        add({"iPad4,1", "iPad4,2", "iPad4,3"}, "iPad Air");
        add({"iPad4,4", "iPad4,5", "iPad4,6"}, "iPad Mini");
        return t;
    }();
    // An unlisted machine comes back unchanged: "iPhone8,1" gives "iPhone 6s", while "iPhone99,1"
    // stays "iPhone99,1".
    return names.value(machine, machine);
}

void KVLoginHelper::setPlatformUserAgentProvider(std::function<QString()> provider)
{
    std::lock_guard lock(g_loginMutex);
    // An empty function brings back the built-in text. A base that is already cached still goes
    // first.
    g_provider = std::move(provider);
}
