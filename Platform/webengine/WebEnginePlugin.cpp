#include "WebEnginePlugin.h"

#include <QFile>
#include <QNetworkCookie>
#include <QPointer>
#include <QThread>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QtDebug>

#include <utility>

namespace {

using namespace platform;

QNetworkCookie networkCookie(const WebCookie &c)
{
    QNetworkCookie cookie(c.name, c.value);
    cookie.setDomain(c.domain);
    cookie.setPath(c.path);
    if (c.expirationDate.isValid())
        cookie.setExpirationDate(c.expirationDate);
    cookie.setSecure(c.secure);
    cookie.setHttpOnly(c.httpOnly);
    switch (c.sameSite) {
    case WebCookie::SameSite::Default:
        cookie.setSameSitePolicy(QNetworkCookie::SameSite::Default);
        break;
    case WebCookie::SameSite::None:
        cookie.setSameSitePolicy(QNetworkCookie::SameSite::None);
        break;
    case WebCookie::SameSite::Lax:
        cookie.setSameSitePolicy(QNetworkCookie::SameSite::Lax);
        break;
    case WebCookie::SameSite::Strict:
        cookie.setSameSitePolicy(QNetworkCookie::SameSite::Strict);
        break;
    }
    return cookie;
}

WebNavigationType navigationTypeOf(QWebEnginePage::NavigationType type)
{
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked: return WebNavigationType::LinkActivated;
    case QWebEnginePage::NavigationTypeFormSubmitted: return WebNavigationType::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward: return WebNavigationType::BackForward;
    case QWebEnginePage::NavigationTypeReload: return WebNavigationType::Reload;
    case QWebEnginePage::NavigationTypeRedirect: return WebNavigationType::Redirect;
    default: return WebNavigationType::Other;
    }
}

WebNavigationType navigationTypeOf(QWebEngineUrlRequestInfo::NavigationType type)
{
    switch (type) {
    case QWebEngineUrlRequestInfo::NavigationTypeLink: return WebNavigationType::LinkActivated;
    case QWebEngineUrlRequestInfo::NavigationTypeFormSubmitted: return WebNavigationType::FormSubmitted;
    case QWebEngineUrlRequestInfo::NavigationTypeBackForward: return WebNavigationType::BackForward;
    case QWebEngineUrlRequestInfo::NavigationTypeReload: return WebNavigationType::Reload;
    case QWebEngineUrlRequestInfo::NavigationTypeRedirect: return WebNavigationType::Redirect;
    default: return WebNavigationType::Other;
    }
}

// Chromium's network error codes (net/base/net_error_list.h) in the phone's URL error domain.
qint64 urlErrorOf(int netError)
{
    switch (netError) {
    case -3: // ABORTED: stopped, replaced by another load, or refused by the navigation policy
    case -20: // BLOCKED_BY_CLIENT
        return URLErrorCancelled;
    case -7: // TIMED_OUT
    case -118: // CONNECTION_TIMED_OUT
        return URLErrorTimedOut;
    case -105: // NAME_NOT_RESOLVED
    case -137: // NAME_RESOLUTION_FAILED
        return URLErrorCannotFindHost;
    case -102: // CONNECTION_REFUSED
    case -104: // CONNECTION_FAILED
    case -109: // ADDRESS_UNREACHABLE
        return URLErrorCannotConnectToHost;
    case -100: // CONNECTION_CLOSED
    case -101: // CONNECTION_RESET
    case -324: // EMPTY_RESPONSE
        return URLErrorNetworkConnectionLost;
    case -106: // INTERNET_DISCONNECTED
        return URLErrorNotConnectedToInternet;
    case -300: // INVALID_URL
        return URLErrorBadURL;
    case -301: // DISALLOWED_URL_SCHEME
    case -302: // UNKNOWN_URL_SCHEME
        return URLErrorUnsupportedURL;
    default:
        if (netError <= -200 && netError > -300)
            return URLErrorServerCertificateUntrusted;
        if (netError <= -100 && netError > -200)
            return URLErrorSecureConnectionFailed;
        return URLErrorUnknown;
    }
}

// The script side of the bridge: one object the page posts handler name and data to; answers
// come back as the response signal with the page's callback number.
class ScriptBridge : public QObject {
    Q_OBJECT
public:
    explicit ScriptBridge(WebPageHost *host, QObject *parent) : QObject(parent), m_host(host) {}

