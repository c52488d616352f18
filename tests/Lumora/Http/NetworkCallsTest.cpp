// The ready-made calls: download, signed API call (HTTPS only), upload and custom request.
#include "HttpTestFixture.h"

#include "TestCertificates.h"

#include "KVAccountManager.h"
#include "KVAppSettings.h"
#include "KVIMClientManager.h"
#include "KVLocalizedHelper.h"

#include <platform/NotificationCenter.h>
#include <platform/Paths.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslKey>

namespace {

// Makes the static KVNetwork calls against a local server and compares what each callback reports
// with what the server's log shows was sent. useContext writes a settings file with the hosts and
// the salt and signs in a fixed account, and call() carries one API call through to its callback.
// An API call that should succeed needs startHttps first, then its address passed to useContext,
// and a security policy that holds the test authority. Settings, account and network configuration
// are shared by the whole process, so TearDown removes the settings and the account again.
const QString kSalt = QStringLiteral("qwertyui");

// The Chinese text itself is the lookup key, so a comparison through this holds in whatever
// language is set.
QString localized(const char *key) { return KVLocalizedHelper::shared().localizedStringForKey(QString::fromUtf8(key)); }

// The default code 0 is also what a good reply carries, so calls has to be checked before the
// other fields mean anything.
struct ApiResult {
    int calls = 0;
    bool success = false;
    qint64 code = 0;
    QString message;
    QJsonValue data;
};

// Works the signature out separately from the code under test: MD5 over salt, text and salt again,
// as upper-case hex. The caller supplies the keys and values already sorted and run together.
QString expectedSignature(const QString &orderedText)
{
    return QString::fromLatin1(
               QCryptographicHash::hash((kSalt + orderedText + kSalt).toUtf8(), QCryptographicHash::Md5).toHex())
        .toUpper();
}

lumora::ServerHttp::Answer jsonReply(const QByteArray &body)
{
    lumora::ServerHttp::Answer r;
    r.addHeader("Content-Type", "application/json");
    r.body = body;
    return r;
}

} // namespace

class NetworkCallsTest : public HttpTest {
protected:
    // Settings with these hosts and the test salt, and a signed-in account.
    void useContext(const QString &apiHost, const QString &uploadHost = {})
    {
        const QJsonObject settings{
            {"httpHosts", QJsonObject{{"api", apiHost}, {"upload", uploadHost}}},
            {"keys", QJsonObject{{"httpApiSignatureSalt", kSalt}}},
        };
        // The settings folder may not exist yet, and opening the file for writing would not create
        // it.
        QDir().mkpath(QFileInfo(KVAppSettings::settingsPath()).absolutePath());
        QFile file(KVAppSettings::settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(settings).toJson());
        // Closed before the reload, so that the complete JSON is on disk when it is read.
        file.close();
        KVAppSettings::shared().reload();
        auto account = std::make_shared<KVAccount>();
        // These values come back in the signed arguments: uid 42, the session token and seller_id
        // s7. Changing one changes the signature text expected below.
        account->uid = 42;
        account->sessionId = QStringLiteral("session-secret");
        account->sellerInfo = std::make_shared<KVAccountSellerItem>();
        account->sellerInfo->sellerId = QStringLiteral("s7");
        KVAccountManager::sharedManager().setAccount(account);
    }

    void TearDown() override
    {
        QFile::remove(KVAppSettings::settingsPath());
        // Reloading after the file is gone drops the hosts and the salt from the shared settings,
        // which would otherwise carry over into the next test.
        KVAppSettings::shared().reload();
        KVAccountManager::sharedManager().setAccount(nullptr);
        HttpTest::TearDown();
    }

    // Starts the server's HTTPS listener with the test certificate for 127.0.0.1.
    QString startHttps()
    {
        EXPECT_TRUE(server.startTls(QSslCertificate(testcerts::serverCertificatePem(), QSsl::Pem),
                                    QSslKey(testcerts::serverPrivateKeyPem(), QSsl::Rsa, QSsl::Pem)));
        return testServer->httpsBase();
    }

    void trustTestAuthority()
    {
        // The policy is optional and must hold a value here; the base SetUp gives it an empty one
        // before each test, which also undoes this append.
        KVNetworkConfig::sharedConfig().securityPolicy->caCertificates.append(testcerts::caCertificatePem());
    }

    std::shared_ptr<ApiResult> call(const QString &method, const QVariantMap &params, bool isPost)
    {
        // Shared with the callback, so a second call arriving late still writes to live memory.
        // The events are drained before the count is compared so that such a call would be seen.
        auto result = std::make_shared<ApiResult>();
        KVNetwork::reqWithMethod(method, params, isPost,
                                 [result](bool success, qint64 code, const QString &message, const QJsonValue &data) {
                                     ++result->calls;
                                     result->success = success;
                                     result->code = code;
                                     result->message = message;
                                     result->data = data;
                                 });
        EXPECT_TRUE(testsupport::waitUntil([&] { return result->calls > 0; }));
        testsupport::drainEvents();
        EXPECT_EQ(result->calls, 1);
        return result;
    }
};

