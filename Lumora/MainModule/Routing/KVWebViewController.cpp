/*
 * Shows a web page in a screen with a back button and a progress bar, and gives the signed-in
 * session to the configured session hosts. Loading waits for the user agent: viewDidLoad() builds
 * the views, observers and script handlers, and the user agent's callback then stores the cookies
 * and starts the first load. From there the web view calls back for navigation decisions, request
 * headers, progress and failures. The session id is fixed at construction, while m_request follows
 * the main frame and is what a retry loads.
 */
#include "KVWebViewController.h"

#include "KVAccountManager.h"
#include "KVInterfaceConfig.h"
#include "KVLocalizedHelper.h"
#include "KVLoginHelper.h"
#include "KVPlaceholderView.h"
#include "Theme.h"
#include "YFPlaceholderContainer.h"

#include <platform/Application.h>
#include <platform/Bundle.h>
#include <platform/DispatchQueue.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/ProgressView.h>
#include <platform/ui/View.h>

#include <QPointer>

using namespace platform;

KVWebViewController::KVWebViewController(KVScreenLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
    // The page gets the session held now, not one signed in later.
    if (const KVAccountPtr account = KVAccountManager::currentAccount()) {
        m_uid = account->uid;
        m_sessionId = account->sessionId;
    }
}

KVWebViewController::~KVWebViewController()
{
    // Expires the token that didFinishNavigation() handed to its script callback, so an answer
    // arriving later returns before it touches this object.
    m_alive.reset();
    m_progressReset.cancel();
    // The delegates and the header rule point straight at this object, so each way back is cut
    // before it goes. The cookie filter holds only its own copy of the hosts and can stay.
    if (m_webView) {
        m_webView->disconnect(this);
        m_webView->setNavigationDelegate(nullptr);
        m_webView->setUIDelegate(nullptr);
        m_webView->setRequestHeaderRule({});
        m_webView->removeHandler(KVWebJSMethodOfNavBack);
        m_webView->removeHandler(KVWebJSMethodOfLocalizated);
    }
}

WebView *KVWebViewController::webView()
{
    // Made on the first call, with the delegates, header rule and cookie filter in place before a
    // caller can load anything.
    if (!m_webView) {
        m_webView = new WebView(view());
        m_webView->setGeometry(0, 0, 0, 0);
        m_webView->setAllowsInlineMediaPlayback(true);
        m_webView->setNavigationDelegate(this);
        m_webView->setUIDelegate(this);
        m_webView->setRequestHeaderRule(
            [this](const WebResourceRequest &request) { return sessionHeadersForRequest(request); });
        // The session hosts' cookies (the session among them) only for their own HTTPS pages:
        // never over plain HTTP (which the engine would allow on the loopback) and never for
        // another site's frames.
        m_webView->setCookieFilter([hosts = m_links.pages.sessionHosts()](const WebCookieAccess &access) {
            if (!hosts.contains(access.url.host().toLower()))
                return true;
            return access.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !access.thirdParty;
        });
    }
    return m_webView;
}

ProgressView *KVWebViewController::topProgressView()
{
    if (!m_progressView) {
        m_progressView = new ProgressView(view());
        m_progressView->setProgressTintColor(mainColor());
        m_progressView->setTrackTintColor(Qt::transparent);
    }
    return m_progressView;
}

void KVWebViewController::viewDidLoad()
{
    static_cast<View *>(view())->setBackgroundColor(Qt::white);
    configNavigationItem();
    createUI();
    addObserver();
    registerJavascriptMethod();
    // The user agent comes through a callback, and the screen may be closed by then; the guarded
    // pointer turns that case into a no-op.
    QPointer<KVWebViewController> self(this);
    KVLoginHelper::resetUseragentWithUid(m_uid, m_sessionId, [self](const QString &userAgent) {
        if (self)
            self->startLoading(userAgent);
    });
}

