// The web page screen: progress, title, phone links, new-window links, the placeholder and its
// retry, other schemes, the bridge's two handlers and going back; and the page addresses.
#include "KVApp.h"
#include "WebTestFixture.h"

#include "KVGradientButton.h"
#include "KVLocalizedHelper.h"
#include "KVPlaceholderView.h"
#include "Theme.h"
#include "YFPlaceholderContainer.h"

#include <platform/Application.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/ProgressView.h>

#include <QTest>

namespace {

// Both values go in with a single arg call, so a "%1" or "%2" inside the title or body is kept as
// text and not taken for a place marker. The bytes are UTF-8 but the markup names no charset, so a
// page with Chinese text depends on the Content-Type header to be read correctly.
QByteArray titled(const QString &title, const QString &body = QString())
{
    return QStringLiteral("<!DOCTYPE html><html><head><title>%1</title></head><body>%2</body></html>").arg(title, body).toUtf8();
}

// Null while the screen shows no placeholder; the tests use that null as their proof that none is
// up.
YFPlaceholderContainer *placeholderOn(KVWebViewController *web) { return yf_placeholderContainer(web->view()); }

// Null in two cases: the screen has no container, or the container holds a view of another class,
// which qobject_cast turns into null. That makes it usable as the condition of a wait, but a test
// must have seen it non-null before it reads the type or taps the button.
KVPlaceholderView *placeholderViewOn(KVWebViewController *web)
{
    YFPlaceholderContainer *container = placeholderOn(web);
    return container ? qobject_cast<KVPlaceholderView *>(container->placeHolderView()) : nullptr;
}

} // namespace

using WebPageTest = WebTest;

// Once the page is open, the estimates are emitted by hand on the web view's own signal, so the
// values the bar sees are exact and do not depend on how the engine reports a real load.
TEST_F(WebPageTest, ProgressBarFollowsTheEstimate)
{
    page(QStringLiteral("/p.html"), titled(QStringLiteral("P")));
    KVWebViewController *web = open(https(QStringLiteral("127.0.0.1"), QStringLiteral("/p.html")));
    // Created after the page has opened; from here the bar's delayed clearing is stepped by the
    // advance calls below and not by waiting.
    testsupport::ManualClock clock;
    platform::ProgressView *bar = web->topProgressView();
    EXPECT_EQ(bar->frame(), QRectF(0, web->safeAreaInsets().top, web->view()->width(), 1));
    EXPECT_EQ(bar->progressTintColor(), mainColor());

    // A start of 0.3 tells the outcomes apart: had the 0.05 been applied the bar would read 0.05,
    // and had it caused a reset, 0.
    bar->setProgress(0.3, false);
    emit web->webView()->estimatedProgressChanged(0.05);
    EXPECT_DOUBLE_EQ(bar->progress(), 0.3) << "0.1 and less change nothing";
    emit web->webView()->estimatedProgressChanged(0.5);
    EXPECT_DOUBLE_EQ(bar->progress(), 0.5);
    emit web->webView()->estimatedProgressChanged(1.0);
    EXPECT_DOUBLE_EQ(bar->progress(), 0.5) << "the full bar stays a moment";
    // The two steps bracket the delay: at 0.09 s the bar still reads 0.5, at 0.09 + 0.02 = 0.11 s
    // it reads 0. Events are drained after each step so that a callback that has come due gets to
    // run before the check.
    clock.advance(0.09);
    testsupport::drainEvents();
    EXPECT_DOUBLE_EQ(bar->progress(), 0.5);
    clock.advance(0.02);
    testsupport::drainEvents();
    EXPECT_DOUBLE_EQ(bar->progress(), 0.0);
}

TEST_F(WebPageTest, TitleComesFromThePage)
{
    // The script renames the document 10 ms after it runs. Waiting for the second title shows that
    // the bar follows later changes too, and does not just take the title the page was delivered
    // with.
    page(QStringLiteral("/t.html"), titled(QStringLiteral("第一页"), QStringLiteral("<script>setTimeout(function(){document.title='第二个标题'}, 10)</script>")));
    KVWebViewController *web = open(https(QStringLiteral("127.0.0.1"), QStringLiteral("/t.html")));
    EXPECT_TRUE(testsupport::waitUntil([&] { return web->navigationItem()->title() == QStringLiteral("第二个标题"); }, kLoadBoundMs))
        << qPrintable(web->navigationItem()->title());
    // The page starts at the same top as the progress bar and takes the rest of the height: with a
    // view 800 high and a top inset of 88, it would be 712 high.
    EXPECT_EQ(web->webView()->frame(), QRectF(0, web->safeAreaInsets().top, web->view()->width(),
                                              web->view()->height() - web->safeAreaInsets().top));
    testsupport::screenshot(window, QStringLiteral("web_page"));
}