TEST_F(NetworkCallsTest, ADownloadSucceedsWithNoDataAndTheFileInPlace)
{
    const QString clip = putFile("0123456789abcdef0123456789abcdef.aac", "voice bytes");
    const QString path = platform::Paths::documents() + "/clip.aac";
    int calls = 0;
    bool ok = false;
    // Starts out non-empty, so finding it empty later proves that the callback set it.
    QByteArray data = "unset";
    KVNetwork::reqForDownloadWithUrl(url(clip), path, nullptr,
                                     [&](bool success, const QByteArray &d, const KVRequestError &error) {
                                         ++calls;
                                         ok = success && error.isNull();
                                         data = d;
                                     });
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls == 1; }));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(readFile(path), QByteArray("voice bytes"));

    calls = 0;
    KVRequestError failure;
    // No file of this name was put on the server, so it answers 404. The target is the file the
    // first download just wrote.
    KVNetwork::reqForDownloadWithUrl(url("/files/fedcba9876543210fedcba9876543210.aac"), path, nullptr,
                                     [&](bool success, const QByteArray &, const KVRequestError &error) {
                                         ++calls;
                                         ok = success;
                                         failure = error;
                                     });
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls == 1; }));
    EXPECT_FALSE(ok);
    EXPECT_EQ(failure.httpStatus, 404);
    // The failed download leaves the file already there as it was.
    EXPECT_EQ(readFile(path), QByteArray("voice bytes"));
}

TEST_F(NetworkCallsTest, TheSignatureOrdersKeysWithNumbersByValue)
{
    useContext({});
    // Digits within a key compare as a number: 9 comes before 10, so a9 goes first, where plain
    // text order would put a10 first. The result is a9 1, a10 2, b 3 run together.
    EXPECT_EQ(KVNetwork::secretKeyWithParamer({{"b", "3"}, {"a10", "2"}, {"a9", "1"}}), expectedSignature("a91a102b3"));
    // Upper case sorts before lower case, 2 before 10 in the middle of a key, and true is written
    // as 1.
    EXPECT_EQ(KVNetwork::secretKeyWithParamer({{"x2y", 1}, {"x10y", true}, {"X", "z"}}), expectedSignature("Xzx2y1x10y1"));
    // With no arguments the hash covers just the salt twice.
    EXPECT_EQ(KVNetwork::secretKeyWithParamer({}), expectedSignature(""));
}

TEST_F(NetworkCallsTest, AnApiCallGoesSignedOverHttpsAndReadsTheReply)
{
    const QString https = startHttps();
    trustTestAuthority();
    useContext(https);
    server.setAnswer("/api", jsonReply(R"({"code":0,"msg":"ok","data":{"n":1}})"));

    auto ok = call("user.info", {{"lang", "en"}}, true);
    EXPECT_TRUE(ok->success);
    EXPECT_EQ(ok->code, 0);
    EXPECT_EQ(ok->message, "ok");
    EXPECT_EQ(ok->data.toObject().value("n").toInt(), 1);

    ASSERT_EQ(httpLog.requests().size(), 1);
    // The body is form encoded, so it can be taken apart like a URL query.
    const QUrlQuery sent(QString::fromUtf8(httpLog.requests().first().body));
    EXPECT_EQ(sent.queryItemValue("cmd"), "user.info");
    EXPECT_EQ(sent.queryItemValue("uid"), "42");
    EXPECT_EQ(sent.queryItemValue("ctype"), "3");
    EXPECT_EQ(sent.queryItemValue("session_token"), "session-secret");
    EXPECT_EQ(sent.queryItemValue("platform"), "0");
    EXPECT_EQ(sent.queryItemValue("seller_id"), "s7");
    // The keys in order are cmd, ctype, lang, platform, seller_id, session_token and uid, each
    // followed directly by its value. The token is not part of the text it signs.
    EXPECT_EQ(sent.queryItemValue("token"),
              expectedSignature("cmduser.infoctype3langenplatform0seller_ids7session_tokensession-secretuid42"));

    // A GET carries the same arguments in its query when no hook replaces them.
    call("user.info", {}, false);
    EXPECT_EQ(httpLog.requests().constLast().method, "GET");
    EXPECT_EQ(httpLog.requests().constLast().query.queryItemValue("cmd"), "user.info");

    int signOuts = 0;
    bool onMain = false;
    // The observer refers to local variables, so it has to be removed before the test returns.
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        KVUserDidExistForReqErrorNotification, [&](const platform::Notification &) {
            ++signOuts;
            onMain = platform::isMainThread();
        });
    server.setAnswer("/api", jsonReply(R"({"code":10002,"msg":"signed in elsewhere"})"));
    auto elsewhere = call("user.info", {}, true);
    // The reply could be read, so the call counts as a success even with a nonzero code; the
    // notification comes on top of the callback and does not replace it.
    EXPECT_TRUE(elsewhere->success);
    EXPECT_EQ(elsewhere->code, 10002);
    ASSERT_TRUE(testsupport::waitUntil([&] { return signOuts == 1; }));
    EXPECT_TRUE(onMain);
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    server.setAnswer("/api", jsonReply("<html>not json</html>"));
    auto notJson = call("user.info", {}, true);
    EXPECT_FALSE(notJson->success);
    // An unreadable body gets a code of its own, -2, apart from the -1 of a request that failed.
    EXPECT_EQ(notJson->code, -2);
    EXPECT_EQ(notJson->message, localized("返回内容格式错误"));

    // The body alone would read as a good reply with code 0; the status 500 has to win over it.
    setStatus("/api", 500, R"({"code":0})");
    auto failed = call("user.info", {}, true);
    EXPECT_FALSE(failed->success);
    EXPECT_EQ(failed->code, -1);
    EXPECT_EQ(failed->message, localized("网络请求失败，请重试"));
}

