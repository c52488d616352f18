#include "MethodsTest.h"

#include <LogSmsGateway.h>
#include <LoginService.h>
#include <LumoraWire.h>
#include <ServerConfig.h>
#include <ServerMethods.h>
#include <TestServer.h>
#include <TestSupport.h>

#include <platform/Bundle.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <mutex>
#include <tuple>

namespace {

namespace method = lumora::wire::method;
namespace reply = lumora::wire::reply;

// Takes the place of the real sender. An attempt is recorded before the result is decided, so a
// send that fails still shows up in count() and last().
struct RecordingGateway : lumora::SmsGateway {
    struct Sent {
        QString phone;
        QString country;
        QString code;
        Kind kind;
    };
    // Returns what the service takes as "sent". With failing set it returns false, which the
    // service must turn into an error reply. The lock covers the append, so a reader on another
    // thread never sees a half-changed list.
    bool sendCode(const QString &phone, const QString &country, const QString &code, Kind kind) override
    {
        std::lock_guard lock(mutex);
        sent.append({phone, country, code, kind});
        return !failing;
    }
    // Returns a copy, which stays valid after the lock is released and later codes are appended.
    // With nothing sent yet it gives an empty record instead of reading past the list, so a test
    // then compares against empty strings.
    Sent last()
    {
        std::lock_guard lock(mutex);
        return sent.isEmpty() ? Sent{} : sent.last();
    }
    int count()
    {
        std::lock_guard lock(mutex);
        return int(sent.size());
    }
    std::mutex mutex;
    QList<Sent> sent;
    bool failing = false;
};

// Puts the recording gateway into the service of the base fixture. The test keeps its own pointer
// to the same object, which is how it learns the codes.
class LoginServiceTest : public MethodsTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, and the gateway must be in place before the first code is
        // asked for, or that code would not be recorded.
        MethodsTest::SetUp();
        methods.login().setGateway(gateway);
    }
    QJsonObject askCode(const QString &phone, const QString &country = QStringLiteral("CN"),
                        const QString &language = QStringLiteral("0"))
    {
        return client.call(QLatin1String(method::kSmsCode), {{QStringLiteral("phone"), phone},
                                                             {QStringLiteral("sms_type"), QStringLiteral("0")},
                                                             {QStringLiteral("country"), country},
                                                             {QStringLiteral("app_localized"), language}});
    }
    // Sends no language, so messages come back in Chinese; the expected text for the fifth wrong
    // try relies on that.
    QJsonObject signIn(const QString &phone, const QString &code)
    {
        return client.call(QLatin1String(method::kMobileLogin),
                           {{QStringLiteral("phone"), phone}, {QStringLiteral("verification_code"), code}});
    }
    // A wrong code for this one.
    static QString otherThan(const QString &code) { return code == QLatin1String("0000") ? QStringLiteral("1111") : QStringLiteral("0000"); }

    std::shared_ptr<RecordingGateway> gateway = std::make_shared<RecordingGateway>();
    // Tests step this by hand. Limits count from the moment a code is sent, so a second code for
    // the same number needs at least 60 seconds of advance in between.
    testsupport::ManualClock clock;
};