// The click starts a navigation that the screen refuses and hands to the application with the
// scheme changed from tel to telprompt, the number kept as written. The rest of the test checks
// that the refusal leaves no trace on the page or on the screen's request.
TEST_F(WebPageTest, PhoneLinksGoToTheDialPromptAndThePageStays)
{
    page(QStringLiteral("/tel.html"), titled(QStringLiteral("Tel"), QStringLiteral("<a id=\"tel\" href=\"tel:+86-138-0013-8000\">call</a>")));
    const QString url = https(QStringLiteral("127.0.0.1"), QStringLiteral("/tel.html"));
    KVWebViewController *web = open(url);
    js(web, QStringLiteral("document.getElementById('tel').click()"));
    ASSERT_TRUE(testsupport::waitUntil([] { return !platform::Application::shared().openedURLs().isEmpty(); }, kLoadBoundMs));
    // Exactly one: a link handled at two points of the navigation would prompt twice.
    ASSERT_EQ(platform::Application::shared().openedURLs().size(), 1);
    EXPECT_EQ(platform::Application::shared().openedURLs().first().toString(), QStringLiteral("telprompt:+86-138-0013-8000"));
    // The checks that follow are on things that must not happen, so pending callbacks run first; a
    // placeholder raised late by the refused load would otherwise be missed.
    testsupport::drainEvents();
    EXPECT_EQ(web->webView()->url().toString(), url);
    EXPECT_EQ(js(web, QStringLiteral("document.title")).toString(), QStringLiteral("Tel"));
    EXPECT_EQ(placeholderOn(web), nullptr) << "a refused load shows nothing";
    EXPECT_EQ(web->request().url.toString(), url) << "a retry would reload the page, not dial";
}

TEST_F(WebPageTest, NewWindowLinksOpenInPlace)
{
    struct Case {
        const char *name;
        QString trigger;
    };
    // Both triggers name /second.html relative to the first page, so they end at the same address
    // and share the checks below.
    const QList<Case> cases = {
        {"a link with target _blank", QStringLiteral("document.getElementById('blank').click()")},
        {"window.open", QStringLiteral("window.open('/second.html')")},
    };
    page(QStringLiteral("/first.html"), titled(QStringLiteral("First"), QStringLiteral("<a id=\"blank\" target=\"_blank\" href=\"/second.html\">next</a>")));
    page(QStringLiteral("/second.html"), titled(QStringLiteral("Second")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVWebViewController *web = open(https(QStringLiteral("127.0.0.1"), QStringLiteral("/first.html")));
        js(web, c.trigger);
        EXPECT_TRUE(testsupport::waitUntil([&] { return web->webView()->url().path() == QStringLiteral("/second.html"); }, kLoadBoundMs));
        EXPECT_TRUE(testsupport::waitUntil([&] { return web->navigationItem()->title() == QStringLiteral("Second"); }, kLoadBoundMs));
        // Two is the root and this web screen. The count holds for the second case only because
        // each pass pops its screen at the end.
        EXPECT_EQ(nav->viewControllers().size(), 2) << "no other screen";
        // The request has to follow the page, since it is what a retry loads; left at /first.html,
        // a retry would take the user back a page.
        EXPECT_EQ(web->request().url.path(), QStringLiteral("/second.html"));
        nav->popViewControllerAnimated(false);
    }
}

// Runs a failure and its retry on one screen. The good page is registered from the start and the
// fault lies over it, so clearing the fault is enough for the same address to load.
TEST_F(WebPageTest, FailedLoadShowsThePlaceholderAndATapRetries)
{
    page(QStringLiteral("/flaky.html"), titled(QStringLiteral("Back again")));
    (*server)->setHttpFault(QStringLiteral("/flaky.html"), lumora::HttpFault{0, -1, 0});
    KVWebViewController *web = open(https(QStringLiteral("127.0.0.1"), QStringLiteral("/flaky.html")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return placeholderViewOn(web) != nullptr; }, kLoadBoundMs));
    EXPECT_EQ(placeholderViewOn(web)->type(), KVPlaceholderViewTypeNoNetwork);
    EXPECT_DOUBLE_EQ(web->topProgressView()->progress(), 0.0);
    // The failed page has no title: its address does not stand in the bar.
    testsupport::drainEvents();
    EXPECT_FALSE(web->navigationItem()->title().contains(QStringLiteral("flaky"))) << qPrintable(web->navigationItem()->title());
    testsupport::screenshot(window, QStringLiteral("web_placeholder"));

    // The failed load ran its estimate to the end, so its full bar is due to clear; that must not
    // clear the retry's bar. The retry's page is held so its own bar stays up meanwhile.
    testsupport::ManualClock clock;
    // Puts a clearing of the bar on the manual clock, where it stays pending until the advance
    // below. The retry has to be tapped before that advance, or the old clearing would be over
    // before there was a new bar to harm.
    emit web->webView()->estimatedProgressChanged(1.0);
    (*server)->setHttpFault(QStringLiteral("/flaky.html"), lumora::HttpFault{0, 0, -1});
    testsupport::tap(placeholderViewOn(web)->expandBtn());
    EXPECT_EQ(placeholderOn(web), nullptr);
    // The retry sets 0.1 at once, before any estimate arrives, so the user sees that the tap did
    // something.
    EXPECT_DOUBLE_EQ(web->topProgressView()->progress(), 0.1);
    // A held body means the retry's request has reached the server and cannot finish, so no
    // estimate of 1.0 from the retry itself can clear the bar during the step of the clock.
    ASSERT_TRUE(testsupport::waitUntil([&] { return (*server)->heldBodyCount() > 0; }, kLoadBoundMs));
    // 0.2 s is well past the clearing delay, which lies between 0.09 and 0.11 s, so a clearing
    // left over from the failed load would have run by now.
    clock.advance(0.2);
    testsupport::drainEvents();
    // At least 0.1 and not equal to it: the engine may report a higher estimate for the held page
    // meanwhile, and the bar follows that.
    EXPECT_GE(web->topProgressView()->progress(), 0.1) << "the retry's bar still shows";
    (*server)->clearHttpFault(QStringLiteral("/flaky.html"));
    (*server)->releaseHeldBodies();
    EXPECT_TRUE(testsupport::waitUntil([&] { return web->navigationItem()->title() == QStringLiteral("Back again"); }, kLoadBoundMs));
    EXPECT_EQ(placeholderOn(web), nullptr);
}