TEST_F(NetworkCallsTest, AnApiCallIsNeverSentOverPlainHttp)
{
    server.setAnswer("/api", jsonReply(R"({"code":0})"));
    useContext(testServer->httpBase());
    // In English the translated message differs from its Chinese key, so the check below can tell
    // a translation from the bare key.
    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeEnglish, {});
    auto result = call("user.info", {{"a", "1"}}, true);
    EXPECT_FALSE(result->success);
    EXPECT_EQ(result->code, -1);
    EXPECT_EQ(result->message, localized("网络请求失败，请重试"));
    EXPECT_NE(result->message, QString::fromUtf8("网络请求失败，请重试")) << "shown in the interface language";
    // The call is turned down before it is sent, so the session token does not cross the plain
    // connection.
    EXPECT_TRUE(httpLog.requests().isEmpty());
}

TEST_F(NetworkCallsTest, AnUntrustedCertificateIsRefusedWhateverThePolicySays)
{
    const QString https = startHttps();
    server.setAnswer("/api", jsonReply(R"({"code":0})"));
    useContext(https);
    KVNetworkConfig &config = KVNetworkConfig::sharedConfig();
    // Set for all the policies below, to show that this flag does not get an untrusted certificate
    // accepted.
    config.allowInvalidCertificates = true;
    // The server's own certificate is not an authority, and what cannot be read adds no trust.
    const std::vector<std::pair<const char *, std::optional<platform::TlsTrust>>> policies = {
        {"no policy", std::nullopt},
        {"the system's authorities only", platform::TlsTrust{}},
        {"the server's own certificate", platform::TlsTrust{{testcerts::serverCertificatePem()}}},
        {"unreadable certificates", platform::TlsTrust{{QByteArray("-----BEGIN CERTIFICATE-----\nnot base64\n"), QByteArray("\x30\x03junk")}}},
    };
    for (const auto &[name, policy] : policies) {
        SCOPED_TRACE(name);
        config.securityPolicy = policy;
        auto result = call("user.info", {}, true);
        EXPECT_FALSE(result->success);
        EXPECT_EQ(result->code, -1);
        // An empty log shows that the connection was refused before the request and its arguments
        // went out.
        EXPECT_TRUE(httpLog.requests().isEmpty());
    }
    // The base SetUp does not reset this flag, so it is put back here for the tests that follow.
    config.allowInvalidCertificates = false;
}

TEST_F(NetworkCallsTest, AnAuthorityIsTrustedAsPemOrDer)
{
    const QString https = startHttps();
    server.setAnswer("/api", jsonReply(R"({"code":0,"msg":"ok"})"));
    useContext(https);
    const QByteArray pem = testcerts::caCertificatePem();
    // Converted from the same PEM, so both forms stand for the same authority and only the
    // encoding differs.
    const QByteArray der = QSslCertificate(pem, QSsl::Pem).toDer();
    // A certificate that could not be parsed gives empty DER, and the case below would then fail
    // for the wrong reason.
    ASSERT_FALSE(der.isEmpty());
    const std::vector<std::pair<const char *, platform::TlsTrust>> policies = {
        {"PEM", platform::TlsTrust{{pem}}},
        {"DER", platform::TlsTrust{{der}}},
        {"after an unreadable one", platform::TlsTrust{{QByteArray("garbage"), pem}}},
    };
    int requests = 0;
    for (const auto &[name, policy] : policies) {
        SCOPED_TRACE(name);
        KVNetworkConfig::sharedConfig().securityPolicy = policy;
        auto result = call("user.info", {}, true);
        EXPECT_TRUE(result->success);
        // The count goes 1, 2, 3 over the rounds, so each call reached the server exactly once.
        EXPECT_EQ(httpLog.requests().size(), ++requests);
    }
}

