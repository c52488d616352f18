/*
 * Drives the request channel against the test server and checks what comes out of it: the
 * completion, the error hook and the log hook. A test typically scripts a reply for a method name,
 * sends a request, waits until the completion has run or nothing is pending, and then reads the
 * recorder and the server's request log. Where something must not happen, the tests first wait for
 * an event that can only come after it, so that its absence means something. The signature test at
 * the end calls static functions and needs no server.
 */
#include "NetworkFixture.h"

#include "KVLocalizedHelper.h"

#include <ConfigApi.h>

#include <QJsonArray>
#include <QSet>

#include <thread>
#include <QJsonDocument>

using lumora::ServerReply;
using testsupport::WireReply;
using lumora::ServerRequest;
using lumora::SessionRule;
using testsupport::waitUntil;

namespace {

// What a completion delivered. The 99s are values no case expects, so an outcome that was never
// filled in cannot pass for a success.
struct Outcome {
    bool called = false;
    quint64 status = 99;
    qint32 code = 99;
    QString msg;
    QJsonValue data;
    bool onMain = false;
};

class RequestChannelTest : public NetworkFixture {
protected:
    // Sends a request and answers whether a completion came (within the bound) and what it was.
    Outcome call(const QString &method, const QJsonObject &params = {})
    {
        // Shared with the completion by value: if the wait below runs out, the completion may
        // still come after this function has returned, and it then writes to memory it keeps alive
        // itself.
        auto out = std::make_shared<Outcome>();
        const qint32 id = KVUdpNetwork::shared().reqWithInterface(method, params,
            [out](quint64 status, qint32 code, const QString &msg, const QJsonValue &data) {
                *out = {true, status, code, msg, data, platform::isMainThread()};
            });
        // A refused request gives -1, so a negative id means that no completion is to be expected.
        EXPECT_GE(id, 0);
        waitUntil([&] { return out->called; }, 3000);
        return *out;
    }
    void answer(const QString &method, const WireReply &reply) { server->answer(method, reply, SessionRule::None); }
};

TEST_F(RequestChannelTest, ReplyDecodingTable)
{
    struct Case {
        const char *name;
        WireReply reply;
        quint64 status;
        qint32 code;
        QString msg;
        QString hook; // the error hook's argument, or null when it must not be called
    };
    const QJsonObject data{{QStringLiteral("k"), QStringLiteral("v")}};
    // Builds a reply whose msg and data are the same in each case, so only the code varies. An
    // undefined code leaves the key out altogether, which is the "missing code" case.
    auto envelope = [&](const QJsonValue &code) {
        QJsonObject o{{QStringLiteral("msg"), QStringLiteral("m")}, {QStringLiteral("data"), data}};
        if (!code.isUndefined())
            o.insert(QStringLiteral("code"), code);
        return WireReply(ServerReply::withEnvelope(o));
    };
    // Success needs the number 0 or exactly the text "0": "00" also reads as 0 but is a failure
    // with status 3. A text code yields its leading number, so "-7abc" gives -7, while the hook
    // receives the text unchanged. Replies that hold no envelope, and transport errors, get a
    // negative code and a fixed message and do not reach the hook.
    const QList<Case> cases = {
        {"number 0", envelope(0), 0, 0, QStringLiteral("m"), QString()},
        {"text 0", envelope(QStringLiteral("0")), 0, 0, QStringLiteral("m"), QString()},
        {"text 00", envelope(QStringLiteral("00")), 3, 0, QStringLiteral("m"), QStringLiteral("00")},
        {"missing code", envelope(QJsonValue(QJsonValue::Undefined)), 3, 0, QStringLiteral("m"), QStringLiteral("(null)")},
        {"other code", envelope(40001), 3, 40001, QStringLiteral("m"), QStringLiteral("40001")},
        {"other code as text", envelope(QStringLiteral("-7abc")), 3, -7, QStringLiteral("m"), QStringLiteral("-7abc")},
        {"empty reply", WireReply::rawText(QByteArray()), 3, -1, QStringLiteral("请求失败，请稍后重试"), QString()},
        {"not JSON", WireReply::rawText("<html>"), 3, -2, QStringLiteral("Json解析错误"), QString()},
        {"JSON but not an object", WireReply::rawText("[1,2]"), 3, -2, QStringLiteral("Json解析错误"), QString()},
        {"transport code 1", WireReply::transportError(1), 3, -1, QStringLiteral("参数错误"), QString()},
        {"transport code 2", WireReply::none(), 3, -1, QStringLiteral("请求超时，请稍后重试"), QString()},
        {"transport code 9", WireReply::transportError(9), 3, -1, QStringLiteral("请求超时，请稍后重试"), QString()},
    };
    // Well below the 3000 ms that call() waits, so the case without a reply ends in the channel's
    // own time-out and still delivers a completion.
    ConfigApi::setRequestTimeoutMs(300);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hooks.clear();
        // The same method name is scripted anew each round, so a case sees its own reply only.
        answer(QStringLiteral("t.case"), c.reply);
        const Outcome o = call(QStringLiteral("t.case"));
        ASSERT_TRUE(o.called);
        EXPECT_TRUE(o.onMain);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.msg, c.msg);
        // Data comes through on success and also when the server sent a failing code, as with
        // 40001. Only the cases that end before a code is read, those with a null hook and status
        // 3, have none.
        if (c.status == 0 || !c.hook.isNull()) {
            EXPECT_EQ(o.data, QJsonValue(data));
        } else {
            EXPECT_TRUE(o.data.isNull() || o.data.isUndefined());
        }
        const auto hookCalls = hooks.named(QStringLiteral("errorHook"));
        // A null string stands for "no call", which is different from a call with an empty
        // argument.
        if (c.hook.isNull()) {
            EXPECT_TRUE(hookCalls.isEmpty());
        } else {
            ASSERT_EQ(hookCalls.size(), 1);
            EXPECT_EQ(hookCalls.first().argument, c.hook);
            EXPECT_TRUE(hookCalls.first().onMain);
        }
    }
}