// Each case gets an answer from the server, so the connection itself does not fail; the screen has
// to judge by the status, the headers and the body that there is no page to show.
TEST_F(WebPageTest, ADownloadAnEmptyBodyOrAnErrorStatusShowsThePlaceholderNeverABlankPage)
{
    struct Case {
        const char *name;
        int status;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };
    const QByteArray html = titled(QStringLiteral("Page"), QStringLiteral("<p>text</p>"));
    // The first case has the status and body of a good page and differs only in its
    // Content-Disposition. The 404 has a readable HTML body with a title, which must not be shown
    // in place of the placeholder.
    const QList<Case> cases = {
        {"a page sent as an attachment", 200, {{"Content-Type", "text/html; charset=utf-8"}, {"Content-Disposition", "attachment"}}, html},
        {"a file of a type no page shows", 200, {{"Content-Type", "application/octet-stream"}}, QByteArray(2000, 'x')},
        {"an empty body", 200, {{"Content-Type", "text/html; charset=utf-8"}}, QByteArray()},
        {"not found", 404, {{"Content-Type", "text/html; charset=utf-8"}}, titled(QStringLiteral("Not found"))},
        {"a server error", 500, {{"Content-Type", "text/plain"}}, QByteArray("internal error")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The index comes from the element's address, 0 for the first case, giving /case-0.html.
        // This works because the loop variable is a reference into the list; a copy would have an
        // unrelated address. A path for each case keeps their handlers apart.
        const QString path = QStringLiteral("/case-%1.html").arg(&c - cases.data());
        // The case is captured by value because the server keeps the handler, while the list lives
        // only as long as this test's body.
        server->server().http().setHandler(path, [c](const lumora::ServerHttp::Request &) {
            lumora::ServerHttp::Answer answer;
            answer.status = c.status;
            for (const auto &h : c.headers)
                answer.addHeader(h.first, h.second);
            // Keeps the engine from storing the answer, so that the retry has to ask the server
            // again and gets the repaired page.
            answer.addHeader("Cache-Control", "no-store");
            answer.body = c.body;
            return answer;
        });
        KVWebViewController *web = open(https(QStringLiteral("127.0.0.1"), path), false);
        ASSERT_TRUE(testsupport::waitUntil([&] { return placeholderViewOn(web) != nullptr; }, kLoadBoundMs));
        EXPECT_EQ(placeholderViewOn(web)->type(), KVPlaceholderViewTypeNoNetwork);
        testsupport::screenshot(window, QStringLiteral("web_placeholder_%1").arg(&c - cases.data()));

        // Once the server answers with a page, the retry shows it.
        page(path, titled(QStringLiteral("Fixed %1").arg(&c - cases.data())));
        // The working page must be in place before this tap, as the tap starts the new load
        // straight away.
        testsupport::tap(placeholderViewOn(web)->expandBtn());
        EXPECT_EQ(placeholderOn(web), nullptr);
        EXPECT_TRUE(testsupport::waitUntil([&] { return web->navigationItem()->title() == QStringLiteral("Fixed %1").arg(&c - cases.data()); },
                                           kLoadBoundMs));
        // Checked a second time after the title has arrived, since a late report from the first,
        // failed load could bring the placeholder back over the good page.
        testsupport::drainEvents();
        EXPECT_EQ(placeholderOn(web), nullptr);
        nav->popViewControllerAnimated(false);
    }
}

// A load ended by stopLoading must be told apart from one that failed: both end without a finished
// page, but only a failure may raise the placeholder.
TEST_F(WebPageTest, StoppedLoadShowsNothing)
{
    page(QStringLiteral("/slow.html"), titled(QStringLiteral("Slow"), QString(4000, QLatin1Char('x'))));
    (*server)->setHttpFault(QStringLiteral("/slow.html"), lumora::HttpFault{0, 10, -1});
    KVWebViewController *web = open(https(QStringLiteral("127.0.0.1"), QStringLiteral("/slow.html")), false);
    // Stopping makes sense only in the middle of a load; a held body shows that the request
    // arrived and that the page is still incomplete.
    ASSERT_TRUE(testsupport::waitUntil([&] { return (*server)->heldBodyCount() > 0; }, kLoadBoundMs));
    // Shared with the slot, which stays connected as long as the screen lives. That can be longer
    // than this test's body, so a plain local captured by reference could be written after it is
    // gone.
    auto ended = std::make_shared<bool>(false);
    QObject::connect(web->webView(), &platform::WebView::loadingChanged, web, [ended](bool loading) { *ended = !loading; });
    web->webView()->stopLoading();
    EXPECT_TRUE(testsupport::waitUntil([&] { return *ended; }, kLoadBoundMs));
    (*server)->releaseHeldBodies();
    testsupport::drainEvents();
    EXPECT_EQ(placeholderOn(web), nullptr);
}

TEST_F(WebPageTest, OnlyHttpAndHttpsLoad)
{
    // The result is kept for the last check of the test: nothing may have reached this path, which
    // the ftp address below also names.
    auto reached = page(QStringLiteral("/never.html"), titled(QStringLiteral("Never")));
    // Besides other schemes, the list has an empty address and one that is plain words; they have
    // no scheme at all and must end at the same placeholder.
    const QStringList addresses = {
        QStringLiteral("file:///etc/hostname"),
        QStringLiteral("tkm://webview"),
        QStringLiteral("javascript:document.title='x'"),
        QStringLiteral("data:text/html,<title>x</title>"),
        QStringLiteral("ftp://127.0.0.1/never.html"),
        QStringLiteral(""),
        QStringLiteral("not an address"),
    };
    for (const QString &address : addresses) {
        SCOPED_TRACE(address.toStdString());
        KVWebViewController *web = open(address, false);
        ASSERT_TRUE(testsupport::waitUntil([&] { return placeholderViewOn(web) != nullptr; }, kLoadBoundMs));
        EXPECT_EQ(placeholderViewOn(web)->type(), KVPlaceholderViewTypeNoNetwork);
        // The retry refuses it again.
        testsupport::tap(placeholderViewOn(web)->expandBtn());
        // Checked without a wait: an allowed retry takes the placeholder away at the tap, so
        // finding one here means the address was refused again within the tap itself.
        EXPECT_NE(placeholderViewOn(web), nullptr);
        nav->popViewControllerAnimated(false);
    }

    // A link of the page to another app's scheme: the page stays, the placeholder shows.
    page(QStringLiteral("/links.html"), titled(QStringLiteral("Links"), QStringLiteral("<a id=\"file\" href=\"otherapp://open?x=1\">f</a>")));
    KVWebViewController *web = open(https(QStringLiteral("127.0.0.1"), QStringLiteral("/links.html")));
    js(web, QStringLiteral("document.getElementById('file').click()"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return placeholderViewOn(web) != nullptr; }, kLoadBoundMs));
    // Unlike a phone link, another app's scheme is not passed on to the application.
    EXPECT_TRUE(platform::Application::shared().openedURLs().isEmpty());
    EXPECT_EQ(web->webView()->url().path(), QStringLiteral("/links.html"));
    EXPECT_TRUE(reached->all().isEmpty());
}