TEST_F(LoginServiceTest, CodeRequestsCheckNumberAndCountryAndNeverCarryTheCode)
{
    struct Case {
        const char *phone;
        const char *country;
        const char *smsType;
        qint64 code;
    };
    // The accepted numbers all differ, so the limit per number never decides a case. The refused
    // ones each break one rule: ten digits instead of eleven, a first digit of 2, spaces inside, a
    // Thai number that is too short, a country that is not served, an empty country, an unknown
    // sms_type, and no number.
    const Case cases[] = {
        {"13800138000", "CN", "0", 0},   {"15900000001", "CN", "1", 0},   {"0812345678", "TH", "0", 0},
        {"66812345678", "TH", "0", 0},   {"1380013800", "CN", "0", 1001}, {"23800138000", "CN", "0", 1001},
        {"138 0013 8000", "CN", "0", 1001}, {"08123", "TH", "0", 1001},   {"13800138001", "US", "0", 1001},
        {"13800138002", "", "0", 1001},  {"13800138003", "CN", "2", 1001}, {"", "CN", "0", 1001},
    };
    for (const Case &c : cases) {
        // The QByteArray in the middle is what makes the chain compile, since two plain char
        // pointers cannot be added.
        SCOPED_TRACE((c.phone + QByteArray(" ") + c.country + " " + c.smsType).constData());
        const int sentBefore = gateway->count();
        const QJsonObject reply = client.call(QLatin1String(method::kSmsCode),
                                              {{QStringLiteral("phone"), QString::fromLatin1(c.phone)},
                                               {QStringLiteral("sms_type"), QString::fromLatin1(c.smsType)},
                                               {QStringLiteral("country"), QString::fromLatin1(c.country)}});
        EXPECT_EQ(MethodClient::codeOf(reply), c.code) << qPrintable(MethodClient::msgOf(reply));
        // An accepted request reaches the gateway exactly once and a refused one not at all, so a
        // bad number costs no message.
        EXPECT_EQ(gateway->count(), sentBefore + (c.code == 0 ? 1 : 0));
        if (c.code != 0)
            continue;
        const auto sent = gateway->last();
        EXPECT_EQ(sent.phone, QString::fromLatin1(c.phone));
        EXPECT_EQ(sent.country, QString::fromLatin1(c.country));
        // The QByteArray compares the characters; comparing the bare pointer with "1" would
        // compare addresses.
        EXPECT_EQ(sent.kind, QByteArray(c.smsType) == "1" ? lumora::SmsGateway::Kind::Voice : lumora::SmsGateway::Kind::Text);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}$")).match(sent.code).hasMatch()) << qPrintable(sent.code);
        // The code never travels back in the reply.
        EXPECT_FALSE(MethodClient::dataOf(reply).contains(QStringLiteral("code")));
        // Searches the whole serialized reply, so the digits would also be found inside the
        // message or under some other key.
        EXPECT_FALSE(QJsonDocument(reply).toJson().contains(sent.code.toUtf8()));
    }
    // The voice request carries no country: a Chinese number.
    const QJsonObject voice = client.call(QLatin1String(method::kSmsCode), {{QStringLiteral("phone"), QStringLiteral("13700000000")},
                                                                            {QStringLiteral("sms_type"), QStringLiteral("1")}});
    // A missing country is taken as CN, unlike the empty country in the table above, which is
    // refused.
    EXPECT_EQ(MethodClient::codeOf(voice), 0);
    EXPECT_EQ(gateway->last().country, QStringLiteral("CN"));
    // A gateway that cannot send fails the request.
    gateway->failing = true;
    // The number has not been used before, so the failure comes from the gateway's false and not
    // from the limit per minute.
    EXPECT_EQ(MethodClient::codeOf(askCode(QStringLiteral("13600000000"))), reply::kServerFailure);
}

TEST_F(LoginServiceTest, CodesAreLimitedPerMinuteAndHourWithAFrequentTextTheAppRecognises)
{
    // The words the app looks for, from its own string tables.
    const QString bundle = platform::Bundle::main().bundlePath();
    ASSERT_FALSE(bundle.isEmpty());
    const struct {
        const char *language;
        const char *folder;
    } languages[] = {{"0", "zh-Hans.lproj"}, {"1", "en.lproj"}, {"2", "th.lproj"}};
    const QString phone = QStringLiteral("13800138000");
    ASSERT_EQ(MethodClient::codeOf(askCode(phone)), 0);
    // The clock stands still here, so each of these requests falls in the same minute as the first
    // code and is refused. The refusal must hold the word from the string table of the language
    // asked for, because the app tells this case by its text.
    for (const auto &l : languages) {
        SCOPED_TRACE(l.folder);
        const QString word = platform::Bundle(bundle + QLatin1Char('/') + QLatin1String(l.folder))
                                 .localizedString(QStringLiteral("频繁"), QString());
        ASSERT_FALSE(word.isEmpty());
        const QJsonObject refused = askCode(phone, QStringLiteral("CN"), QString::fromLatin1(l.language));
        EXPECT_EQ(MethodClient::codeOf(refused), reply::kTooFrequent);
        EXPECT_TRUE(MethodClient::msgOf(refused).contains(word)) << qPrintable(MethodClient::msgOf(refused));
    }
    // Not one of the codes the request channel keeps from the screen.
    for (qint64 swallowed : {10002, 100010, 110105, 110111}) {
        // If the constant were changed to one of these values, the refusal would arrive but the
        // user would see nothing.
        EXPECT_NE(reply::kTooFrequent, swallowed);
    }

    // Seconds from the first code: refused at 59, sent at 60, since the minute ends at exactly 60.
    // The refused request at 59 does not start a new minute, or the one at 60 would fail too.
    clock.advance(59);
    EXPECT_EQ(MethodClient::codeOf(askCode(phone)), reply::kTooFrequent);
    // Other numbers are not held back.
    EXPECT_EQ(MethodClient::codeOf(askCode(QStringLiteral("13800138001"))), 0);
    clock.advance(1);
    EXPECT_EQ(MethodClient::codeOf(askCode(phone)), 0); // the second within five minutes
    clock.advance(60);
    EXPECT_EQ(MethodClient::codeOf(askCode(phone)), 0); // the third
    // Now at 180. The codes of 0, 60 and 120 fill the five minutes, so this is refused although a
    // full minute has passed since the last one.
    clock.advance(60);
    EXPECT_EQ(MethodClient::codeOf(askCode(phone)), reply::kTooFrequent); // the fourth within five minutes
    // 119 seconds more bring the time to 299, where the code of second 0 still counts. At 300 it
    // drops out, leaving those of 60 and 120, and a third fits again.
    clock.advance(300 - 180 - 1);
    EXPECT_EQ(MethodClient::codeOf(askCode(phone)), reply::kTooFrequent);
    // Five minutes after the first code, one more may go.
    clock.advance(1);
    EXPECT_EQ(MethodClient::codeOf(askCode(phone)), 0);
}