void KVWebViewController::configNavigationItem()
{
    const Bundle &bundle = Bundle::main();
    m_backButton = new Button(Button::Type::Custom);
    m_backButton->setImage(bundle.imageNamed(QStringLiteral("icon_nav_back_normal")));
    m_backButton->setImage(bundle.imageNamed(QStringLiteral("icon_nav_back_high")), ControlState::Highlighted);
    m_backButton->setFrame(QRectF(0, 0, 40, 44));
    m_backButton->setFixedSize(40, 44);
    QPointer<KVWebViewController> self(this);
    m_backButton->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->navGoBack();
    });
    navigationItem()->setLeftBarButtonItem(new BarButtonItem(m_backButton));
}

void KVWebViewController::createUI()
{
    webView();
    // The bar shares its parent with the web view and overlaps its top edge, so it has to be
    // raised to stay visible.
    topProgressView()->raise();
    viewDidLayoutSubviews();
}

void KVWebViewController::viewDidLayoutSubviews()
{
    // Insets can change before createUI() has run. Leaving here also keeps topProgressView() from
    // creating the bar too early.
    if (!m_webView)
        return;
    // No layout under the bars: the page starts below them.
    const double top = safeAreaInsets().top;
    const double width = view()->width();
    // The height is held at zero or more: a view 40 high with a top inset of 60 gives 0, not -20.
    m_webView->setFrame(QRectF(0, top, width, qMax(0.0, view()->height() - top)));
    topProgressView()->setFrame(QRectF(0, top, width, 1));
}

void KVWebViewController::viewSafeAreaInsetsDidChange() { viewDidLayoutSubviews(); }

void KVWebViewController::addObserver()
{
    connect(webView(), &WebView::estimatedProgressChanged, this, &KVWebViewController::estimatedProgressDidChange);
    connect(webView(), &WebView::titleChanged, this, &KVWebViewController::titleDidChange);
}

void KVWebViewController::registerJavascriptMethod()
{
    QPointer<KVWebViewController> self(this);
    // The page gets its own data back as the reply whether or not a screen was popped, and self is
    // not used after the pop.
    webView()->registerHandler(KVWebJSMethodOfNavBack, [self](const QJsonValue &data, WebView::ScriptHandlerReply reply) {
        if (self && self->navigationController())
            self->navigationController()->popViewControllerAnimated(true);
        reply(data);
    });
    webView()->registerHandler(KVWebJSMethodOfLocalizated, [](const QJsonValue &, WebView::ScriptHandlerReply reply) {
        // The page receives the language type as a decimal number in text form.
        reply(QString::number(quint64(KVLocalizedHelper::currentLanguageType())));
    });
}

void KVWebViewController::startLoading(const QString &userAgent)
{
    // Must be stored before the load starts, because sessionHeadersForRequest() puts this full
    // user agent back on the requests that may carry the session.
    m_sessionUserAgent = userAgent;
    // Pages of other hosts see the app but not who is signed in.
    webView()->setCustomUserAgent(KVLoginHelper::anonymousWebUserAgent(userAgent));
    // The cookie names no domain itself; the URL given with it ties it to one host, so it is set
    // once for each session host, before the first request goes out.
    const WebCookie cookie = getCookieValue();
    for (const QString &host : m_links.pages.sessionHosts())
        webView()->setCookie(cookie, QUrl(QStringLiteral("https://%1/").arg(host)));
    m_request = URLRequest(QUrl(m_url));
    loadRequest(m_request);
    topProgressView()->setProgress(0.1, true);
}

void KVWebViewController::loadRequest(const URLRequest &request)
{
    // The last load's full bar is about to clear; it must not clear this one's.
    m_progressReset.cancel();
    // An address that is not a web page never reaches the engine; it ends in the same placeholder
    // as a failed load.
    if (!KVInterfaceConfig::isWebPageUrl(request.url)) {
        showFailPlaceholderWithError(WebError{URLErrorDomain, URLErrorUnsupportedURL, QString(), request.url});
        return;
    }
    webView()->loadRequest(request);
}

