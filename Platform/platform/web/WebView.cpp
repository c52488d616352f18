#include "WebView.h"

#include "WebEngineBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QPluginLoader>
#include <QtDebug>

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>

// Qt's process-wide context that others share (QtGui exports these two).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();

namespace platform {

QByteArray URLRequest::valueForHTTPHeaderField(const QByteArray &name) const
{
    for (const auto &field : headers)
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    return {};
}

void URLRequest::setValueForHTTPHeaderField(const QByteArray &value, const QByteArray &name)
{
    headers.removeIf([&](const auto &field) { return field.first.compare(name, Qt::CaseInsensitive) == 0; });
    if (!value.isEmpty())
        headers.append(qMakePair(name, value));
}

namespace {

constexpr char kModuleName[] = "libLumoraWebEngine.so";

struct Engine {
    std::once_flag once;
    WebEngineBackend *backend = nullptr;
    QString error;
    std::mutex mutex;
    QList<QByteArray> trusted; // DER
};

// The DER bytes of a certificate given as PEM text or as DER; empty when PEM text holds none.
QByteArray derOfCertificate(const QByteArray &certificate)
{
    static const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    static const QByteArray end = "-----END CERTIFICATE-----";
    const qsizetype from = certificate.indexOf(begin);
    if (from < 0)
        return certificate.trimmed().startsWith("-----") ? QByteArray() : certificate;
    const qsizetype to = certificate.indexOf(end, from);
    if (to < 0)
        return {};
    QByteArray body = certificate.mid(from + begin.size(), to - from - begin.size()).simplified();
    body.replace(' ', "");
    const auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

Engine &engine()
{
    static Engine e;
    return e;
}

// The folders the module may lie in: LUMORA_PLUGIN_PATH, "lumora-plugins" beside the platform
// library, and lib/lumora-plugins beside the program's folder.
QStringList moduleFolders()
{
    QStringList folders;
    const QString env = qEnvironmentVariable("LUMORA_PLUGIN_PATH");
    if (!env.isEmpty())
        folders += env.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&moduleFolders), &info) && info.dli_fname)
        folders << QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QStringLiteral("/lumora-plugins");
    folders << QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/lumora-plugins");
    return folders;
}

// The engine's own set-up report (its graphics context, its start parameters) and Chromium's
// log lines are for whoever looks into the engine: LUMORA_WEB_ENGINE_LOG=1 (or logging rules
// that name the engine's categories) lets them through.
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

void quietEngineCategories(QLoggingCategory *category)
{
    if (g_previousFilter)
        g_previousFilter(category);
    if (qstrncmp(category->categoryName(), "qt.webengine", 12) == 0) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
    }
}

// The engine's start-up remarks that come without a category: what it finds of the machine
// (no sandbox for root, no graphics context offscreen), not faults of the app.
QtMessageHandler g_previousHandler = nullptr;

