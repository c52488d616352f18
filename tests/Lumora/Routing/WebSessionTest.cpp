// Where the signed-in session goes: the cookie header, the page's cookie and the user agent
// with uid and session reach HTTPS requests to the configured hosts only.
#include "WebTestFixture.h"

#include "KVLoginHelper.h"

#include <platform/ui/BarItems.h>

#include <QDirIterator>
#include <QTemporaryDir>

namespace {

// A page that reports what its script sees (document.cookie, navigator.userAgent) to its own
// origin's /report, and optionally holds a frame or fetches another address.
QByteArray reportingPage(const QString &name, const QString &extra = QString())
{
    return QStringLiteral(R"(<!DOCTYPE html><html><head><title>%1</title></head><body>
<img src="/pixel.png">
%2
<script>
new Image().src = '/report?who=%1&cookie=' + encodeURIComponent(document.cookie)
                + '&ua=' + encodeURIComponent(navigator.userAgent);
</script></body></html>)")
        .arg(name, extra)
        .toUtf8();
}

QString reportValue(const QList<lumora::ServerHttp::Request> &reports, const QString &who, const QString &key)
{
    for (const auto &r : reports)
        if (r.query.queryItemValue(QStringLiteral("who"), QUrl::FullyDecoded) == who)
            return r.query.queryItemValue(key, QUrl::FullyDecoded);
    return QStringLiteral("<no report from %1>").arg(who);
}

} // namespace

class WebSessionTest : public WebTest {
protected:
    void SetUp() override
    {
        WebTest::SetUp();
        pixel = page(QStringLiteral("/pixel.png"), QByteArray(), "image/png");
        reports = page(QStringLiteral("/report"), QByteArray(), "text/plain");
    }

    bool waitForReport(const QString &who)
    {
        return testsupport::waitUntil(
            [&] { return !reportValue(reports->all(), who, QStringLiteral("cookie")).startsWith(QLatin1String("<no report")); },
            kLoadBoundMs);
    }

    static QString sessionUserAgent()
    {
        QString ua;
        KVLoginHelper::resetUseragentWithUid(kUid, kSession, [&](const QString &value) { ua = value; });
        testsupport::waitUntil([&] { return !ua.isEmpty(); }, kLoadBoundMs);
        return ua;
    }

    std::shared_ptr<Recorder> pixel;
    std::shared_ptr<Recorder> reports;
};

TEST_F(WebSessionTest, SessionGoesOnlyToConfiguredHttpsHosts)
{
    const QString cookie = QStringLiteral("my_jcqeod_gjbue_omk=") + kSession;
    const QString fullAgent = sessionUserAgent();
    const QString anonymousAgent = KVLoginHelper::anonymousWebUserAgent(fullAgent);
    ASSERT_TRUE(fullAgent.contains(kSession));
    ASSERT_FALSE(anonymousAgent.contains(kSession));
    ASSERT_FALSE(anonymousAgent.contains(QStringLiteral("/42")));

    struct Case {
        const char *name;
        QStringList sessionHosts;
        bool secure;
        QString host;
        bool getsSession;
    };
    const QList<Case> cases = {
        {"HTTPS to a configured host", {QStringLiteral("127.0.0.1")}, true, QStringLiteral("127.0.0.1"), true},
        {"plain HTTP to a configured host", {QStringLiteral("127.0.0.1")}, false, QStringLiteral("127.0.0.1"), false},
        {"HTTPS to a host not configured", {QStringLiteral("h5.lumora.example")}, true, QStringLiteral("127.0.0.1"), false},
        {"HTTPS to another name of the machine", {QStringLiteral("127.0.0.1")}, true, QStringLiteral("localhost"), false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        configureWeb(c.sessionHosts);
        const QString path = QStringLiteral("/session%1.html").arg(++n);
        const QString who = QStringLiteral("page%1").arg(n);
        auto pageRequests = page(path, reportingPage(who));
        const int pixelsBefore = pixel->all().size();
        KVWebViewController *web = open(c.secure ? https(c.host, path) : http(c.host, path));
        ASSERT_TRUE(waitForReport(who));
        ASSERT_TRUE(testsupport::waitUntil([&] { return pixel->all().size() > pixelsBefore; }, kLoadBoundMs));

        const auto requests = pageRequests->all();
        ASSERT_FALSE(requests.isEmpty());
        const auto &first = requests.first();
        const auto image = pixel->all().last(); // all() answers a copy
        if (c.getsSession) {
            EXPECT_EQ(QString::fromLatin1(first.headers.value("cookie")), cookie);
            EXPECT_EQ(QString::fromUtf8(first.headers.value("user-agent")), fullAgent);
            EXPECT_EQ(QString::fromLatin1(image.headers.value("cookie")), cookie) << "the page's own pictures";
            EXPECT_EQ(QString::fromUtf8(image.headers.value("user-agent")), fullAgent);
            EXPECT_EQ(reportValue(reports->all(), who, QStringLiteral("cookie")), cookie);
        } else {
            EXPECT_FALSE(first.headers.contains("cookie")) << first.headers.value("cookie").constData();
            EXPECT_EQ(QString::fromUtf8(first.headers.value("user-agent")), anonymousAgent);
            EXPECT_FALSE(image.headers.contains("cookie"));
            EXPECT_EQ(QString::fromUtf8(image.headers.value("user-agent")), anonymousAgent);
            EXPECT_EQ(reportValue(reports->all(), who, QStringLiteral("cookie")), QString());
        }
        // Page scripts never read the session from the user agent.
        EXPECT_EQ(reportValue(reports->all(), who, QStringLiteral("ua")), anonymousAgent);
        nav->popViewControllerAnimated(false);
        testsupport::drainEvents();
        Q_UNUSED(web);
    }
}

TEST_F(WebSessionTest, FramesAndScriptsOfOtherOriginsSeeNothing)
{
    // A session page holding a frame of another origin, and another origin's page holding a
    // frame of the session host and fetching from it.
    auto framed = page(QStringLiteral("/framed.html"), reportingPage(QStringLiteral("framed")));
    page(QStringLiteral("/outer.html"),
         reportingPage(QStringLiteral("outer"), QStringLiteral("<iframe src=\"%1\"></iframe>").arg(https(QStringLiteral("localhost"), QStringLiteral("/framed.html")))));
    auto inner = page(QStringLiteral("/inner.html"), reportingPage(QStringLiteral("inner")));
    auto api = page(QStringLiteral("/api"), QByteArrayLiteral("{}"), "application/json");
    page(QStringLiteral("/foreign.html"),
         reportingPage(QStringLiteral("foreign"),
                       QStringLiteral("<iframe src=\"%1\"></iframe><script>fetch('%2', {credentials: 'include', mode: 'no-cors'});</script>")
                           .arg(https(QStringLiteral("127.0.0.1"), QStringLiteral("/inner.html")),
                                https(QStringLiteral("127.0.0.1"), QStringLiteral("/api")))));

    open(https(QStringLiteral("127.0.0.1"), QStringLiteral("/outer.html")));
    ASSERT_TRUE(waitForReport(QStringLiteral("outer")));
    ASSERT_TRUE(waitForReport(QStringLiteral("framed")));
    EXPECT_EQ(reportValue(reports->all(), QStringLiteral("outer"), QStringLiteral("cookie")), QStringLiteral("my_jcqeod_gjbue_omk=") + kSession);
    ASSERT_FALSE(framed->all().isEmpty());
    EXPECT_FALSE(framed->all().first().headers.contains("cookie"));
    EXPECT_FALSE(framed->all().first().headers.value("user-agent").contains(kSession.toUtf8()));
    EXPECT_EQ(reportValue(reports->all(), QStringLiteral("framed"), QStringLiteral("cookie")), QString());
    nav->popViewControllerAnimated(false);

    open(https(QStringLiteral("localhost"), QStringLiteral("/foreign.html")));
    ASSERT_TRUE(waitForReport(QStringLiteral("inner")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !api->all().isEmpty(); }, kLoadBoundMs));
    for (const auto &request : inner->all() + api->all()) {
        SCOPED_TRACE(request.path.toStdString());
        EXPECT_FALSE(request.headers.contains("cookie")) << request.headers.value("cookie").constData();
        EXPECT_FALSE(request.headers.value("user-agent").contains(kSession.toUtf8()));
    }
    EXPECT_EQ(reportValue(reports->all(), QStringLiteral("inner"), QStringLiteral("cookie")), QString())
        << "a session host's frame inside another site's page";
}

