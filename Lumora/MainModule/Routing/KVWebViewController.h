#pragma once

#include "KVScreenLinks.h"

#include <platform/Cancelable.h>
#include <platform/ui/Button.h>
#include <platform/ui/ProgressView.h>
#include <platform/ui/ViewController.h>
#include <platform/web/WebView.h>

#include <QPointer>
#include <QString>

#include <memory>

// The session cookie of the maker's pages.
inline const QByteArray KVWebSessionCookieName = QByteArrayLiteral("my_jcqeod_gjbue_omk");
// The page-script handlers of the bridge.
inline const QString KVWebJSMethodOfNavBack = QStringLiteral("kvWebJSMethodOfNavBack");
inline const QString KVWebJSMethodOfLocalizated = QStringLiteral("kvWebJSMethodOfLocalizated");

// One web page inside the app: agreements, the privacy policy, the account-deletion page and
// pages that routes and message links name. Only http and https addresses load; anything else
// shows the no-network placeholder.
//
// The signed-in session (held when the screen is made) goes only to HTTPS requests to the
// configured session hosts (KVInterfaceConfig): the "Cookie" header and the app's user agent
// with uid and session id are added to each such request, and the page's own cookie lies in
// the page's cookie store for those hosts only. Every other request and frame gets the user
// agent without uid and session, and no cookie. The page's store lives in memory only.
//
// It shows the loading progress as a thin bar, takes its title from the page, hands phone
// links to the phone, opens new-window links in place, and answers kvWebJSMethodOfNavBack and
// kvWebJSMethodOfLocalizated through the bridge. Main thread.
class KVWebViewController : public platform::ViewController,
                            public platform::WebNavigationDelegate,
                            public platform::WebUIDelegate {
    Q_OBJECT
public:
    // The session hosts come from the links' pages; phone links go to their application.
    explicit KVWebViewController(KVScreenLinks links, QObject *parent = nullptr);
    ~KVWebViewController() override;

    QString url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    // Kept for creators; the screen offers no share action either way.
    bool isShareEnable() const { return m_shareEnable; }
    void setIsShareEnable(bool enable) { m_shareEnable = enable; }

    platform::WebView *webView();
    platform::ProgressView *topProgressView();
    // The last main-frame navigation asked for: what a retry loads.
    platform::URLRequest request() const { return m_request; }
    platform::Button *backButton() const { return m_backButton; }

    void configNavigationItem();
    void createUI();
    void addObserver();
    void registerJavascriptMethod();
    void navGoBack();
    // The "Cookie" header value: "my_jcqeod_gjbue_omk=<session id>".
    QString getReqCookieValue() const;
    // The page's session cookie for one host (secure, host-only, same-site lax).
    platform::WebCookie getCookieValue() const;
    void showFailPlaceholderWithError(const platform::WebError &error);

    // The session id as it travels in a cookie: characters a cookie value may not hold are
    // percent-encoded, so an id never ends the cookie or adds another.
    static QByteArray cookieSafeValue(const QString &sessionId);

    // platform::WebNavigationDelegate
    platform::WebNavigationActionPolicy decidePolicyForNavigationAction(platform::WebView *webView,
                                                                        const platform::WebNavigationAction &action) override;
    void didFinishNavigation(platform::WebView *webView) override;
    void didFailProvisionalNavigation(platform::WebView *webView, const platform::WebError &error) override;
    void didFailNavigation(platform::WebView *webView, const platform::WebError &error) override;
    // platform::WebUIDelegate
    platform::WebView *createWebViewWithConfiguration(platform::WebView *webView,
                                                      const platform::WebNavigationAction &action) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewSafeAreaInsetsDidChange() override;

private:
    KVScreenLinks m_links;
    void estimatedProgressDidChange(double progress);
    void titleDidChange(const QString &title);
    platform::HTTPHeaderFields sessionHeadersForRequest(const platform::WebResourceRequest &request) const;
    void startLoading(const QString &userAgent);
    void loadRequest(const platform::URLRequest &request);

    QString m_url;
    bool m_shareEnable = true;
    qint32 m_uid = 0;
    QString m_sessionId;
    QString m_sessionUserAgent;
    platform::URLRequest m_request;
    QPointer<platform::WebView> m_webView; // children of the view, which may go first
    QPointer<platform::ProgressView> m_progressView;
    QPointer<platform::Button> m_backButton;
    platform::Cancelable m_progressReset;
    // Dropped first thing in the destructor: the page answers its pending scripts as it is
    // destroyed with this screen's view, when a QPointer to this screen is not yet cleared.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