TEST_F(RequestChannelTest, SwallowedCodesMakeNoCompletionButReachTheHook)
{
    NotificationLog notes({KVUserDidExistForReqErrorNotification});
    for (const qint64 code : {10002, 100010, 110105, 110111}) {
        SCOPED_TRACE(code);
        hooks.clear();
        notes.clear();
        answer(QStringLiteral("t.swallow"), ServerReply::error(code, QStringLiteral("elsewhere")));
        // The log keeps growing over the rounds of the loop, so the wait below compares with the
        // count from before this request.
        const auto before = server->requestLog().size();
        bool called = false;
        KVUdpNetwork::shared().reqWithInterface(QStringLiteral("t.swallow"), {},
            [&](quint64, qint32, const QString &, const QJsonValue &) { called = true; });
        // The server has answered, and the channel has forgotten the request: it does so once
        // it has dealt with the reply (on the main thread, after the completion would have run).
        ASSERT_TRUE(waitUntil([&] {
            return server->requestLog().size() == before + 1 && KVUdpNetwork::shared().pendingCount() == 0;
        }));
        EXPECT_FALSE(called);
        const auto hookCalls = hooks.named(QStringLiteral("errorHook"));
        ASSERT_EQ(hookCalls.size(), 1);
        EXPECT_EQ(hookCalls.first().argument, QString::number(code));
        EXPECT_EQ(hooks.named(QStringLiteral("udpLog")).size(), 1);
        // Only the two codes of a sign-in elsewhere sign the account out, on the main thread.
        const bool forced = code == 100010 || code == 110111;
        // A notification may still be queued for the main thread. Without draining, the expected
        // count of 0 for 10002 and 110105 would prove nothing, and the 1 for the other two could
        // be read too early.
        testsupport::drainEvents();
        const auto posted = notes.named(KVUserDidExistForReqErrorNotification);
        EXPECT_EQ(posted.size(), forced ? 1 : 0);
        if (!posted.isEmpty()) {
            EXPECT_TRUE(posted.first().onMain);
        }
    }
}