TEST_F(WebSessionTest, SessionIdWithQuotesStaysInert)
{
    const QString hostile = QStringLiteral("a'b\"c;d=e </script><script>document.title='pwned'</script>\\x");
    signIn(hostile);
    auto requests = page(QStringLiteral("/inert.html"), reportingPage(QStringLiteral("inert")));
    KVWebViewController *web = open(https(QStringLiteral("127.0.0.1"), QStringLiteral("/inert.html")));
    ASSERT_TRUE(waitForReport(QStringLiteral("inert")));

    const QByteArray encoded = KVWebViewController::cookieSafeValue(hostile);
    EXPECT_EQ(encoded, QByteArrayLiteral("a'b%22c%3Bd=e%20</script><script>document.title='pwned'</script>%5Cx"));
    EXPECT_EQ(requests->all().first().headers.value("cookie"), QByteArrayLiteral("my_jcqeod_gjbue_omk=") + encoded);
    // One cookie, the whole id in it; no second cookie "d", no script of it ran.
    EXPECT_EQ(reportValue(reports->all(), QStringLiteral("inert"), QStringLiteral("cookie")),
              QStringLiteral("my_jcqeod_gjbue_omk=") + QString::fromLatin1(encoded));
    EXPECT_EQ(js(web, QStringLiteral("document.title")).toString(), QStringLiteral("inert"));
    EXPECT_EQ(web->navigationItem()->title(), QStringLiteral("inert"));
}

TEST_F(WebSessionTest, NothingOfTheSessionReachesTheDisk)
{
    const QString secret = QStringLiteral("d1sk-s3cr3t-5e55i0n");
    signIn(secret);
    page(QStringLiteral("/disk.html"), reportingPage(QStringLiteral("disk"), QStringLiteral("<script>localStorage.setItem('k', document.cookie);</script>")));
    open(https(QStringLiteral("127.0.0.1"), QStringLiteral("/disk.html")));
    ASSERT_TRUE(waitForReport(QStringLiteral("disk")));
    nav->popViewControllerAnimated(false);
    testsupport::drainEvents();

    // Everything this process could have written: the app home and the folders the engine
    // keeps its data in (pointed at a temporary folder for this test binary, see WebTestMain).
    QStringList roots{testsupport::testHome()};
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        roots << qEnvironmentVariable(name);
    for (const QString &root : roots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray data = file.readAll();
            EXPECT_FALSE(data.contains(secret.toUtf8())) << qPrintable(path);
            EXPECT_FALSE(data.contains(QByteArray(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2))) << qPrintable(path);
        }
    }
}