    // Values cross as QVariant: the channel does not carry QJsonValue arguments faithfully.
    Q_INVOKABLE void post(int callbackId, const QString &handlerName, const QVariant &data)
    {
        QPointer<ScriptBridge> self(this);
        m_host->pageScriptMessage(handlerName, QJsonValue::fromVariant(data), [self, callbackId](const QJsonValue &value) {
            if (self && callbackId > 0)
                emit self->response(callbackId, value.toVariant());
        });
    }

signals:
    void response(int callbackId, const QVariant &data);

private:
    WebPageHost *m_host;
};

// Added to every request of a page's profile. Qt 6 calls it on the main thread.
class HeaderInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    explicit HeaderInterceptor(WebPageHost *host) : m_host(host) {}

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (QThread::currentThread() != thread()) {
            qWarning("WebView: a request was intercepted off the main thread; nothing added to it");
            return;
        }
        WebResourceRequest request;
        request.url = info.requestUrl();
        request.firstPartyUrl = info.firstPartyUrl();
        request.initiator = info.initiator();
        switch (info.resourceType()) {
        case QWebEngineUrlRequestInfo::ResourceTypeMainFrame: request.resourceType = WebResourceType::MainFrame; break;
        case QWebEngineUrlRequestInfo::ResourceTypeSubFrame: request.resourceType = WebResourceType::SubFrame; break;
        default: request.resourceType = WebResourceType::Other; break;
        }
        request.navigationType = navigationTypeOf(info.navigationType());
        for (const auto &field : m_host->pageHeadersForRequest(request))
            info.setHttpHeader(field.first, field.second);
    }

private:
    WebPageHost *m_host;
};

bool isEngineScheme(const QUrl &url)
{
    static const QStringList schemes = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("about"),
                                        QStringLiteral("data"), QStringLiteral("blob"), QStringLiteral("file")};
    return schemes.contains(url.scheme().toLower());
}

class Page : public QWebEnginePage {
public:
    Page(WebPageHost *host, QWebEngineProfile *profile) : QWebEnginePage(profile), m_host(host) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        WebNavigationAction action;
        action.request = URLRequest(url);
        action.navigationType = navigationTypeOf(type);
        action.targetFrame = isMainFrame ? WebFrame::Main : WebFrame::Sub;
        // Addresses the engine cannot load itself (tel:, app schemes) go to the host's policy
        // and then no further: the engine never hands them to the desktop's own handlers.
        const bool allow = m_host->pageDecidePolicy(action) == WebNavigationActionPolicy::Allow && isEngineScheme(url);
        if (!allow && isMainFrame)
            m_refused = url;
        return allow;
    }
    // The app shows no page dialogs and no file choosers of the engine.
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }
    // Page messages may carry what the page holds (its cookie among it): never logged.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}
    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override { return {}; }

public:
    // A main-frame load the navigation policy refused ends without a failure of its own.
    bool takeRefused(const QUrl &url)
    {
        const bool refused = !m_refused.isEmpty() && m_refused == url;
        m_refused.clear();
        return refused;
    }

private:
    WebPageHost *m_host;
    QUrl m_refused;
};

QString bridgeScriptSource()
{
    QFile channelJs(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!channelJs.open(QIODevice::ReadOnly)) {
        qWarning("WebView: qwebchannel.js is missing; pages get no bridge");
        return {};
    }
    const QString channel = QString::fromUtf8(channelJs.readAll());
    // callHandler(name, data, callback) works at once: calls made before the channel is up
    // wait for it. "lumoraBridgeReady" is sent on the document when it is up.
    return QStringLiteral(R"JS((function () {
  if (window.lumoraBridge || typeof qt === 'undefined' || !qt.webChannelTransport) return;
  var pending = [], callbacks = {}, nextId = 1, remote = null;
  function send(name, data, callback) {
    var id = 0;
    if (typeof callback === 'function') { id = nextId++; callbacks[id] = callback; }
    remote.post(id, String(name), data === undefined ? null : data);
  }
  window.lumoraBridge = Object.freeze({
    callHandler: function (name, data, callback) {
      if (typeof data === 'function') { callback = data; data = null; }
      if (remote) send(name, data, callback); else pending.push([name, data, callback]);
    }
  });
%1
  new QWebChannel(qt.webChannelTransport, function (channel) {
    remote = channel.objects.lumoraBridge;
    remote.response.connect(function (id, value) {
      var callback = callbacks[id];
      delete callbacks[id];
      if (callback) callback(value);
    });
    pending.splice(0).forEach(function (p) { send(p[0], p[1], p[2]); });
    document.dispatchEvent(new Event('lumoraBridgeReady'));
  });
})();)JS")
        .arg(channel);
}