void dropEngineRemarks(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    static const QStringList remarks = {
        QStringLiteral("Sandboxing disabled by user."),
        QStringLiteral("WebEngineContext used before QtWebEngineCore::initialize() or OpenGL context creation failed."),
        QStringLiteral("No suitable graphics backend found"),
    };
    if (type != QtCriticalMsg && type != QtFatalMsg && remarks.contains(text.trimmed()))
        return;
    // Qt answers its own default handler as the previous one when none was installed.
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

void quietEngineLogs()
{
    if (qEnvironmentVariableIntValue("LUMORA_WEB_ENGINE_LOG") != 0 || qgetenv("QT_LOGGING_RULES").contains("webengine"))
        return;
    g_previousFilter = QLoggingCategory::installFilter(quietEngineCategories);
    g_previousHandler = qInstallMessageHandler(dropEngineRemarks);
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level")) {
        // Fatal messages only (Chromium's levels: 0 info, 1 warning, 2 error, 3 fatal).
        flags += flags.isEmpty() ? "--log-level=3" : " --log-level=3";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

void loadEngine()
{
    Engine &e = engine();
    // Chromium refuses to run its sandbox as root; only then is it switched off.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    quietEngineLogs();
    // The engine draws through a context shared with the application's; a program that links
    // it gets one made before the application starts. Loaded later, it gets it here, so that
    // programs without pages never set up graphics contexts for it. Where the platform has no
    // graphics contexts (offscreen) the context stays uncreated and the engine draws in
    // software.
    if (!qt_gl_global_share_context()) {
        auto *context = new QOpenGLContext(QCoreApplication::instance());
        context->create();
        qt_gl_set_global_share_context(context);
    }
    QStringList tried;
    for (const QString &folder : moduleFolders()) {
        const QString path = QDir(folder).absoluteFilePath(QString::fromLatin1(kModuleName));
        if (!QFileInfo::exists(path))
            continue;
        QPluginLoader loader(path);
        QObject *instance = loader.instance();
        if (auto *backend = qobject_cast<WebEngineBackend *>(instance)) {
            std::lock_guard lock(e.mutex);
            e.backend = backend;
            return;
        }
        tried << path + QStringLiteral(": ") + loader.errorString();
    }
    e.error = tried.isEmpty() ? QStringLiteral("the web engine module %1 was not found in %2")
                                    .arg(QString::fromLatin1(kModuleName), moduleFolders().join(QStringLiteral(", ")))
                              : tried.join(QStringLiteral("; "));
    qWarning().noquote() << "WebView:" << e.error;
}

WebEngineBackend *backend()
{
    Engine &e = engine();
    std::call_once(e.once, loadEngine);
    return e.backend;
}

} // namespace

class WebView::Host final : public WebPageHost {
public:
    explicit Host(WebView *view) : m_view(view) {}

    void pageLoadStarted() override
    {
        emit m_view->loadingChanged(true);
        if (m_view->m_navigationDelegate)
            m_view->m_navigationDelegate->didStartProvisionalNavigation(m_view);
    }
    void pageProgressChanged(double progress) override
    {
        if (qFuzzyCompare(progress, m_view->m_progress))
            return;
        m_view->m_progress = progress;
        emit m_view->estimatedProgressChanged(progress);
    }
    void pageTitleChanged(const QString &title) override { emit m_view->titleChanged(title); }
    void pageUrlChanged(const QUrl &url) override { emit m_view->urlChanged(url); }
    void pageLoadFinished(bool ok, const WebError &error) override
    {
        emit m_view->loadingChanged(false);
        WebNavigationDelegate *delegate = m_view->m_navigationDelegate;
        if (!delegate)
            return;
        if (ok)
            delegate->didFinishNavigation(m_view);
        else
            delegate->didFailProvisionalNavigation(m_view, error);
    }
    WebNavigationActionPolicy pageDecidePolicy(const WebNavigationAction &action) override
    {
        WebNavigationDelegate *delegate = m_view->m_navigationDelegate;
        return delegate ? delegate->decidePolicyForNavigationAction(m_view, action) : WebNavigationActionPolicy::Allow;
    }
    void pageRequestedNewWindow(const WebNavigationAction &action) override
    {
        if (m_view->m_uiDelegate)
            m_view->m_uiDelegate->createWebViewWithConfiguration(m_view, action);
    }
    HTTPHeaderFields pageHeadersForRequest(const WebResourceRequest &request) override
    {
        return m_view->m_headerRule ? m_view->m_headerRule(request) : HTTPHeaderFields();
    }
    void pageScriptMessage(const QString &handlerName, const QJsonValue &data, std::function<void(const QJsonValue &)> reply) override
    {
        const auto it = m_view->m_handlers.constFind(handlerName);
        if (it == m_view->m_handlers.constEnd() || !*it)
            return; // no such handler: the page's callback is never called
        // The handler may run its reply later, or never; it must not run twice.
        auto replied = std::make_shared<bool>(false);
        ScriptHandler handler = *it;
        handler(data, [reply = std::move(reply), replied](const QJsonValue &value) {
            if (*replied)
                return;
            *replied = true;
            reply(value);
        });
    }
    bool pageTrustsCertificate(const QByteArray &leafDer, const QUrl &) override
    {
        return !leafDer.isEmpty() && WebView::trustedServerCertificates().contains(leafDer);
    }

private:
    WebView *m_view;
};

WebView::WebView(QWidget *parent) : View(parent), m_host(std::make_unique<Host>(this))
{
    setBackgroundColor(Qt::white);
    if (WebEngineBackend *b = backend()) {
        m_page.reset(b->createPage(m_host.get(), this));
        if (m_page && m_page->widget())
            m_page->widget()->setGeometry(rect());
    }
}

WebView::~WebView()
{
    m_navigationDelegate = nullptr;
    m_uiDelegate = nullptr;
    m_headerRule = {};
    m_handlers.clear();
    m_page.reset(); // before the host it calls
}

QString WebView::engineError()
{
    backend();
    return engine().error;
}

bool WebView::isEngineLoaded()
{
    // Without loading it: true only once a web view (or defaultUserAgent) loaded it.
    Engine &e = engine();
    std::lock_guard lock(e.mutex);
    return e.backend != nullptr;
}

QString WebView::defaultUserAgent()
{
    WebEngineBackend *b = backend();
    return b ? b->defaultUserAgent() : QString();
}

void WebView::loadRequest(const URLRequest &request)
{
    if (m_page) {
        m_page->load(request);
        return;
    }
    m_host->pageLoadStarted();
    m_host->pageLoadFinished(false, WebError{URLErrorDomain, URLErrorUnknown, engineError(), request.url});
}

void WebView::reload()
{
    if (m_page)
        m_page->reload();
}

void WebView::stopLoading()
{
    if (m_page)
        m_page->stopLoading();
}

bool WebView::canGoBack() const { return m_page && m_page->canGoBack(); }

void WebView::goBack()
{
    if (m_page)
        m_page->goBack();
}

QUrl WebView::url() const { return m_page ? m_page->url() : QUrl(); }

QString WebView::title() const { return m_page ? m_page->title() : QString(); }

bool WebView::isLoading() const { return m_page && m_page->isLoading(); }

void WebView::setCustomUserAgent(const QString &userAgent)
{
    m_customUserAgent = userAgent;
    if (m_page)
        m_page->setCustomUserAgent(userAgent);
}

void WebView::setAllowsInlineMediaPlayback(bool allows)
{
    m_inlineMedia = allows;
    if (m_page)
        m_page->setAllowsInlineMediaPlayback(allows);
}

void WebView::setCookie(const WebCookie &cookie, const QUrl &origin)
{
    if (m_page)
        m_page->setCookie(cookie, origin);
}

void WebView::deleteAllCookies()
{
    if (m_page)
        m_page->deleteAllCookies();
}

void WebView::setCookieFilter(CookieFilter filter)
{
    if (m_page)
        m_page->setCookieFilter(std::move(filter));
}

void WebView::registerHandler(const QString &name, ScriptHandler handler) { m_handlers.insert(name, std::move(handler)); }

void WebView::removeHandler(const QString &name) { m_handlers.remove(name); }

void WebView::evaluateJavaScript(const QString &script, std::function<void(const QVariant &)> completion)
{
    if (m_page)
        m_page->evaluateJavaScript(script, std::move(completion));
    else if (completion)
        completion(QVariant());
}

void WebView::setTrustedServerCertificates(const QList<QByteArray> &certificates)
{
    QList<QByteArray> der;
    for (const QByteArray &certificate : certificates) {
        const QByteArray d = derOfCertificate(certificate);
        if (!d.isEmpty())
            der.append(d);
    }
    Engine &e = engine();
    std::lock_guard lock(e.mutex);
    e.trusted = der;
}

QList<QByteArray> WebView::trustedServerCertificates()
{
    Engine &e = engine();
    std::lock_guard lock(e.mutex);
    return e.trusted;
}

void WebView::layoutSubviews()
{
    if (m_page && m_page->widget())
        m_page->widget()->setGeometry(rect());
}

} // namespace platform
