/*
 * Keeps the web addresses and session hosts read from the settings, and judges which URLs may be
 * loaded and which may carry the session. One mutex guards the fields for loading, getters and
 * setters alike. The two agreement addresses are built from the host on first read, so a host set
 * afterwards does not alter one already built.
 */
#include "KVInterfaceConfig.h"

#include "KVAppSettings.h"

KVInterfaceConfig::KVInterfaceConfig() { load(); }

void KVInterfaceConfig::load()
{
    const KVAppSettings &settings = KVAppSettings::shared();
    std::lock_guard lock(m_mutex);
    m_hostUrl = settings.webHostUrl();
    // A cleared string is null, which marks the address as not built yet.
    m_userProtocolUrl.clear();
    m_privacyUrl.clear();
    m_logoutUrl = settings.accountDeletionUrl();
    m_setLogoutUrl.clear();
    m_sessionHosts = settings.webSessionHosts();
}

void KVInterfaceConfig::reset() { shared().load(); }

QString KVInterfaceConfig::hostUrl() const
{
    std::lock_guard lock(m_mutex);
    return m_hostUrl;
}

void KVInterfaceConfig::setHostUrl(const QString &hostUrl)
{
    std::lock_guard lock(m_mutex);
    m_hostUrl = hostUrl;
}

QString KVInterfaceConfig::userProtocolUrl()
{
    std::lock_guard lock(m_mutex);
    if (m_userProtocolUrl.isNull())
        m_userProtocolUrl = QStringLiteral("%1/user_agreement.html").arg(m_hostUrl);
    return m_userProtocolUrl;
}

void KVInterfaceConfig::setUserProtocolUrl(const QString &url)
{
    std::lock_guard lock(m_mutex);
    // Null is stored as an empty, non-null string; otherwise the next read would take it for
    // unbuilt and put the default address in its place.
    m_userProtocolUrl = url.isNull() ? QStringLiteral("") : url;
}

QString KVInterfaceConfig::privacyUrl()
{
    std::lock_guard lock(m_mutex);
    if (m_privacyUrl.isNull())
        m_privacyUrl = QStringLiteral("%1/privacy.html").arg(m_hostUrl);
    return m_privacyUrl;
}

void KVInterfaceConfig::setPrivacyUrl(const QString &url)
{
    std::lock_guard lock(m_mutex);
    m_privacyUrl = url.isNull() ? QStringLiteral("") : url;
}

QString KVInterfaceConfig::logoutUrl() const
{
    std::lock_guard lock(m_mutex);
    return m_logoutUrl;
}

void KVInterfaceConfig::setLogoutUrl(const QString &url)
{
    std::lock_guard lock(m_mutex);
    m_setLogoutUrl = url;
}

QStringList KVInterfaceConfig::sessionHosts() const
{
    std::lock_guard lock(m_mutex);
    return m_sessionHosts;
}

bool KVInterfaceConfig::isSessionUrl(const QUrl &url) const
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return false;
    // Hosts are compared whole: a subdomain of a listed host does not match, and a listed entry
    // must be in lower case to match.
    const QString host = url.host().toLower();
    std::lock_guard lock(m_mutex);
    return !host.isEmpty() && m_sessionHosts.contains(host);
}

bool KVInterfaceConfig::isWebPageUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
