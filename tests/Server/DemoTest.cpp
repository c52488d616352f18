/*
 * Runs the demo's seed against an in-process server and checks what it leaves there and how the
 * customer service answers. DemoTest's SetUp only builds the DemoSeed; a test has to call seed()
 * before it asks for the demo user. The results are then read as stored messages, as replies to
 * method calls and files over HTTP, or as the pushes a signed-in channel delivers. Tests that
 * expect answers also create the in-process staff before the user signs in, and advance the manual
 * clock by the reply delay, as answers are timed by it. The test of the settings stands apart and
 * needs no server.
 */
#include "MethodsTest.h"

#include <CallService.h>
#include <DemoCustomerService.h>
#include <DemoSeed.h>
#include <DemoSettings.h>
#include <InProcessDemo.h>
#include <IMClient.h>
#include <LumoraWire.h>
#include <MapPlaceService.h>
#include <MessageService.h>
#include <StoredChat.h>
#include <TestSupport.h>

#include <platform/AudioPlayer.h>
#include <platform/Clock.h>

#include <QCryptographicHash>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cmath>
#include <mutex>

namespace {

namespace method = lumora::wire::method;
using testsupport::waitUntil;

// What the messaging channel delivers, as envelopes.
struct Pushes : IMClientDelegate {
    void onNetStat(quint64 state) override
    {
        std::lock_guard lock(mutex);
        // Each state is kept, so a sign-in can still be found after later states came in.
        states.append(state);
    }
    void onMessage(const QString &text) override
    {
        std::lock_guard lock(mutex);
        // Envelopes of all codes are kept as they come; contents() picks out a code and parses the
        // inner JSON when a test asks.
        envelopes.append(QJsonDocument::fromJson(text.toUtf8()).object());
    }
    void onOtherLogin(const QString &) override {}
    // Envelopes of a code, their content parsed.
    QList<QJsonObject> contents(int code)
    {
        std::lock_guard lock(mutex);
        QList<QJsonObject> out;
        for (const QJsonObject &e : envelopes)
            if (e.value(QStringLiteral("code")).toInt() == code)
                out.append(QJsonDocument::fromJson(e.value(QStringLiteral("content")).toString().toUtf8()).object());
        // The list is built anew under the lock at each call, in order of arrival, so a test can
        // keep it while more pushes come in.
        return out;
    }
    bool signedIn()
    {
        std::lock_guard lock(mutex);
        // Stays true after a logout, since the states are never cleared. A second sign-in
        // therefore needs a Pushes of its own to be noticed.
        return states.contains(IMClient::SignedIn);
    }
    // Guards both lists below.
    std::mutex mutex;
    QList<quint64> states;
    QList<QJsonObject> envelopes;
};

// Adds the demo to the methods fixture: its settings, a seed made from them and a manual clock,
// with helpers to sign in a channel and to read a user's stored chat.
class DemoTest : public MethodsTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and the settings are filled in before makeDemo passes
        // them to the seed.
        MethodsTest::SetUp();
        settings.enabled = true;
        // The file lies in this server's own folder, so one test cannot find the session of
        // another.
        settings.sessionFile = server.folder() + QStringLiteral("/run/demo-session.json");
        demo = makeDemo();
    }
    // Each call gives a new seed on the same server, methods and settings. Tests use this to stand
    // for a later run on a database that was already seeded.
    std::unique_ptr<lumora::DemoSeed> makeDemo() { return std::make_unique<lumora::DemoSeed>(server.server(), methods, settings); }
    // Signs the user into the messaging channel with the session the client uses.
    bool connect(IMClient &channel, Pushes &pushes, qint64 uid, const QString &session)
    {
        // Set before login, so that pushes sent right at the sign-in are caught.
        channel.setDelegate(&pushes);
        channel.login(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("uid"), uid},
                                                                  {QStringLiteral("token"), session},
                                                                  {QStringLiteral("deviceid"), QStringLiteral("device-a")}})
                                            .toJson()));
        // Waits for both ends: the client has seen SignedIn and the server counts the user as
        // signed in. Later waits for a logout ask the server alone, so its view has to be settled
        // here.
        return waitUntil([&] { return pushes.signedIn() && server->isSignedIn(uid); });
    }
    QList<lumora::MessageService::Message> messagesOf(qint64 uid)
    {
        // Chosen by chat and not by sender, so both sides of the conversation are in the list, in
        // the order StoredChat gives them.
        QList<lumora::MessageService::Message> out;
        for (const auto &m : testsupport::StoredChat(server->database()).messages())
            if (m.chatId == lumora::MessageService::chatIdForVisitor(uid))
                out.append(m);
        return out;
    }

    // Declared before the seed, so it outlives it.
    testsupport::ManualClock clock;
    lumora::DemoSettings settings;
    // A pointer, so that a test can drop the seed or replace it in the middle.
    std::unique_ptr<lumora::DemoSeed> demo;
};