// The page asks for the language through the bridge and writes the answer into its body's
// data-lang attribute, which is where the test reads it. The codes are strings: "0" Chinese, "1"
// English, "2" Thai.
TEST_F(WebPageTest, BridgeAnswersTheLanguageAndGoesBack)
{
    struct Case {
        const char *name;
        KVLanguageType language;
        QString expected;
        QString title;
    };
    const QList<Case> cases = {
        {"Chinese", KVLanguageTypeChinese, QStringLiteral("0"), QStringLiteral("维朗用户协议")},
        {"English", KVLanguageTypeEnglish, QStringLiteral("1"), QStringLiteral("Lumora User Agreement")},
        {"Thai", KVLanguageTypeThai, QStringLiteral("2"), QStringLiteral("ข้อตกลงผู้ใช้ Lumora")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the screen opens, because the page asks for the language by itself while it
        // loads.
        KVLocalizedHelper::shared().setCurrentLanguageType(c.language, {});
        // The server's own agreement page asks the bridge for the language.
        KVWebViewController *web = open(KVInterfaceConfig::shared().userProtocolUrl());
        EXPECT_TRUE(testsupport::waitUntil([&] { return js(web, QStringLiteral("document.body.getAttribute('data-lang')")).toString() == c.expected; },
                                           kLoadBoundMs));
        EXPECT_EQ(web->navigationItem()->title(), c.title);
        if (c.language == KVLanguageTypeChinese) {
            // The engine composites its frames on its own time: the page's second animation
            // frame comes once the first was handed to the compositor.
            testsupport::waitUntil([&] { return web->topProgressView()->progress() == 0.0; }, kLoadBoundMs);
            // The flag is cleared first and set in the second of two nested frame callbacks; the
            // script returns at once, so the flag has to be polled afterwards.
            js(web, QStringLiteral("window.framed = false;"
                                   " requestAnimationFrame(() => requestAnimationFrame(() => { window.framed = true; }))"));
            EXPECT_TRUE(testsupport::waitUntil([&] { return js(web, QStringLiteral("window.framed === true")).toBool(); }, kLoadBoundMs));
            testsupport::screenshot(window, QStringLiteral("web_user_agreement_zh"));
        }

        // Its back link pops the screen.
        QPointer<KVWebViewController> alive(web);
        js(web, QStringLiteral("document.getElementById('back').click()"));
        // Back to the root alone, which also gives the next language a clean stack to open on.
        EXPECT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 1; }, kLoadBoundMs));
        testsupport::drainEvents();
    }
}