class PageBackend final : public WebPageBackend {
public:
    PageBackend(WebPageHost *host, QWidget *parent) : m_host(host)
    {
        // No storage name: off the record; cookies, cache and storage stay in memory.
        m_profile = new QWebEngineProfile();
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        m_profile->setSpellCheckEnabled(false);
        m_interceptor = new HeaderInterceptor(host);
        m_profile->setUrlRequestInterceptor(m_interceptor);
        m_page = new Page(host, m_profile);
        QWebEngineSettings *settings = m_page->settings();
        // Links of other schemes (tel: among them) reach the navigation policy, which refuses
        // them after the host had its say (Page::acceptNavigationRequest).
        settings->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
        settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
        settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);

        m_channel = new QWebChannel(m_page);
        m_channel->registerObject(QStringLiteral("lumoraBridge"), new ScriptBridge(host, m_channel));
        m_page->setWebChannel(m_channel);
        const QString source = bridgeScriptSource();
        if (!source.isEmpty()) {
            QWebEngineScript script;
            script.setName(QStringLiteral("lumoraBridge"));
            script.setSourceCode(source);
            script.setInjectionPoint(QWebEngineScript::DocumentCreation);
            script.setWorldId(QWebEngineScript::MainWorld);
            script.setRunsOnSubFrames(false);
            m_page->scripts().insert(script);
        }

        QObject::connect(m_page, &QWebEnginePage::loadingChanged, m_page, [this](const QWebEngineLoadingInfo &info) {
            loadingChanged(info);
        });
        QObject::connect(m_page, &QWebEnginePage::loadProgress, m_page,
                         [this](int percent) { m_host->pageProgressChanged(qBound(0, percent, 100) / 100.0); });
        QObject::connect(m_page, &QWebEnginePage::titleChanged, m_page,
                         [this](const QString &title) { m_host->pageTitleChanged(ownTitle(title)); });
        QObject::connect(m_page, &QWebEnginePage::urlChanged, m_page, [this](const QUrl &url) { m_host->pageUrlChanged(url); });
        QObject::connect(m_page, &QWebEnginePage::certificateError, m_page, [this](const QWebEngineCertificateError &error) {
            QWebEngineCertificateError e = error;
            const QList<QSslCertificate> chain = e.certificateChain();
            // Only a certificate whose one fault is an unknown authority can be trusted here:
            // names, dates and revocation stay the engine's to check.
            if (e.type() == QWebEngineCertificateError::CertificateAuthorityInvalid && !chain.isEmpty()
                && m_host->pageTrustsCertificate(chain.first().toDer(), e.url()))
                e.acceptCertificate();
            else
                e.rejectCertificate();
        });
        // A response the page cannot show (an attachment, a file of another type) turns the
        // navigation into a download. The app keeps no downloads of pages: it is refused, and
        // the load ends as one the page could not show (see loadingChanged), never as a blank
        // page.
        QObject::connect(m_profile, &QWebEngineProfile::downloadRequested, m_page, [this](QWebEngineDownloadRequest *download) {
            if (download->page() != m_page)
                return;
            download->cancel();
            if (m_loading) {
                m_download = download->url();
                return;
            }
            m_host->pageLoadFinished(false, notShown(download->url()));
        });
        QObject::connect(m_page, &QWebEnginePage::newWindowRequested, m_page, [this](QWebEngineNewWindowRequest &request) {
            WebNavigationAction action;
            action.request = URLRequest(request.requestedUrl());
            action.navigationType = request.isUserInitiated() ? WebNavigationType::LinkActivated : WebNavigationType::Other;
            action.targetFrame = WebFrame::None;
            // No window is opened: the request is left unhandled and the host decides.
            m_host->pageRequestedNewWindow(action);
        });