// The demo reads its member of the server's config file: the long form, the short one, and a
// number that is no mobile number refused with its reason.
TEST(DemoSettingsTest, TheDemoMemberOfTheConfigIsReadByTheDemo)
{
    // The folder relative paths are resolved against. It need not exist, since building an
    // absolute path does not touch the disk.
    const QDir base(QStringLiteral("/srv/run"));
    QString error;
    const auto set = lumora::DemoSettings::fromConfig(
        QJsonDocument::fromJson(R"({"port": 7100, "demo": {"enabled": true, "phone": "13900001111", "replySeconds": 5,
                                    "sessionFile": "s/demo.json", "interpreterAnswerSeconds": 0.5}})")
            .object(),
        base, &error);
    ASSERT_TRUE(set) << qPrintable(error);
    // The demo's values sit in their own member; the port beside it belongs to the server and must
    // not disturb the reading.
    EXPECT_TRUE(set->enabled);
    EXPECT_EQ(set->phone, QStringLiteral("13900001111"));
    EXPECT_EQ(set->replySeconds, 5);
    EXPECT_EQ(set->interpreterAnswerSeconds, 0.5);
    // The relative s/demo.json becomes /srv/run/s/demo.json.
    EXPECT_EQ(set->sessionFile, base.absoluteFilePath(QStringLiteral("s/demo.json")));

    // A config without the member is no error: the demo is off, the phone has its default, and the
    // session file stays empty instead of turning into the base folder's path.
    const auto defaults = lumora::DemoSettings::fromConfig(QJsonObject{}, base, &error);
    ASSERT_TRUE(defaults);
    EXPECT_FALSE(defaults->enabled);
    EXPECT_EQ(defaults->phone, QStringLiteral("13800138000"));
    EXPECT_TRUE(defaults->sessionFile.isEmpty());

    // The short form is a plain true in place of the object.
    const auto shortForm = lumora::DemoSettings::fromConfig(QJsonDocument::fromJson(R"({"demo": true})").object(), base, &error);
    ASSERT_TRUE(shortForm);
    EXPECT_TRUE(shortForm->enabled);

    // Cleared first, so that the text checked below can only come from this call.
    error.clear();
    EXPECT_FALSE(lumora::DemoSettings::fromConfig(QJsonDocument::fromJson(R"({"demo": {"phone": "12345"}})").object(), base, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("demo.phone"))) << qPrintable(error);
    error.clear();
    // A file that cannot be read gives no settings and a reason, not the defaults an empty config
    // gives.
    EXPECT_FALSE(lumora::DemoSettings::fromFile(QStringLiteral("/nonexistent/lumora-demo.json"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(DemoTest, TheSeedMakesTheDemoUserWithCallsHistoryAndASessionOnce)
{
    ASSERT_TRUE(demo->seed());
    // Asked for after seed(), which finds or makes the user.
    const qint64 uid = demo->demoUid();
    const auto user = methods.users().user(uid);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->phone, settings.phone);
    EXPECT_EQ(user->balanceCents, 2550);
    EXPECT_FALSE(user->photo.isEmpty());

    // The session file: owner-only, the account JSON of a sign-in, and its session is live.
    QFile file(settings.sessionFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    const QJsonObject account = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(account.value(QStringLiteral("user_id")).toInteger(), uid);
    EXPECT_FALSE(account.value(QStringLiteral("sellerInfo")).toObject().isEmpty());
    // The client takes over the session from the file, so the call below succeeds only if the
    // server accepts that session.
    client.useSession(uid, account.value(QStringLiteral("session_id")).toString());
    const QJsonObject info = MethodClient::dataOf(client.call(QLatin1String(method::kGetUserInfo)));
    EXPECT_EQ(info.value(QStringLiteral("nickname")).toString(), QStringLiteral("演示用户"));
    EXPECT_EQ(httpGet(info.value(QStringLiteral("profile_photo")).toString()).status, 200);

    // Three pages of calls with interpreters' pictures.
    QList<int> pageSizes;
    // One page more than there are calls. With 55 calls and 20 to a page the sizes are 20, 20, 15
    // and 0, which also shows that asking past the end gives an empty list and not the last page
    // again.
    for (int p = 1; p <= 4; ++p) {
        const QJsonArray list = MethodClient::dataOf(client.call(QLatin1String(method::kGetCallRecordList),
                                                                 {{QStringLiteral("current"), QString::number(p)},
                                                                  {QStringLiteral("rowCount"), QStringLiteral("20")}}))
                                    .value(QStringLiteral("list"))
                                    .toArray();
        pageSizes.append(int(list.size()));
        // One record is enough to check the interpreter's name and picture.
        if (p == 1) {
            const QJsonObject record = list.first().toObject();
            EXPECT_FALSE(record.value(QStringLiteral("nickname")).toString().isEmpty());
            EXPECT_EQ(httpGet(record.value(QStringLiteral("profile_photo")).toString()).contentType, QByteArray("image/png"));
        }
    }
    EXPECT_EQ(pageSizes, (QList<int>{20, 20, 15, 0}));

    // The balance first meets the low-balance prompt.
    const QJsonObject verdict = MethodClient::dataOf(client.call(QLatin1String(method::kCallInterpreter),
                                                                 {{QStringLiteral("from"), QStringLiteral("CN")},
                                                                  {QStringLiteral("to"), QStringLiteral("TH")},
                                                                  {QStringLiteral("keep_call"), QStringLiteral("0")}}));
    EXPECT_EQ(verdict.value(QStringLiteral("error_type")).toInt(), 2);

    // A chat history of both sides, in the past and in order, read but for the service's voices.
    const auto history = messagesOf(uid);
    // A lower bound, so messages can be added to the history without changing this test; the rules
    // in the loop hold for each of them.
    ASSERT_GE(history.size(), 10);
    QSet<qint64> senders;
    for (int i = 0; i < history.size(); ++i) {
        senders.insert(history.at(i).fromUid);
        // Read must be the opposite of being a voice: a message of type 0 has to be read, one of
        // type 5 unread.
        EXPECT_EQ(history.at(i).read, history.at(i).content.value(QStringLiteral("type")).toString() != QStringLiteral("5")) << i;
        EXPECT_LT(history.at(i).time, qint64(platform::Clock::now()));
        if (i > 0) {
            // Strictly later: two messages with the same time would fail, as their order would no
            // longer follow from it.
            EXPECT_GT(history.at(i).time, history.at(i - 1).time);
        }
    }
    EXPECT_EQ(senders, (QSet<qint64>{uid, lumora::ServerMethods::kServiceUid}));

    // Another run on the same database adds nothing twice.
    demo.reset();
    // The first seed is destroyed before this one is made, as when the program ended and was
    // started again.
    demo = makeDemo();
    ASSERT_TRUE(demo->seed());
    EXPECT_EQ(demo->demoUid(), uid);
    // The same 55 as the pages above add up to, 20 + 20 + 15. A second run that seeded again would
    // give more.
    EXPECT_EQ(methods.calls().records(uid).size(), 55);
    EXPECT_EQ(messagesOf(uid).size(), history.size());
}

// The seed sends the demo user its notices, which the app hears at its next sign-in; the
// customer service, in-process here as lumora-demo runs it over the network, answers.
TEST_F(DemoTest, TheDemoUserHearsNoticesOfEveryTemplateAtItsSignInOnceAndTheServiceAnswers)
{
    ASSERT_TRUE(demo->seed());
    // The customer service is in place before the user signs in, so the later check that it wrote
    // nothing at the sign-in means something.
    testsupport::InProcessDemo staff(server.scripted(), methods, settings);
    const qint64 uid = demo->demoUid();
    const QString session = client.signInAs(server.server(), uid);
    Pushes pushes;
    IMClient channel;
    ASSERT_TRUE(connect(channel, pushes, uid, session));
    // Ten notices arrive under code 2. The first nine are checked one by one below; the tenth is
    // only checked to be no older than they are.
    ASSERT_TRUE(waitUntil([&] { return pushes.contents(2).size() == 10; }));
    const QList<QJsonObject> notices = pushes.contents(2).mid(0, 9);

    QSet<QString> templates;
    QSet<int> groups;
    QSet<QString> pages;
    // Starts at 0, so the first notice has no earlier one to keep its distance from; from the
    // second on the gap is a real one.
    double previousTime = 0;
    for (const QJsonObject &n : notices) {
        SCOPED_TRACE(QJsonDocument(n).toJson(QJsonDocument::Compact).constData());
        templates.insert(n.value(QStringLiteral("tpl_id")).toString());
        groups.insert(n.value(QStringLiteral("msg_type")).toInt());
        EXPECT_FALSE(n.value(QStringLiteral("msg_type_name")).toString().isEmpty());
        // The conversation list shows the title: words, never a picture's address.
        const QString title = n.value(QStringLiteral("title")).toString();
        EXPECT_FALSE(title.isEmpty());
        EXPECT_FALSE(title.contains(QStringLiteral("://"))) << qPrintable(title);
        EXPECT_EQ(httpGet(n.value(QStringLiteral("msg_type_ico")).toString()).contentType, QByteArray("image/png"));
        // Oldest first, far enough apart that each card shows its time.
        const double time = n.value(QStringLiteral("time")).toDouble();
        EXPECT_GT(time - previousTime, 300);
        EXPECT_LT(time, platform::Clock::now());
        previousTime = time;
        const QJsonObject data = n.value(QStringLiteral("tpl_data")).toObject();
        // Each entry of the template's data is an object with a color, except key_link, which is
        // an array of links and is read below.
        for (const QString &key : data.keys()) {
            if (key != QLatin1String("key_link")) {
                EXPECT_TRUE(data.value(key).toObject().contains(QStringLiteral("color"))) << qPrintable(key);
            }
        }
        // In this template key_1 holds a picture's address as its text, so it is fetched like one.
        if (n.value(QStringLiteral("tpl_id")).toString() == QLatin1String("2")) {
            const auto picture = httpGet(data.value(QStringLiteral("key_1")).toObject().value(QStringLiteral("text")).toString());
            EXPECT_EQ(picture.status, 200);
            EXPECT_EQ(picture.contentType, QByteArray("image/png"));
        }
        // Links come from two places: one in the notice's link_data, and a list in the template's
        // key_link. Both have the same form, so they share one loop; a notice with neither gives
        // an empty list.
        QList<QJsonObject> routes;
        if (n.contains(QStringLiteral("link_data")))
            routes.append(n.value(QStringLiteral("link_data")).toObject());
        for (const QJsonValue &v : data.value(QStringLiteral("key_link")).toArray())
            routes.append(v.toObject());
        for (const QJsonObject &route : routes) {
            const QString page = route.value(QStringLiteral("page")).toString();
            pages.insert(page);
            EXPECT_TRUE(route.value(QStringLiteral("link_title")).toObject().contains(QStringLiteral("text")));
            // For this page key1 is a web address, which must lead to a page of the server that
            // opens. Other pages are only noted by name.
            if (page == QLatin1String("tkm://webview")) {
                const auto web = httpGet(route.value(QStringLiteral("key1")).toString());
                EXPECT_EQ(web.status, 200);
                EXPECT_TRUE(web.contentType.startsWith("text/html"));
                // The server's own page shows in place: never sent as a download.
                EXPECT_TRUE(web.disposition.isEmpty()) << web.disposition.constData();
                EXPECT_TRUE(web.body.contains("中泰商务翻译季"));
            }
        }
    }
    // Nine notices and seven templates, so some templates come more than once. Comparing sets
    // allows that, but no template may be missing or new.
    EXPECT_EQ(templates, (QSet<QString>{"1", "2", "3", "4", "5", "8", "9"}));
    EXPECT_EQ(groups.size(), 3);
    EXPECT_TRUE(pages.contains(QStringLiteral("tkm://webview")));
    EXPECT_TRUE(pages.contains(QStringLiteral("tkm://index")));
    EXPECT_TRUE(pages.contains(QStringLiteral("tkm://recommend/list")));

    // One more, the latest. The customer service writes nothing of its own meanwhile: the app
    // greets a new user with its own welcome, and one greeting is enough.
    EXPECT_GE(pushes.contents(2).last().value(QStringLiteral("time")).toDouble(), previousTime);
    // Chat messages come under code 5, so an empty list here means the service has not written
    // yet.
    EXPECT_TRUE(pushes.contents(5).isEmpty());

    // A message of the user is answered in Chinese after a moment.
    auto send = [&](const QString &words, const QString &guid) {
        // The message is handed back so that the test can work out the expected answer from the
        // very JSON it sent.
        const QJsonObject text{{QStringLiteral("type"), QStringLiteral("0")}, {QStringLiteral("content"), words}};
        EXPECT_EQ(MethodClient::codeOf(client.call(QLatin1String(method::kSendMessage),
                                                   {{QStringLiteral("content"), QString::fromUtf8(QJsonDocument(text).toJson())},
                                                    {QStringLiteral("pro_msg_id"), guid}})),
                  0);
        return text;
    };
    const QJsonObject question = send(QStringLiteral("怎么充值？"), QStringLiteral("demo-guid-1"));
    // Stops 0.1 short of the delay. Draining the events then lets anything already due arrive, so
    // an answer that came too early would be seen.
    clock.advance(settings.replySeconds - 0.1);
    testsupport::drainEvents();
    EXPECT_TRUE(pushes.contents(5).isEmpty()) << "answered before its time";
    // The remaining 0.1 completes the delay and makes the answer due.
    clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return pushes.contents(5).size() == 1; }));
    EXPECT_EQ(pushes.contents(5).last().value(QStringLiteral("content")).toString(),
              lumora::DemoCustomerService::answerFor(question));
    // The comparison above would also pass if answerFor gave some unrelated text. This one asks
    // that the answer speak of what the question was about.
    EXPECT_TRUE(pushes.contents(5).last().value(QStringLiteral("content")).toString().contains(QStringLiteral("充值")));

    // Neither a sign-in again nor a later seed step (scripts/run seeds before every start)
    // brings a second round: once the answer to a new message is in, nothing came before it.
    channel.logout();
    // The second channel uses the same user and session, so the first must be gone on the server
    // before it signs in.
    ASSERT_TRUE(waitUntil([&] { return !server->isSignedIn(uid); }));
    demo = makeDemo();
    ASSERT_TRUE(demo->seed());
    // A new collector, so that the ten notices of the first sign-in cannot be taken for a second
    // round.
    Pushes again;
    IMClient second;
    ASSERT_TRUE(connect(second, again, uid, session));
    send(QStringLiteral("谢谢"), QStringLiteral("demo-guid-2"));
    clock.advance(settings.replySeconds);
    ASSERT_TRUE(waitUntil([&] { return again.contents(5).size() == 1; }));
    // The answer is in by now, so notices sent at the sign-in would have come before it.
    EXPECT_TRUE(again.contents(2).isEmpty());
    // The activity page that notices of earlier versions name by its old file name shows too.
    const auto old = httpGet(server->fileUrl(
        QString::fromLatin1(QCryptographicHash::hash("lumora-server-page:activity", QCryptographicHash::Md5).toHex())
        + QStringLiteral(".html")));
    // The old name is the MD5 of a fixed text in hexadecimal with .html added, so it can be worked
    // out here without a stored notice that holds it.
    EXPECT_EQ(old.status, 200);
    EXPECT_TRUE(old.disposition.isEmpty());
}