// Others asking for codes cannot keep a user of the server from their own: the overall bound of
// the hour spent on new numbers leaves users' numbers out, and a number others asked for until it
// was refused is its owner's again within minutes (the cool-down), not within the hour.
TEST(LoginServiceLimits, AUserGetsTheirOwnCodeWhateverOthersAsk)
{
    testsupport::ManualClock clock;
    // The bound per address is set far above what the test uses, so a refusal of a new number can
    // only come from the overall bound of 3.
    testsupport::TestServer server([](lumora::ServerConfig &config) {
        config.signInCodes.perAddressPerHour = 100;
        config.signInCodes.perHour = 3;
    });
    ASSERT_TRUE(server.isStarted());
    server.configureClients();
    lumora::ServerMethods methods(server.server());
    auto gateway = std::make_shared<RecordingGateway>();
    methods.login().setGateway(gateway);
    const QString owner = QStringLiteral("13911112222");
    // Registering the number beforehand is what sets it apart: codes for a user's number are not
    // held back by the overall bound.
    ASSERT_TRUE(methods.users().createUser(owner, QStringLiteral("CN"), lumora::ServerTexts::Language::Chinese));
    MethodClient client;
    auto ask = [&](const QString &phone) {
        return MethodClient::codeOf(client.call(QLatin1String(method::kSmsCode), {{QStringLiteral("phone"), phone},
                                                                                   {QStringLiteral("sms_type"), QStringLiteral("0")},
                                                                                   {QStringLiteral("country"), QStringLiteral("CN")}}));
    };
    // New numbers spend the hour's bound.
    int next = 0;
    // Pads the counter to eight digits behind 137, giving 13700000000, 13700000001 and so on:
    // valid eleven-digit numbers that never repeat, so the limit per number stays out of play.
    auto newNumber = [&] { return QStringLiteral("137%1").arg(next++, 8, 10, QLatin1Char('0')); };
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ask(newNumber()), 0) << i;
    EXPECT_EQ(ask(newNumber()), reply::kTooFrequent);
    // The user's own number is not among them.
    ASSERT_EQ(ask(owner), 0);
    EXPECT_EQ(gateway->last().phone, owner);
    // Asked again after the owner's code went out, to show that the bound was still spent at that
    // moment and had not simply lapsed.
    EXPECT_EQ(ask(newNumber()), reply::kTooFrequent) << "new numbers still wait";

    // Others ask for the owner's number as often as it is sent, until it is refused.
    int sent = 1;
    clock.advance(60);
    // Steps a minute after each code so that only the longer limit can stop the requests. The
    // count of 20 keeps the loop finite if no refusal ever comes; the assertion after it then
    // tells that case from a real refusal.
    for (int i = 0; i < 20 && ask(owner) == 0; ++i) {
        ++sent;
        clock.advance(60);
    }
    ASSERT_EQ(ask(owner), reply::kTooFrequent);
    RecordProperty("codesBeforeRefusal", sent);
    // The owner asking once a minute gets a code within the cool-down's minutes.
    int waited = 0;
    // Each refused request is followed by another a minute later, so this also shows that asking
    // during the cool-down does not keep pushing its end away. The clock stays well inside the
    // hour, so an hourly window cannot be what frees the number.
    while (waited < 10 * 60 && ask(owner) != 0) {
        clock.advance(60);
        waited += 60;
    }
    EXPECT_LT(waited, 10 * 60) << "refused for ten minutes";
    // waited grows in steps of 60, so the owner is refused at most five times before a code goes
    // out.
    EXPECT_LE(waited, 300);
    EXPECT_EQ(gateway->last().phone, owner);
}