// Percent-encodes the UTF-8 bytes that a cookie value may not hold. "a b;" becomes "a%20b%3B", and
// "%" itself becomes "%25", so the result can be decoded without ambiguity. The output is pure
// ASCII, which is why the callers can convert it through Latin-1 without loss.
QByteArray KVWebViewController::cookieSafeValue(const QString &sessionId)
{
    // The characters a cookie value may hold (RFC 6265 cookie-octet) but "%", which encodes.
    static const auto allowed = [](uchar c) {
        return c == 0x21 || (c >= 0x23 && c <= 0x2B && c != 0x25) || (c >= 0x2D && c <= 0x3A)
               || (c >= 0x3C && c <= 0x5B) || (c >= 0x5D && c <= 0x7E);
    };
    QByteArray out;
    for (const char ch : sessionId.toUtf8()) {
        // Bytes above 0x7F may be negative as plain char; the unsigned value gives the right range
        // checks and two hex digits, as in "%C3%A9" for "é".
        const uchar c = uchar(ch);
        if (allowed(c)) {
            out.append(ch);
        } else {
            out.append('%');
            // Padding keeps each escape at two digits: byte 0x0A gives "a", then "0a", then "0A".
            out.append(QByteArray::number(c, 16).rightJustified(2, '0').toUpper());
        }
    }
    return out;
}

QString KVWebViewController::getReqCookieValue() const
{
    return QStringLiteral("%1=%2").arg(QString::fromLatin1(KVWebSessionCookieName), QString::fromLatin1(cookieSafeValue(m_sessionId)));
}

WebCookie KVWebViewController::getCookieValue() const
{
    WebCookie cookie;
    cookie.name = KVWebSessionCookieName;
    cookie.value = cookieSafeValue(m_sessionId);
    // The root path makes the cookie valid for the whole host, secure limits it to HTTPS, and Lax
    // lets it go along when a link from another site opens the page at top level.
    cookie.path = QStringLiteral("/");
    cookie.secure = true;
    cookie.sameSite = WebCookie::SameSite::Lax;
    return cookie;
}

// Called through the rule set in webView(); an empty result adds no headers. A session host's page
// at top level that fetches from another session host gets the headers. The same page framed
// inside another site does not, because the first-party address is then the other site's.
HTTPHeaderFields KVWebViewController::sessionHeadersForRequest(const WebResourceRequest &request) const
{
    const KVInterfaceConfig &config = m_links.pages;
    if (!config.isSessionUrl(request.url))
        return {};
    // Beyond the page's own navigation, only what a session host's page asks for, inside a
    // session host's page: frames and scripts of other origins get nothing.
    if (request.resourceType != WebResourceType::MainFrame
        && !(config.isSessionUrl(request.initiator) && config.isSessionUrl(request.firstPartyUrl)))
        return {};
    HTTPHeaderFields fields;
    fields.append(qMakePair(QByteArrayLiteral("Cookie"), getReqCookieValue().toLatin1()));
    if (!m_sessionUserAgent.isEmpty())
        fields.append(qMakePair(QByteArrayLiteral("User-Agent"), m_sessionUserAgent.toUtf8()));
    return fields;
}

void KVWebViewController::estimatedProgressDidChange(double progress)
{
    // A started load already shows 0.1, so smaller estimates are ignored rather than pulling the
    // bar back. An estimate of 0.05 changes nothing, 0.6 moves the bar, and 1.0 clears it after a
    // short delay.
    if (progress <= 0.1)
        return;
    if (progress >= 1.0) {
        m_progressReset.cancel();
        QPointer<KVWebViewController> self(this);
        m_progressReset = mainQueue().after(0.1, [self] {
            if (self)
                self->topProgressView()->setProgress(0, false);
        });
        return;
    }
    topProgressView()->setProgress(progress, true);
}

void KVWebViewController::titleDidChange(const QString &title) { navigationItem()->setTitle(title); }

