#pragma once

#include <platform/PlatformExport.h>

#include "../ui/View.h"
#include "WebTypes.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QVariant>

#include <functional>
#include <memory>

namespace platform PLATFORM_EXPORT {

class WebPageBackend;
class WebView;

// Decides and hears about a web view's navigations (main thread).
class WebNavigationDelegate {
public:
    virtual ~WebNavigationDelegate() = default;
    // Answered before the navigation starts; the default allows it.
    virtual WebNavigationActionPolicy decidePolicyForNavigationAction(WebView *, const WebNavigationAction &)
    {
        return WebNavigationActionPolicy::Allow;
    }
    virtual void didStartProvisionalNavigation(WebView *) {}
    virtual void didFinishNavigation(WebView *) {}
    // The load failed before the page came (no connection, refused, bad address, stopped).
    virtual void didFailProvisionalNavigation(WebView *, const WebError &) {}
    // The page came but did not finish.
    virtual void didFailNavigation(WebView *, const WebError &) {}
};

// Hears what a page asks of the app's user interface (main thread).
class WebUIDelegate {
public:
    virtual ~WebUIDelegate() = default;
    // A link or script asked for a new window (the action's target frame is None). The
    // stand-in never opens another window: the answer is only whether the delegate took the
    // action; the default leaves it.
    virtual WebView *createWebViewWithConfiguration(WebView *, const WebNavigationAction &) { return nullptr; }
};

// A web page in a view. The engine (a module of its own) is loaded when the first web view is
// made. Each web view keeps its cookies, cache and storage in memory, for itself: nothing of a
// page reaches the disk, and two web views share nothing.
//
// Estimated progress, title and address are observable through the signals below. Main thread.
class WebView : public View {
    Q_OBJECT
public:
    using ScriptHandlerReply = std::function<void(const QJsonValue &)>;
    // A handler the page calls through the bridge; reply answers the page (at most once).
    using ScriptHandler = std::function<void(const QJsonValue &data, ScriptHandlerReply reply)>;
    // Header fields to add to one request of the page (called for every request, main thread).
    using RequestHeaderRule = std::function<HTTPHeaderFields(const WebResourceRequest &)>;

    explicit WebView(QWidget *parent = nullptr);
    ~WebView() override;

    // Whether the engine could be loaded; when not, every load fails with engineError().
    bool hasEngine() const { return m_page != nullptr; }
    static QString engineError();
    static bool isEngineLoaded();
    // The engine's own user agent (loads the engine).
    static QString defaultUserAgent();

    WebNavigationDelegate *navigationDelegate() const { return m_navigationDelegate; }
    void setNavigationDelegate(WebNavigationDelegate *delegate) { m_navigationDelegate = delegate; }
    WebUIDelegate *uiDelegate() const { return m_uiDelegate; }
    void setUIDelegate(WebUIDelegate *delegate) { m_uiDelegate = delegate; }

    void loadRequest(const URLRequest &request);
    void reload();
    void stopLoading();
    bool canGoBack() const;
    void goBack();

    QUrl url() const;
    QString title() const;
    double estimatedProgress() const { return m_progress; }
    bool isLoading() const;

    // The user agent of every request and of navigator.userAgent; empty: the engine's own.
    QString customUserAgent() const { return m_customUserAgent; }
    void setCustomUserAgent(const QString &userAgent);
    bool allowsInlineMediaPlayback() const { return m_inlineMedia; }
    void setAllowsInlineMediaPlayback(bool allows);
    void setRequestHeaderRule(RequestHeaderRule rule) { m_headerRule = std::move(rule); }

    // The web view's cookie store. A cookie without a domain belongs to the origin's host only.
    void setCookie(const WebCookie &cookie, const QUrl &origin);
    void deleteAllCookies();
    // Whether cookies may be used for one access; all are allowed without a filter. The
    // filter runs on the engine's network thread, maybe for several accesses at once: it may
    // read only what it holds itself.
    using CookieFilter = std::function<bool(const WebCookieAccess &)>;
    void setCookieFilter(CookieFilter filter);

    // The page's script bridge: window.lumoraBridge.callHandler(name, data, callback) in the
    // main frame calls the handler registered under the name; the callback gets its reply.
    void registerHandler(const QString &name, ScriptHandler handler);
    void removeHandler(const QString &name);

    void evaluateJavaScript(const QString &script, std::function<void(const QVariant &)> completion = {});

    // Server certificates trusted beside the system's (by exact certificate, host names still
    // checked): for tests and private installations; the app adds none. Each is PEM text (one
    // certificate) or DER; kept and answered as DER. Process-wide.
    static void setTrustedServerCertificates(const QList<QByteArray> &certificates);
    static QList<QByteArray> trustedServerCertificates();

signals:
    void estimatedProgressChanged(double progress);
    void titleChanged(const QString &title);
    void urlChanged(const QUrl &url);
    void loadingChanged(bool loading);

protected:
    void layoutSubviews() override;

private:
    class Host;
    friend class Host;

    std::unique_ptr<Host> m_host;
    std::unique_ptr<WebPageBackend> m_page;
    WebNavigationDelegate *m_navigationDelegate = nullptr;
    WebUIDelegate *m_uiDelegate = nullptr;
    RequestHeaderRule m_headerRule;
    QHash<QString, ScriptHandler> m_handlers;
    QString m_customUserAgent;
    bool m_inlineMedia = false;
    double m_progress = 0;
};

} // namespace platform