TEST_F(DemoTest, TheHistoryEndsInTheServicesUnheardVoicesServedAsTheAppRecordsVoices)
{
    const QList<lumora::DemoSeed::DemoVoice> voices = lumora::DemoSeed::demoVoices();
    ASSERT_EQ(voices.size(), 3);
    ASSERT_TRUE(demo->seed());
    const auto history = messagesOf(demo->demoUid());
    // There must be at least one message before the voices: the question is read at the size less
    // the voices less 1, which would otherwise be a negative index.
    ASSERT_GT(history.size(), voices.size());
    // The user's question, then the voices in the list's order, each a file of the server.
    const auto question = history.at(history.size() - voices.size() - 1);
    EXPECT_EQ(question.fromUid, demo->demoUid());
    QSet<QString> texts;
    for (int i = 0; i < voices.size(); ++i) {
        SCOPED_TRACE(i);
        // Counts from the end. With 3 voices and a history of 20, the voices are at 17, 18 and 19
        // and the question at 16.
        const auto &m = history.at(history.size() - voices.size() + i);
        EXPECT_EQ(m.fromUid, lumora::ServerMethods::kServiceUid);
        EXPECT_FALSE(m.read);
        EXPECT_EQ(m.content.value(QStringLiteral("type")).toString(), QStringLiteral("5"));
        const auto file = httpGet(m.content.value(QStringLiteral("url")).toString());
        ASSERT_EQ(file.status, 200);
        // The bytes served are compared with the list's, so both the order and the content of the
        // voices are checked.
        EXPECT_EQ(file.body, voices.at(i).bytes);
        EXPECT_EQ(m.content.value(QStringLiteral("size")).toString(), QString::number(file.body.size()));
        QString why;
        // Decoded by the app's own player, which gives the reason in why if it cannot read the
        // file.
        const auto player = platform::AudioPlayer::withData(file.body, &why);
        ASSERT_TRUE(player) << why.toStdString();
        EXPECT_EQ(player->format().sampleRate, 16000);
        EXPECT_EQ(player->format().channels, 1);
        // The seconds shown are the voice's, a started one counted.
        const int seconds = m.content.value(QStringLiteral("duration")).toString().toInt();
        EXPECT_EQ(seconds, voices.at(i).seconds);
        // Together with the next line this holds the seconds to the length rounded up. A voice of
        // 2.3 seconds must show 3, as 3 is above 2.25 and not above 3.3, while 2 and 4 both fail.
        // The 0.05 lets one of 3.02 seconds still show 3.
        EXPECT_GT(seconds, player->duration() - 0.05);
        EXPECT_LE(seconds, player->duration() + 1);
        EXPECT_LT(file.body.size(), 32 * 1024) << "a demo voice stays small";
        EXPECT_FALSE(voices.at(i).text.isEmpty());
        texts.insert(voices.at(i).text);
    }
    // The set drops duplicates, so equal sizes mean that no two voices say the same.
    EXPECT_EQ(texts.size(), voices.size());
}