TEST_F(WebPageTest, NavBackHandlerAnswersItsDataAndOnlyPops)
{
    // Presented alone in its navigation controller: the handler pops (nothing), the screen stays.
    page(QStringLiteral("/bridge.html"), titled(QStringLiteral("Bridge")));
    auto *web = new KVWebViewController(KVApp::shared().screenLinks());
    web->setUrl(https(QStringLiteral("127.0.0.1"), QStringLiteral("/bridge.html")));
    auto *presented = new platform::NavigationController(web);
    root->presentViewController(presented, false);
    ASSERT_TRUE(waitForLoadEnd(web));
    // The argument mixes a number, a string, an array and a null, so the echoed JSON shows that
    // each survives the way into the app and back. A null dropped on the way would lose the "b"
    // key.
    js(web, QStringLiteral("window.lumoraBridge.callHandler('kvWebJSMethodOfNavBack', {a: [1, 'two'], b: null},"
                           " function (r) { window.answer = JSON.stringify(r); })"));
    // Until the handler answers, window.answer is undefined; the empty string stands in for it and
    // the wait goes on.
    EXPECT_TRUE(testsupport::waitUntil([&] { return js(web, QStringLiteral("window.answer || ''")).toString() == QStringLiteral(R"({"a":[1,"two"],"b":null})"); },
                                       kLoadBoundMs));
    EXPECT_EQ(root->presentedViewController(), presented);
    // An unknown handler never answers; the page is not harmed.
    js(web, QStringLiteral("window.lumoraBridge.callHandler('noSuchHandler', 1, function () { window.unknown = true; })"));
    // Called after the unknown handler on purpose: once this answer is in, the bridge is known to
    // work still, and the unknown call has had its turn to answer before its flag is checked.
    js(web, QStringLiteral("window.lumoraBridge.callHandler('kvWebJSMethodOfLocalizated', null, function (r) { window.lang = r; })"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return js(web, QStringLiteral("window.lang || ''")).toString() == QStringLiteral("0"); }, kLoadBoundMs));
    EXPECT_FALSE(js(web, QStringLiteral("window.unknown === true")).toBool());

    // The back button closes it: presented and alone, the presenter dismisses it.
    testsupport::tap(web->backButton());
    // The same button pops a pushed screen in the next test; here there is nothing below it to pop
    // to, so the whole presentation has to go.
    EXPECT_TRUE(testsupport::waitUntil([&] { return root->presentedViewController() == nullptr; }));
}