        m_view = new QWebEngineView(parent);
        m_view->setPage(m_page);
        m_view->setContextMenuPolicy(Qt::NoContextMenu);
        m_view->show();
    }

    ~PageBackend() override
    {
        // The page goes before its profile, the profile before its interceptor.
        delete m_view;
        delete m_page;
        delete m_profile;
        delete m_interceptor;
    }

    QWidget *widget() override { return m_view; }

    void load(const URLRequest &request) override
    {
        QWebEngineHttpRequest r(request.url);
        for (const auto &field : request.headers)
            r.setHeader(field.first, field.second);
        m_page->load(r);
    }
    void reload() override { m_page->triggerAction(QWebEnginePage::Reload); }
    void stopLoading() override { m_page->triggerAction(QWebEnginePage::Stop); }
    bool canGoBack() const override { return m_page->action(QWebEnginePage::Back)->isEnabled(); }
    void goBack() override { m_page->triggerAction(QWebEnginePage::Back); }
    QUrl url() const override { return m_page->url(); }
    QString title() const override { return ownTitle(m_page->title()); }
    bool isLoading() const override { return m_loading; }
    void setCustomUserAgent(const QString &userAgent) override
    {
        m_profile->setHttpUserAgent(userAgent.isEmpty() ? QWebEngineProfile::defaultProfile()->httpUserAgent() : userAgent);
    }
    void setAllowsInlineMediaPlayback(bool allows) override
    {
        m_page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, !allows);
    }
    void setCookie(const WebCookie &cookie, const QUrl &origin) override { m_profile->cookieStore()->setCookie(networkCookie(cookie), origin); }
    void deleteAllCookies() override { m_profile->cookieStore()->deleteAllCookies(); }
    void setCookieFilter(std::function<bool(const WebCookieAccess &)> filter) override
    {
        if (!filter) {
            m_profile->cookieStore()->setCookieFilter(nullptr);
            return;
        }
        m_profile->cookieStore()->setCookieFilter([filter](const QWebEngineCookieStore::FilterRequest &request) {
            return filter(WebCookieAccess{request.origin, request.firstPartyUrl, request.thirdParty});
        });
    }
    void evaluateJavaScript(const QString &script, std::function<void(const QVariant &)> completion) override
    {
        if (completion)
            m_page->runJavaScript(script, QWebEngineScript::MainWorld, [completion](const QVariant &v) { completion(v); });
        else
            m_page->runJavaScript(script, QWebEngineScript::MainWorld);
    }

private:
    // The page's own title. The engine names a page without one (a failed load among them) by
    // its address, which would then stand in the bar; such a page has no title here.
    QString ownTitle(const QString &title) const
    {
        for (const QUrl &url : {m_page->url(), m_page->requestedUrl()}) {
            if (!url.isEmpty() && (title == url.toString() || title == url.toDisplayString() ||
                                   QStringLiteral("//") + title == url.toString(QUrl::RemoveScheme)))
                return {};
        }
        return title;
    }

    // The failure of a load whose response became a download: the phone's web view ends such
    // a load with "frame load interrupted".
    static WebError notShown(const QUrl &url)
    {
        WebError error;
        error.domain = WebKitErrorDomain;
        error.code = WebKitErrorFrameLoadInterruptedByPolicyChange;
        error.localizedDescription = QStringLiteral("The response is a download, which a page does not show");
        error.failingURL = url;
        return error;
    }

    void loadingChanged(const QWebEngineLoadingInfo &info)
    {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            m_loading = true;
            m_download.clear();
            m_host->pageLoadStarted();
            return;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            m_loading = false;
            if (!m_download.isEmpty()) {
                m_host->pageLoadFinished(false, notShown(std::exchange(m_download, QUrl())));
                return;
            }
            m_host->pageLoadFinished(true, {});
            return;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
        case QWebEngineLoadingInfo::LoadFailedStatus: {
            m_loading = false;
            if (!m_download.isEmpty() && info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
                m_page->takeRefused(info.url());
                m_host->pageLoadFinished(false, notShown(std::exchange(m_download, QUrl())));
                return;
            }
            m_download.clear();
            WebError error;
            error.failingURL = info.url();
            error.localizedDescription = info.errorString();
            error.domain = URLErrorDomain;
            if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus || m_page->takeRefused(info.url()))
                error.code = URLErrorCancelled;
            else if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain
                     || info.errorDomain() == QWebEngineLoadingInfo::HttpErrorDomain)
                error.code = URLErrorBadServerResponse;
            else
                error.code = urlErrorOf(info.errorCode());
            m_host->pageLoadFinished(false, error);
            return;
        }
        }
    }

    WebPageHost *m_host;
    QWebEngineProfile *m_profile = nullptr;
    HeaderInterceptor *m_interceptor = nullptr;
    Page *m_page = nullptr;
    QWebChannel *m_channel = nullptr;
    QWebEngineView *m_view = nullptr;
    bool m_loading = false;
    QUrl m_download; // the address of the current load, once it became a download
};

} // namespace

platform::WebPageBackend *WebEnginePlugin::createPage(platform::WebPageHost *host, QWidget *parent)
{
    return new PageBackend(host, parent);
}

QString WebEnginePlugin::defaultUserAgent() const { return QWebEngineProfile::defaultProfile()->httpUserAgent(); }

#include "WebEnginePlugin.moc"