TEST_F(RequestChannelTest, IdsAreConsecutiveFromTheRandomStart)
{
    answer(QStringLiteral("t.ok"), ServerReply::ok());
    // The id given out last, not the next one: if it is 41, the five requests below get 42 to 46.
    const qint32 before = KVUdpNetwork::shared().currentReqGuid();
    EXPECT_GE(before, 0);
    std::atomic<int> done{0};
    QList<qint32> ids;
    for (int i = 0; i < 5; ++i)
        ids.append(KVUdpNetwork::shared().reqWithInterface(QStringLiteral("t.ok"), {},
                                                           [&done](quint64, qint32, const QString &, const QJsonValue &) { ++done; }));
    for (int i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i], before + 1 + i);
    }
    ASSERT_TRUE(waitUntil([&] { return done == 5; }));
    // An empty method name: -1, nothing sent, a log line.
    hooks.clear();
    bool called = false;
    EXPECT_EQ(KVUdpNetwork::shared().reqWithInterface(QString(), {}, [&](quint64, qint32, const QString &, const QJsonValue &) { called = true; }), -1);
    // The refused request used up no id, so the counter stands at the fifth request's.
    EXPECT_EQ(KVUdpNetwork::shared().currentReqGuid(), before + 5);
    ASSERT_EQ(hooks.named(QStringLiteral("udpLog")).size(), 1);
    EXPECT_EQ(hooks.named(QStringLiteral("udpLog")).first().argument, QStringLiteral("UDP_CommonReq_Interface = nil!!!"));
    // A request after it: whatever the empty one might have sent or posted comes back first.
    bool next = false;
    KVUdpNetwork::shared().reqWithInterface(QStringLiteral("t.ok"), {},
        [&](quint64, qint32, const QString &, const QJsonValue &) { next = true; });
    ASSERT_TRUE(waitUntil([&] { return next; }));
    EXPECT_FALSE(called);
    // Five requests from the loop and the one just sent; a seventh entry would mean that the empty
    // name had gone out.
    EXPECT_EQ(server->requestLog().size(), 6);
    for (const auto &r : server->requestLog()) {
        EXPECT_EQ(r.method, QStringLiteral("t.ok"));
    }
}

TEST_F(RequestChannelTest, CommonParametersWinAndTheBodyIsPrettyJson)
{
    answer(QStringLiteral("t.ok"), ServerReply::ok());
    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeThai, {});
    // The caller's app_type "2" collides with a common parameter and arrives as "1", while x,
    // which collides with nothing, arrives unchanged.
    const Outcome o = call(QStringLiteral("t.ok"), {{QStringLiteral("app_type"), QStringLiteral("2")}, {QStringLiteral("x"), 5}});
    ASSERT_TRUE(o.called);
    ASSERT_EQ(server->requestLog().size(), 1);
    const auto record = server->requestLog().first();
    EXPECT_EQ(record.body.value(QStringLiteral("app_type")).toString(), QStringLiteral("1"));
    EXPECT_EQ(record.body.value(QStringLiteral("app_localized")).toString(), QStringLiteral("2"));
    EXPECT_EQ(record.body.value(QStringLiteral("x")).toInt(), 5);
    // Compact JSON of these values would hold no line break, so one in the raw body shows the
    // indented form.
    EXPECT_TRUE(record.rawBody.contains('\n'));
    EXPECT_FALSE(record.body.contains(QStringLiteral("token")));

    // Without a delegate there are no common parameters: an empty dictionary is an empty body.
    KVUdpNetwork::shared().setCallbackDelegate(nullptr);
    // Leaves the next request as the first entry, so first() below does not read the earlier body.
    server->clearLogs();
    ASSERT_TRUE(call(QStringLiteral("t.ok")).called);
    ASSERT_EQ(server->requestLog().size(), 1);
    EXPECT_TRUE(server->requestLog().first().rawBody.isEmpty());
}