TEST_F(WebPageTest, BackButtonPopsAPushedScreen)
{
    page(QStringLiteral("/b.html"), titled(QStringLiteral("B")));
    KVWebViewController *web = open(https(QStringLiteral("127.0.0.1"), QStringLiteral("/b.html")));
    // Makes sure there is a screen to pop, so that the count of one at the end is the tap's doing.
    ASSERT_EQ(nav->viewControllers().size(), 2);
    auto *item = web->navigationItem()->leftBarButtonItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->customView(), web->backButton());
    EXPECT_EQ(web->backButton()->size(), QSize(40, 44));
    EXPECT_FALSE(web->backButton()->imageForState(platform::ControlState::Normal).isNull());
    testsupport::tap(web->backButton());
    EXPECT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 1; }));
}

// The addresses are built at their first read and kept. The order of reads and sets therefore
// matters: a changed host reaches only the addresses not yet read.
TEST(WebInterfaceConfigTest, AddressesOfTheMakersPages)
{
    KVInterfaceConfig::reset();
    // This reference is used again after the second reset below, so reset has to restore the
    // shared object in place and not replace it.
    KVInterfaceConfig &config = KVInterfaceConfig::shared();
    EXPECT_EQ(config.hostUrl(), QStringLiteral("http://h5.lumora.example"));
    const QString agreement = config.userProtocolUrl();
    EXPECT_EQ(agreement, QStringLiteral("http://h5.lumora.example/user_agreement.html"));
    config.setHostUrl(QStringLiteral("http://other.example"));
    EXPECT_EQ(config.userProtocolUrl(), agreement) << "built once";
    EXPECT_EQ(config.privacyUrl(), QStringLiteral("http://other.example/privacy.html")) << "first read after the host changed";

    // Drops the changed host and the addresses already built; without it the privacy address would
    // have been read before the set that follows.
    KVInterfaceConfig::reset();
    config.setPrivacyUrl(QStringLiteral("https://x.example/p"));
    EXPECT_EQ(config.privacyUrl(), QStringLiteral("https://x.example/p")) << "a value set before the first read";
    // The account deletion page is on https, while the agreement above is on http with the same
    // host name.
    const QString logout = config.logoutUrl();
    EXPECT_EQ(logout, QStringLiteral("https://h5.lumora.example/account_deletion.html"));
    config.setLogoutUrl(QStringLiteral("https://evil.example/"));
    EXPECT_EQ(config.logoutUrl(), logout) << "the setter is ignored";

    // The session hosts default to the hosts of the two configured addresses.
    EXPECT_EQ(config.sessionHosts(), QStringList{QStringLiteral("h5.lumora.example")});
    struct Case {
        const char *url;
        bool session;
    };
    // Only https counts, and the host must match whole: h5.lumora.example.evil.com merely begins
    // with it, and another address has it only in its query. Case and port make no difference, so
    // H5.Lumora.Example:8443 is accepted. An empty address has no host and is refused.
    for (const Case &c : {Case{"https://h5.lumora.example/a", true}, Case{"https://H5.Lumora.Example:8443/a", true},
                          Case{"http://h5.lumora.example/a", false}, Case{"https://h5.lumora.example.evil.com/", false},
                          Case{"https://evil.com/?h5.lumora.example", false}, Case{"wss://h5.lumora.example/", false},
                          Case{"", false}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(config.isSessionUrl(QUrl(QString::fromLatin1(c.url))), c.session);
    }
}