TEST_F(LoginServiceTest, ACodeSignsInOnceWithinFiveMinutesAndDiesAfterFiveWrongTries)
{
    const QString phone = QStringLiteral("13800138000");
    // Advances first, because a second request within a minute would be refused and last() would
    // then return the previous code.
    auto freshCode = [&] {
        clock.advance(60);
        EXPECT_EQ(MethodClient::codeOf(askCode(phone)), 0);
        return gateway->last().code;
    };

    // Expired five minutes after it went out.
    QString code = freshCode();
    // The code is exactly 300 seconds old here and no longer valid; the valid span excludes its
    // end.
    clock.advance(5 * 60);
    EXPECT_EQ(MethodClient::codeOf(signIn(phone, code)), reply::kCodeInvalid);

    // Four wrong tries leave it; the fifth ends it.
    code = freshCode();
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(MethodClient::codeOf(signIn(phone, otherThan(code))), reply::kCodeInvalid) << i;
    }
    const QJsonObject fifth = signIn(phone, otherThan(code));
    EXPECT_EQ(MethodClient::codeOf(fifth), reply::kCodeInvalid);
    // All five wrong tries return the same reply code. Only this message tells that the code is
    // now used up.
    EXPECT_EQ(MethodClient::msgOf(fifth), QStringLiteral("验证码错误次数过多，请重新获取"));
    // Even the right code is refused after the fifth wrong try, so guessing cannot go on until a
    // new code is requested.
    EXPECT_EQ(MethodClient::codeOf(signIn(phone, code)), reply::kCodeInvalid);

    // A new code replaces the one before; just before five minutes it still signs in, once.
    const QString old = freshCode();
    // Counted in seconds from the start, codes went out at 60, 420, 480 and now 540. The first has
    // left the five-minute window, so this is the third inside it and still allowed; one more at
    // 600 would be refused.
    code = freshCode();
    // Two four-digit codes can happen to be equal. The old one would then sign in and use up the
    // code needed below, so the check is skipped.
    if (code != old) {
        EXPECT_EQ(MethodClient::codeOf(signIn(phone, old)), reply::kCodeInvalid);
    }
    // One millisecond before the end of the five minutes, the other side of the boundary from the
    // expired code above.
    clock.advanceMs(5 * 60 * 1000 - 1);
    const QJsonObject first = signIn(phone, code);
    ASSERT_EQ(MethodClient::codeOf(first), 0) << qPrintable(MethodClient::msgOf(first));
    // The same code within its valid time again: the first sign-in consumed it.
    EXPECT_EQ(MethodClient::codeOf(signIn(phone, code)), reply::kCodeInvalid);
    // A number nobody asked a code for.
    EXPECT_EQ(MethodClient::codeOf(signIn(QStringLiteral("13900000000"), code)), reply::kCodeInvalid);
    // A text that is no phone number is a bad parameter, while a well-formed number without a code
    // gets the same answer as a wrong code.
    EXPECT_EQ(MethodClient::codeOf(signIn(QStringLiteral("abc"), code)), reply::kBadParameter);
}