TEST_F(DemoTest, TheChatHoldsALargePictureAnAnimatedPictureAndAClipServedWhole)
{
    ASSERT_TRUE(demo->seed());
    const auto history = messagesOf(demo->demoUid());
    // Type and suffix choose the message; the content type and the size are what it is then
    // checked for.
    struct Expected {
        const char *type;
        const char *suffix;
        QByteArray contentType;
        QSize size;
    } expected[] = {{"3", ".jpg", "image/jpeg", QSize(4000, 3000)}, {"3", ".gif", "image/gif", QSize(240, 240)},
                    {"8", ".mp4", "video/mp4", QSize(320, 240)}};
    int found = 0;
    for (const auto &m : history) {
        const QString url = m.content.value(QStringLiteral("url")).toString();
        for (const Expected &e : expected) {
            // Both pictures have type 3, so only the suffix tells the large one from the animated
            // one. Messages that match no entry are passed over.
            if (m.content.value(QStringLiteral("type")).toString() != QLatin1String(e.type) || !url.endsWith(e.suffix))
                continue;
            SCOPED_TRACE(url.toStdString());
            ++found;
            const auto file = httpGet(url);
            EXPECT_EQ(file.status, 200);
            EXPECT_EQ(file.contentType, e.contentType);
            EXPECT_EQ(m.content.value(QStringLiteral("size")).toString(), QString::number(file.body.size()));
            EXPECT_EQ(m.content.value(QStringLiteral("width")).toString(), QString::number(e.size.width()));
            EXPECT_EQ(m.content.value(QStringLiteral("height")).toString(), QString::number(e.size.height()));
            // One side is a QByteArray, so the texts are compared and not two pointers. Only
            // pictures are decoded for their real size; for the clip the width and height in the
            // message are checked.
            if (e.type == QByteArray("3")) {
                EXPECT_EQ(QImage::fromData(file.body).size(), e.size);
            }
            // Small files, but for the large picture.
            if (e.size.width() < 1000) {
                // The limit is 262144 bytes. It applies to the entries 240 and 320 wide; the one
                // 4000 wide is left out by the condition.
                EXPECT_LT(file.body.size(), 256 * 1024);
            }
        }
    }
    // Counted over the whole history, so a missing file fails here even though the loop would
    // simply have had nothing to check.
    EXPECT_EQ(found, 3);
}