TEST_F(RequestChannelTest, AReplyToARequestOfAnEarlierSessionCannotEndTheCurrentOne)
{
    answer(QStringLiteral("t.forced"), ServerReply::error(100010, QStringLiteral("session is not valid")));
    // Asked before a session was there; the reply comes after one is.
    ConfigApi::setCookie(QString());
    // Sent while the cookie is empty. The cookie changes on the next line, before this thread
    // returns to its event loop, so the reply with 100010 is dealt with under a different session
    // from the one the request belongs to.
    KVUdpNetwork::shared().reqWithInterface(QStringLiteral("t.forced"), {}, nullptr);
    ConfigApi::setCookie(QStringLiteral("session_id=newer"));
    ASSERT_TRUE(waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
    // Anything the reply might have queued runs before the hook is found uncalled.
    testsupport::drainEvents();
    EXPECT_TRUE(hooks.named(QStringLiteral("errorHook")).isEmpty());

    // Under the session it went out with, the same reply does reach the hook.
    KVUdpNetwork::shared().reqWithInterface(QStringLiteral("t.forced"), {}, nullptr);
    ASSERT_TRUE(waitUntil([&] { return hooks.named(QStringLiteral("errorHook")).size() == 1; }));
    EXPECT_EQ(hooks.named(QStringLiteral("errorHook")).first().argument, QStringLiteral("100010"));
    // The cookie outlives the fixture, so it is emptied again for the tests that follow.
    ConfigApi::setCookie(QString());
}

TEST_F(RequestChannelTest, RequestWithoutCompletionStillReachesTheHookAndCancelDropsTheCompletion)
{
    answer(QStringLiteral("t.fail"), ServerReply::error(77, QStringLiteral("no")));
    KVUdpNetwork::shared().reqWithInterface(QStringLiteral("t.fail"), {}, nullptr);
    ASSERT_TRUE(waitUntil([&] { return hooks.named(QStringLiteral("errorHook")).size() == 1; }));
    EXPECT_EQ(hooks.named(QStringLiteral("errorHook")).first().argument, QStringLiteral("77"));

    // The server answers at once, but its reply waits until the request has been cancelled.
    server->holdReplies(true);
    bool called = false;
    const qint32 id = KVUdpNetwork::shared().reqWithInterface(QStringLiteral("t.fail"), {},
        [&](quint64, qint32, const QString &, const QJsonValue &) { called = true; });
    // Waiting for the held reply makes sure the server has already handled the request, so the
    // cancel falls between answer and arrival and not before the request was sent.
    ASSERT_TRUE(waitUntil([&] { return server->heldReplyCount() == 1; }));
    KVUdpNetwork::shared().reqCancel(id);
    // Checked without waiting: cancelling removes the request at once, not when its reply turns
    // up.
    EXPECT_EQ(KVUdpNetwork::shared().pendingCount(), 0);
    server->holdReplies(false);
    // Replies arrive in order: once the next one is in, the cancelled one has arrived too.
    bool next = false;
    KVUdpNetwork::shared().reqWithInterface(QStringLiteral("t.fail"), {},
        [&](quint64, qint32, const QString &, const QJsonValue &) { next = true; });
    ASSERT_TRUE(waitUntil([&] { return next; }));
    EXPECT_FALSE(called);
}

TEST_F(RequestChannelTest, ConcurrentCallersGetDistinctIdsAndEveryCompletionRunsOnMain)
{
    answer(QStringLiteral("t.ok"), ServerReply::ok());
    std::mutex mutex;
    QList<qint32> ids;
    std::atomic<int> completions{0};
    std::atomic<int> offMain{0};
    std::vector<std::thread> threads;
    // Four threads with 50 requests each make the 200 completions expected below.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                const qint32 id = KVUdpNetwork::shared().reqWithInterface(QStringLiteral("t.ok"), {},
                    [&](quint64, qint32, const QString &, const QJsonValue &) {
                        // Counted before completions is raised, so once that reaches 200 the
                        // off-main count is final as well.
                        if (!platform::isMainThread())
                            ++offMain;
                        ++completions;
                    });
                // Locked only for the append. The request is made outside the lock, otherwise the
                // threads would take turns and never call the channel at the same time.
                std::lock_guard lock(mutex);
                ids.append(id);
            }
        });
    }
    // After the joins no thread appends any more, so ids can be read below without the lock.
    for (auto &t : threads)
        t.join();
    ASSERT_TRUE(waitUntil([&] { return completions == 200; }));
    EXPECT_EQ(offMain, 0);
    // A set drops duplicates, so a size of 200 means no id was given out twice.
    EXPECT_EQ(QSet<qint32>(ids.begin(), ids.end()).size(), 200);
    // A reply for an id that is not pending changes nothing.
    KVUdpNetwork::shared().onResponce(quint64(quint32(ids.first())), 0, QStringLiteral("{\"code\":100010}"));
    testsupport::drainEvents();
    EXPECT_EQ(completions, 200);
    EXPECT_TRUE(hooks.named(QStringLiteral("errorHook")).isEmpty());
}

TEST(RequestSignatureTest, SortsKeysNumericallyAndHashesBetweenSalts)
{
    const QJsonObject params{{QStringLiteral("a10"), 1}, {QStringLiteral("a2"), QStringLiteral("x")}, {QStringLiteral("b"), true}};
    // Plain text order would put a10 before a2; here the digits compare as numbers, 2 before 10.
    // Each key is followed directly by its value, with true written as 1, giving a2x, a101 and b1
    // without separators, and the salt stands at both ends.
    EXPECT_EQ(KVUdpNetwork::secretKeyWithParamer(params, QStringLiteral("SALTSALT")),
              KVUdpNetwork::udpNetHash(QStringLiteral("SALTSALTa2xa101b1SALTSALT")));
    // The MD5 digest of "abc" in uppercase hex. The check above uses udpNetHash on both sides, so
    // only this fixed value pins down the hash itself.
    EXPECT_EQ(KVUdpNetwork::udpNetHash(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
}

} // namespace