TEST_F(LoginServiceTest, FirstSignInCreatesTheUserAndEverySignInGivesANewSession)
{
    // Fixes the code the service hands out, so the sign-ins need not read it back; it still passes
    // through the gateway like any other.
    methods.login().setFixedCode(QStringLiteral("2468"));
    const QString phone = QStringLiteral("0812345678");
    ASSERT_EQ(MethodClient::codeOf(askCode(phone, QStringLiteral("TH"), QStringLiteral("2"))), 0);
    EXPECT_EQ(gateway->last().code, QStringLiteral("2468"));
    const QJsonObject reply = client.call(QLatin1String(method::kMobileLogin), {{QStringLiteral("phone"), phone},
                                                                                {QStringLiteral("verification_code"), QStringLiteral("2468")},
                                                                                {QStringLiteral("app_localized"), QStringLiteral("2")}});
    ASSERT_EQ(MethodClient::codeOf(reply), 0) << qPrintable(MethodClient::msgOf(reply));
    const QJsonObject account = MethodClient::dataOf(reply);
    const qint64 uid = account.value(QStringLiteral("user_id")).toInteger();
    EXPECT_GT(uid, 0);
    EXPECT_EQ(account.value(QStringLiteral("phone")).toString(), phone);
    // The new user's name is the Thai word for user, following the language sent with the sign-in,
    // plus the last four digits of the number: 0812345678 gives 5678.
    EXPECT_EQ(account.value(QStringLiteral("nickname")).toString(), QStringLiteral("ผู้ใช้5678"));
    EXPECT_EQ(account.value(QStringLiteral("balance")).toString(), QStringLiteral("0"));
    EXPECT_FALSE(account.value(QStringLiteral("fee_description")).toString().isEmpty());
    EXPECT_EQ(account.value(QStringLiteral("sellerInfo")).toObject().value(QStringLiteral("service_id")).toString(),
              QStringLiteral("10000"));
    const QString session = account.value(QStringLiteral("session_id")).toString();
    EXPECT_EQ(session.size(), 32);
    // The sign-in request carries no country. It was remembered from the request for the code.
    EXPECT_EQ(methods.users().user(uid)->country, QStringLiteral("TH"));

    // The session is live: the profile answers with it.
    client.useSession(uid, session);
    EXPECT_EQ(MethodClient::dataOf(client.call(QLatin1String(method::kGetUserInfo))).value(QStringLiteral("user_id")).toInteger(),
              uid);

    // The returning user keeps the account and gets another session.
    clock.advance(60);
    // Drops the session set above, so the second sign-in is made as by a signed-out app, after the
    // minute the number has to wait.
    client.signOut();
    ASSERT_EQ(MethodClient::codeOf(askCode(phone, QStringLiteral("TH"))), 0);
    const QJsonObject again = MethodClient::dataOf(signIn(phone, QStringLiteral("2468")));
    EXPECT_EQ(again.value(QStringLiteral("user_id")).toInteger(), uid);
    EXPECT_NE(again.value(QStringLiteral("session_id")).toString(), session);
}