TEST_F(NetworkCallsTest, AnUploadSendsTheFileAndAnswersItsAddress)
{
    // Only the upload host is set, and it is plain HTTP: the HTTPS rule for API calls does not
    // apply to uploads.
    useContext({}, testServer->httpBase());
    const QString dir = platform::Paths::tmp() + "/notes";
    QDir().mkpath(dir);
    const QString file = dir + "/memo.txt";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("memo contents");
    f.close();

    // The server answers with a relative path; the caller gets it joined to the upload host with a
    // slash, ending in /p/q.png.
    server.setAnswer("/api", jsonReply(R"({"img_path":"p/q.png"})"));

    struct Upload {
        int calls = 0;
        bool success = false;
        QString url, message;
    };
    auto upload = [&](const QString &path) {
        auto result = std::make_shared<Upload>();
        // The extra text is added to the query of the upload address, where uid=7 is found below,
        // and not to the form body.
        KVNetwork::reqForUploadWithFilepath(path, "&uid=7", nullptr,
                                            [result](bool success, const QString &u, const QString &message) {
                                                ++result->calls;
                                                result->success = success;
                                                result->url = u;
                                                result->message = message;
                                            });
        EXPECT_TRUE(testsupport::waitUntil([&] { return result->calls > 0; }));
        return result;
    };

    auto ok = upload(file);
    EXPECT_TRUE(ok->success);
    EXPECT_EQ(ok->url, testServer->httpBase() + "/p/q.png");
    ASSERT_EQ(httpLog.requests().size(), 1);
    const lumora::ServerHttp::Request sent = httpLog.requests().first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.query.queryItemValue("m"), "upFile");
    EXPECT_EQ(sent.query.queryItemValue("uid"), "7");
    EXPECT_TRUE(sent.headers.value("content-type").startsWith("multipart/form-data"));
    EXPECT_TRUE(sent.body.contains(R"(Content-Disposition: form-data; name="filename"; filename="memo.txt")"));
    EXPECT_TRUE(sent.body.contains("Content-Type: text/plain"));
    // In a multipart body an empty line parts the headers from the content and a line break
    // follows it, so this also shows that the contents went through unchanged.
    EXPECT_TRUE(sent.body.contains("\r\n\r\nmemo contents\r\n"));

    // The status is fine but the path is empty, so there is no address to hand back and the upload
    // counts as failed.
    server.setAnswer("/api", jsonReply(R"({"img_path":""})"));
    auto refused = upload(file);
    EXPECT_FALSE(refused->success);
    EXPECT_EQ(refused->message, localized("文件上传失败，请重试"));

    auto missing = upload(dir + "/absent.txt");
    EXPECT_FALSE(missing->success);
    EXPECT_EQ(missing->message, localized("网络请求失败，请重试"));
    // The two requests are the accepted upload and the one answered with an empty path; the absent
    // file added none.
    EXPECT_EQ(httpLog.requests().size(), 2) << "an unreadable file is not sent";
}

TEST_F(NetworkCallsTest, ACustomRequestPostsItsParametersAsAForm)
{
    server.setHandler("/hook", [](const lumora::ServerHttp::Request &request) {
        lumora::ServerHttp::Answer r;
        // Echoes the method and the body, so the data handed to the callback shows exactly what
        // was sent.
        r.body = request.method + " " + request.body;
        return r;
    });
    for (bool isPost : {true, false}) {
        int calls = 0;
        QByteArray data;
        KVNetwork::reqForCustomeWithUrl(url("/hook"), {{"a", "1 2"}, {"b", "x&y"}}, isPost,
                                        [&](bool success, const QByteArray &d, const KVRequestError &) {
                                            ++calls;
                                            EXPECT_TRUE(success);
                                            data = d;
                                        });
        ASSERT_TRUE(testsupport::waitUntil([&] { return calls == 1; }));
        // The space becomes %20, so "1 2" is sent as 1%202, and the ampersand inside a value
        // becomes %26 so that it does not split the pair. The GET has an empty body, and its query
        // is checked to be empty after the loop.
        EXPECT_EQ(data, isPost ? QByteArray("POST a=1%202&b=x%26y") : QByteArray("GET "));
    }
    EXPECT_TRUE(httpLog.requests().constLast().query.isEmpty());
}
