#pragma once

#include <platform/PlatformExport.h>

#include "WebTypes.h"

#include <QJsonValue>
#include <QList>
#include <QVariant>
#include <QtPlugin>

#include <functional>

class QWidget;

namespace platform PLATFORM_EXPORT {

// The seam between WebView and the web engine module, which is loaded on first use so that a
// program that never shows a page never maps the engine. Everything here runs on the main
// thread.

// What the engine asks of the web view that owns a page.
class WebPageHost {
public:
    virtual ~WebPageHost() = default;
    virtual void pageLoadStarted() = 0;
    virtual void pageProgressChanged(double progress) = 0; // 0 to 1
    virtual void pageTitleChanged(const QString &title) = 0;
    virtual void pageUrlChanged(const QUrl &url) = 0;
    // Succeeded, or failed with the error (a stopped load fails as cancelled).
    virtual void pageLoadFinished(bool ok, const WebError &error) = 0;
    virtual WebNavigationActionPolicy pageDecidePolicy(const WebNavigationAction &action) = 0;
    // A link or script asked for a new window; the engine makes none.
    virtual void pageRequestedNewWindow(const WebNavigationAction &action) = 0;
    // Header fields to add to a request the page makes.
    virtual HTTPHeaderFields pageHeadersForRequest(const WebResourceRequest &request) = 0;
    // The page called a bridge handler; reply (at most once) answers the page's callback.
    virtual void pageScriptMessage(const QString &handlerName, const QJsonValue &data,
                                   std::function<void(const QJsonValue &)> reply) = 0;
    // Whether a server certificate (DER) the system does not trust is trusted all the same.
    virtual bool pageTrustsCertificate(const QByteArray &leafDer, const QUrl &url) = 0;
};

// One page of the engine: its widget and what the web view drives.
class WebPageBackend {
public:
    virtual ~WebPageBackend() = default;
    virtual QWidget *widget() = 0;
    virtual void load(const URLRequest &request) = 0;
    virtual void reload() = 0;
    virtual void stopLoading() = 0;
    virtual bool canGoBack() const = 0;
    virtual void goBack() = 0;
    virtual QUrl url() const = 0;
    virtual QString title() const = 0;
    virtual bool isLoading() const = 0;
    virtual void setCustomUserAgent(const QString &userAgent) = 0;
    virtual void setAllowsInlineMediaPlayback(bool allows) = 0;
    // The page's cookie store (kept in memory only, with the page).
    virtual void setCookie(const WebCookie &cookie, const QUrl &origin) = 0;
    virtual void deleteAllCookies() = 0;
    // Runs on the engine's network thread, possibly at once for several requests.
    virtual void setCookieFilter(std::function<bool(const WebCookieAccess &)> filter) = 0;
    virtual void evaluateJavaScript(const QString &script, std::function<void(const QVariant &)> completion) = 0;
};

class WebEngineBackend {
public:
    virtual ~WebEngineBackend() = default;
    // A page whose widget is a child of parent; the caller owns the page.
    virtual WebPageBackend *createPage(WebPageHost *host, QWidget *parent) = 0;
    virtual QString defaultUserAgent() const = 0;
};

} // namespace platform

#define PlatformWebEngineBackend_iid "org.lumora.platform.WebEngineBackend/2"
Q_DECLARE_INTERFACE(platform::WebEngineBackend, PlatformWebEngineBackend_iid)