TEST(LogSmsGatewayTest, WritesNumberAndCodeToTheServerLog)
{
    // Static because Qt takes a plain function pointer as handler: the lambda may not capture, but
    // it can reach a static. Clearing it keeps a repeated run from counting the lines of the one
    // before.
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
        lines.append(QString::fromLatin1(context.category) + QStringLiteral(": ") + text);
    });
    lumora::LogSmsGateway gateway;
    EXPECT_TRUE(gateway.sendCode(QStringLiteral("13800138000"), QStringLiteral("CN"), QStringLiteral("4321"),
                                 lumora::SmsGateway::Kind::Text));
    EXPECT_TRUE(gateway.sendCode(QStringLiteral("0812345678"), QStringLiteral("TH"), QStringLiteral("8765"),
                                 lumora::SmsGateway::Kind::Voice));
    // Where the config does not say that no gateway stands behind the server, a code's text
    // never reaches the log.
    lumora::LogSmsGateway quiet(false);
    EXPECT_TRUE(quiet.sendCode(QStringLiteral("13800138000"), QStringLiteral("CN"), QStringLiteral("5678"),
                               lumora::SmsGateway::Kind::Text));
    // Put back before the first ASSERT, which could leave the test early and keep the recording
    // handler installed for later tests.
    qInstallMessageHandler(previous);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0), QStringLiteral("lumora.server.sms: SMS code for +86 13800138000 is 4321"));
    EXPECT_EQ(lines.at(1), QStringLiteral("lumora.server.sms: voice code for +66 0812345678 is 8765"));
    EXPECT_TRUE(lines.at(2).startsWith(QStringLiteral("lumora.server.sms: SMS code for +86 13800138000 handed on"))) << qPrintable(lines.at(2));
    EXPECT_FALSE(lines.at(2).contains(QStringLiteral("5678"))) << qPrintable(lines.at(2));

    // The config says which: "smsGateway": "log" (scripts/run's), else the text stays out.
    QTemporaryDir dir;
    // The first element names its type so that the others can be bare braces. An empty config
    // loads and keeps codes out of the log; an unknown gateway name or a limit of 0 makes the
    // whole file fail to load.
    for (const auto &[text, loaded, toLog] : {std::tuple<const char *, bool, bool>{R"({})", true, false},
                                              {R"({"smsGateway": "log"})", true, true},
                                              {R"({"smsGateway": "sms.example.com"})", false, false},
                                              {R"({"sms": {"perNumber": 2, "perNumberSeconds": 120, "perAddressPerHour": 7, "perHour": 9}})", true, false},
                                              {R"({"sms": {"perAddressPerHour": 0}})", false, false}}) {
        SCOPED_TRACE(text);
        QFile file(dir.filePath(QStringLiteral("config.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closing flushes the text to disk before fromFile opens the same path.
        file.close();
        QString error;
        const auto config = lumora::ServerConfig::fromFile(file.fileName(), &error);
        ASSERT_EQ(config.has_value(), loaded) << qPrintable(error);
        if (config) {
            EXPECT_EQ(config->signInCodes.codesToLog, toLog);
        }
    }
}

// Codes for many numbers from one client: the per-address and the overall limits of the hour
// hold them, each window rolling an hour after each code.
TEST(LoginServiceLimits, CodesForAnyNumberAreLimitedPerAddressAndInAllWithinARollingHour)
{
    struct Case {
        const char *limit;
        int perAddress;
        // In each case one bound is 3 and the other 100, so only the one named can refuse.
        int perHour;
    } cases[] = {{"per address", 3, 100}, {"in all", 100, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        testsupport::ManualClock clock;
        // Each case gets its own server, service and gateway, so no codes from the case before are
        // counted.
        testsupport::TestServer server([&c](lumora::ServerConfig &config) {
            config.signInCodes.perAddressPerHour = c.perAddress;
            config.signInCodes.perHour = c.perHour;
        });
        ASSERT_TRUE(server.isStarted());
        server.configureClients();
        lumora::ServerMethods methods(server.server());
        auto gateway = std::make_shared<RecordingGateway>();
        methods.login().setGateway(gateway);
        MethodClient client;
        int next = 0;
        // The counter also moves on for refused requests, so no number is ever asked for twice and
        // the limit per number cannot be the reason for a refusal.
        auto ask = [&] {
            return client.call(QLatin1String(method::kSmsCode), {{QStringLiteral("phone"), QStringLiteral("139%1").arg(next++, 8, 10, QLatin1Char('0'))},
                                                                 {QStringLiteral("sms_type"), QStringLiteral("0")},
                                                                 {QStringLiteral("country"), QStringLiteral("CN")}});
        };
        // Three distinct numbers, ten seconds apart: sent; a fourth is refused as too frequent.
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(MethodClient::codeOf(ask()), 0) << i;
            clock.advance(10);
        }
        for (int i = 0; i < 5; ++i) {
            const QJsonObject refused = ask();
            EXPECT_EQ(MethodClient::codeOf(refused), reply::kTooFrequent);
            EXPECT_TRUE(MethodClient::msgOf(refused).contains(QStringLiteral("频繁"))) << qPrintable(MethodClient::msgOf(refused));
        }
        EXPECT_EQ(gateway->count(), 3) << "a refused code goes nowhere";
        // An hour after the first, one more may go; the second's hour ends ten seconds later.
        clock.advance(3600 - 30 - 1);
        EXPECT_EQ(MethodClient::codeOf(ask()), reply::kTooFrequent);
        clock.advance(1);
        EXPECT_EQ(MethodClient::codeOf(ask()), 0);
        // The window holds the codes of 10, 20 and 3600 and is full again. At 3610 the one of
        // second 10 drops out. The refused requests in between never took a place, or these two
        // could not have been sent.
        EXPECT_EQ(MethodClient::codeOf(ask()), reply::kTooFrequent);
        clock.advance(10);
        EXPECT_EQ(MethodClient::codeOf(ask()), 0);
        EXPECT_EQ(gateway->count(), 5);
    }
}

} // namespace