WebNavigationActionPolicy KVWebViewController::decidePolicyForNavigationAction(WebView *webView, const WebNavigationAction &action)
{
    const QUrl url = action.request.url;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("tel")) {
        // The number is taken out of the page's link and put into a new "telprompt" address. The
        // navigation itself is cancelled, since a phone link has no page to show.
        const QUrl dial = Application::phoneURL(QStringLiteral("telprompt"), Application::phoneNumberOfURL(url));
        // Off the main thread the call is queued with the application pointer instead of this, so
        // it does not depend on the screen still being open.
        if (isMainThread())
            m_links.application.openURL(dial);
        else
            mainQueue().async([application = &m_links.application, dial] { application->openURL(dial); });
        return WebNavigationActionPolicy::Cancel;
    }
    const bool webPage = KVInterfaceConfig::isWebPageUrl(url);
    switch (action.targetFrame) {
    case WebFrame::Main:
        // Only the page's own navigations are what a retry loads, not those of its frames.
        m_request = action.request;
        if (!webPage) {
            showFailPlaceholderWithError(WebError{URLErrorDomain, URLErrorUnsupportedURL, QString(), url});
            return WebNavigationActionPolicy::Cancel;
        }
        break;
    case WebFrame::Sub:
        // A frame may be blank; it loads nothing but web pages.
        if (!webPage && scheme != QLatin1String("about"))
            return WebNavigationActionPolicy::Cancel;
        break;
    case WebFrame::None:
        // A link asking for a new window opens here.
        if (!webPage)
            return WebNavigationActionPolicy::Cancel;
        webView->loadRequest(action.request);
        break;
    }
    return WebNavigationActionPolicy::Allow;
}

WebView *KVWebViewController::createWebViewWithConfiguration(WebView *webView, const WebNavigationAction &action)
{
    if (action.targetFrame != WebFrame::Main)
        webView->loadRequest(action.request);
    return nullptr;
}

void KVWebViewController::didFinishNavigation(WebView *webView)
{
    // A page that came without a byte would leave the screen white with nothing to retry: it
    // fails as the phone's zero-byte resource. The size is the page's own navigation entry's.
    const std::weak_ptr<bool> alive = m_alive;
    const QUrl url = webView->url();
    // Without a navigation entry the script answers -1, so an unknown size is not taken for an
    // empty page.
    webView->evaluateJavaScript(QStringLiteral("(function () { var n = performance.getEntriesByType('navigation')[0];"
                                               " return n ? n.encodedBodySize : -1; })()"),
                                [self = this, alive, url](const QVariant &size) {
                                    // The answer comes later: by then the screen may be gone or
                                    // the web view may be at another address, and the size would
                                    // say nothing about the page now shown.
                                    if (alive.expired() || !self->m_webView || self->m_webView->url() != url)
                                        return;
                                    bool ok = false;
                                    // A value that is not a number also converts to 0, so the flag
                                    // is needed to tell it from a real zero. It is read after the
                                    // conversion has set it.
                                    if (size.toLongLong(&ok) == 0 && ok)
                                        self->showFailPlaceholderWithError(WebError{URLErrorDomain, URLErrorZeroByteResource, QString(), url});
                                });
}

void KVWebViewController::didFailProvisionalNavigation(WebView *, const WebError &error) { showFailPlaceholderWithError(error); }

void KVWebViewController::didFailNavigation(WebView *, const WebError &error) { showFailPlaceholderWithError(error); }

void KVWebViewController::showFailPlaceholderWithError(const WebError &error)
{
    // A cancelled load is no failure to report, for instance when a new load replaces a running
    // one; a placeholder would then cover the page that is coming.
    if ((error.domain == URLErrorDomain && error.code == URLErrorCancelled)
        || (error.domain == WebKitErrorDomain && error.code == WebKitErrorCannotShowURL))
        return;
    m_progressReset.cancel();
    topProgressView()->setProgress(0, false);
    QPointer<KVWebViewController> self(this);
    yf_showPlaceholderViewWithType(view(), KVPlaceholderViewTypeNoNetwork, [self] {
        if (!self)
            return;
        // The old placeholder goes first because loadRequest() can show a new one at once, for an
        // address that is not a web page, and removing afterwards would take that one away.
        yf_removePlaceholderView(self->view());
        self->loadRequest(self->m_request);
        self->topProgressView()->setProgress(0.1, true);
    });
}

// Closes the screen without stepping through the page's own history. Presented alone or as the
// only controller of its stack, it is dismissed through its presenter; with another screen beneath
// it on the stack, it is popped.
void KVWebViewController::navGoBack()
{
    NavigationController *nav = navigationController();
    ViewController *presenter = presentingViewController();
    if (presenter && (!nav || (nav->viewControllers().size() == 1 && nav->viewControllers().first() == this))) {
        presenter->dismissViewControllerAnimated(true);
        return;
    }
    if (nav)
        nav->popViewControllerAnimated(true);
}