TEST_F(DemoTest, TheServiceAnswersAVoiceWithAVoiceOfItsOwn)
{
    ASSERT_TRUE(demo->seed());
    testsupport::InProcessDemo staff(server.scripted(), methods, settings);
    // A new user and not the demo's, so the two pushes counted below are answers in a chat without
    // seeded history.
    const auto user = signInNewUser();
    const QString session = client.signInAs(server.server(), user.uid);
    Pushes pushes;
    IMClient channel;
    ASSERT_TRUE(connect(channel, pushes, user.uid, session));

    // Two voices of the user: two voice answers, the same file served for both.
    const QJsonObject voice{{QStringLiteral("type"), QStringLiteral("5")},
                            {QStringLiteral("url"), server->fileUrl(QStringLiteral("00000000000000000000000000000000.aac"))},
                            {QStringLiteral("duration"), QStringLiteral("3")}};
    // The content is the same both times, but each message has its own id, so they count as two
    // messages and not as one sent twice.
    for (const char *guid : {"demo-voice-1", "demo-voice-2"})
        ASSERT_EQ(MethodClient::codeOf(client.call(QLatin1String(method::kSendMessage),
                                                   {{QStringLiteral("content"), QString::fromUtf8(QJsonDocument(voice).toJson())},
                                                    {QStringLiteral("pro_msg_id"), QString::fromLatin1(guid)}})),
                  0);
    // One step is enough for both: the clock did not move between the two messages, so their
    // answers fall due together.
    clock.advance(settings.replySeconds);
    ASSERT_TRUE(waitUntil([&] { return pushes.contents(5).size() == 2; }));
    const std::optional<lumora::DemoSeed::DemoVoice> spoken = lumora::DemoSeed::answerVoice();
    ASSERT_TRUE(spoken);
    EXPECT_FALSE(spoken->text.isEmpty());
    QStringList urls;
    for (const QJsonObject &answer : pushes.contents(5)) {
        EXPECT_EQ(answer.value(QStringLiteral("type")).toString(), QStringLiteral("5"));
        EXPECT_EQ(answer.value(QStringLiteral("duration")).toString(), QString::number(spoken->seconds));
        urls << answer.value(QStringLiteral("url")).toString();
    }
    ASSERT_EQ(urls.size(), 2);
    // One address for both answers: the voice is not stored again under a new name for each.
    EXPECT_EQ(urls.at(0), urls.at(1));
    // The file is the answer voice of the demo's list, whose words the list gives the app's
    // speech engine; a voice as the app records them: AAC, 16 kHz, one channel.
    const auto file = httpGet(urls.at(0));
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(file.body, spoken->bytes);
    QString why;
    const auto player = platform::AudioPlayer::withData(file.body, &why);
    ASSERT_TRUE(player) << why.toStdString();
    EXPECT_EQ(player->format().sampleRate, 16000);
    EXPECT_EQ(player->format().channels, 1);
    // The length is rounded up after 0.05 is taken off, and is at least 1. So 2.4 seconds give 3,
    // 3.03 give 3 as well, and a clip of 0.02, which would round to 0, gives 1.
    EXPECT_EQ(qMax(1, int(std::ceil(player->duration() - 0.05))), spoken->seconds);
    // The list that scripts/run hands the app names that file with those words.
    QFile list(QStringLiteral(":/demo-voices/voices.json"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    bool listed = false;
    // The entry is found by its file's bytes, not by its name, and counts only if its words are
    // those of the answer voice. If no file matches, listed stays false.
    for (const QJsonValue &v : QJsonDocument::fromJson(list.readAll()).object().value(QStringLiteral("voices")).toArray()) {
        QFile listedFile(QStringLiteral(":/demo-voices/") + v.toObject().value(QStringLiteral("file")).toString());
        if (listedFile.open(QIODevice::ReadOnly) && listedFile.readAll() == file.body)
            listed = v.toObject().value(QStringLiteral("text")).toString() == spoken->text;
    }
    EXPECT_TRUE(listed);
    // The chat's voices are the others of the list.
    for (const auto &voice : lumora::DemoSeed::demoVoices()) {
        // Were the answer voice also in the history, the user would hear the same recording twice.
        EXPECT_NE(voice.bytes, spoken->bytes);
    }
}

} // namespace

// Looks for the one location message of the seeded chat and checks its sender, its place and the
// message just before it.
TEST_F(DemoTest, TheServiceSharesWhereItsOfficeIsAsALocationMessage)
{
    ASSERT_TRUE(demo->seed());
    const auto history = messagesOf(demo->demoUid());
    int locations = 0;
    // Walked by index, since the message before the location is looked at too.
    for (qsizetype i = 0; i < history.size(); ++i) {
        const auto &m = history.at(i);
        if (m.content.value(QStringLiteral("type")).toString() != QStringLiteral("4"))
            continue;
        ++locations;
        SCOPED_TRACE(i);
        EXPECT_EQ(m.fromUid, lumora::ServerMethods::kServiceUid);
        EXPECT_EQ(m.content.value(QStringLiteral("content")).toString(), QStringLiteral("天安门"));
        EXPECT_FALSE(m.content.value(QStringLiteral("filename")).toString().isEmpty());
        bool latOk = false, lngOk = false;
        const double lat = m.content.value(QStringLiteral("latitude")).toString().toDouble(&latOk);
        const double lng = m.content.value(QStringLiteral("longitude")).toString().toDouble(&lngOk);
        ASSERT_TRUE(latOk && lngOk);
        // One of the map service's demo places, so the picker and the hand-off agree on it.
        bool known = false;
        // Name and both coordinates must match the same place. They are compared within 0.000001
        // of a degree, about 0.1 m of latitude, because a number that went through text need not
        // come back bit for bit.
        for (const lumora::MapPlace &p : methods.mapPlaces().places())
            known = known || (p.name == QStringLiteral("天安门") && std::abs(p.latitude - lat) < 1e-6 && std::abs(p.longitude - lng) < 1e-6);
        EXPECT_TRUE(known);
        // Guards the index below: a location as the very first message would have no question
        // before it.
        ASSERT_GT(i, 0);
        EXPECT_EQ(history.at(i - 1).fromUid, demo->demoUid()) << "the user asked first";
    }
    // Exactly one: with none, the loop would have checked nothing and the test would pass without
    // it.
    EXPECT_EQ(locations, 1);
}
