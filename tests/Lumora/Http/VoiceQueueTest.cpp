// The voice download queue: one item per message, in order, six attempts, path and duration
// stored, one notice per arrival, and no file outside the voice folder.
#include "HttpTestFixture.h"

#include "KVAccountManager.h"
#include "KVChatLoadManager.h"
#include "KVDatabaseManager.h"
#include "KVFileManagerHelper.h"
#include "KVMessageDBHelper.h"

#include <platform/NotificationCenter.h>

#include <QtEndian>

namespace {

// A mono 16-bit PCM WAV file of the given length.
QByteArray wav(int seconds)
{
    // One second takes rate * 2 bytes, so wav(3) carries 48000 bytes of samples behind a 44-byte
    // header, and a length worked out from the file comes to exactly 3 seconds.
    const quint32 rate = 8000;
    const quint32 dataSize = rate * 2 * quint32(seconds);
    QByteArray out;
    // The converted value is assigned back to the parameter so that there is an object whose
    // address can be taken; append copies the bytes before the lambda returns.
    auto u32 = [&out](quint32 v) { out.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 4); };
    auto u16 = [&out](quint16 v) { out.append(reinterpret_cast<const char *>(&(v = qToLittleEndian(v))), 2); };
    out += "RIFF";
    // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the format chunk and 8 for
    // the head of the data chunk make 36, then come the samples.
    u32(36 + dataSize);
    out += "WAVEfmt ";
    u32(16);
    // The first 1 is the PCM format tag and the second the channel count. The byte rate and the
    // block size below must agree with them: 8000 frames of 2 bytes each.
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(dataSize);
    out.append(QByteArray(int(dataSize), '\0'));
    return out;
}

} // namespace

// Drives the shared queue as a logged-in user and records each finish notice in arrival order. The
// queue outlives a test, so TearDown has to leave it empty and idle for the next one.
class VoiceQueueTest : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        auto account = std::make_shared<KVAccount>();
        account->uid = 7;
        account->isLogin = 1;
        KVAccountManager::sharedManager().setAccount(account);
        // Asked for only once the account is set, because the folder belongs to the current user.
        voiceFolder = KVFileManagerHelper::voiceDirectoryPathOfCurrentUser();
        token = platform::NotificationCenter::defaultCenter().addObserver(
            QNNotificationVoiceDownloadFinish, [this](const platform::Notification &n) {
                const KVMessageItemPtr message = n.object.value<KVMessageItemPtr>();
                // A notice without a message is recorded as "?", so it spoils the comparison of
                // the list instead of passing unnoticed.
                announced.append(message ? message->guid : QStringLiteral("?"));
                // One notice off the main thread turns this false for the rest of the test.
                allOnMain = allOnMain && platform::isMainThread();
            });
    }

    void TearDown() override
    {
        // The observer captures this and goes first, so downloads that finish during the teardown
        // no longer write to the fixture.
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        // A body still held would keep its item running and the waits below would time out. They
        // use EXPECT, so the remaining cleanup runs even then.
        faults.releaseHeldBodies();
        EXPECT_TRUE(testsupport::waitUntil([] { return KVChatLoadManager::shared().audioList().isEmpty(); }));
        EXPECT_TRUE(testsupport::waitUntil([] { return !KVChatLoadManager::shared().audioLoading(); }));
        HttpTest::TearDown();
        KVAccountManager::sharedManager().setAccount(nullptr);
        KVDatabaseManager::closeUserTableDatabase();
    }

    // A received voice message, stored, whose file the server has under `name`.
    KVMessageItemPtr voice(const QString &guid, const QString &url)
    {
        auto m = std::make_shared<KVMessageItem>();
        m->chatId = 3;
        m->fromId = 900;
        m->guid = guid;
        // Ids and times rise together, the first message getting id 1 and time 1001, so messages
        // made later are also later in the chat.
        m->msgid = ++lastMsgid;
        m->msgTime = 1000 + lastMsgid;
        m->msgType = KVMessageTypeVoice;
        m->fileurl = url;
        EXPECT_TRUE(KVMessageDBHelper::insertMessage(m));
        return m;
    }

    QStringList requestedPaths() const
    {
        // Repeated requests stay in the list, which is how the tests count attempts and see their
        // order.
        QStringList paths;
        for (const auto &r : httpLog.requests())
            paths.append(r.path);
        return paths;
    }

    QString voiceFolder;
    platform::ObserverToken token = 0;
    QStringList announced;
    bool allOnMain = true;
    qint64 lastMsgid = 0;
};

// Holds the first download open while more messages are queued, then checks the notices, the
// requests, the message objects and the database rows.
TEST_F(VoiceQueueTest, DownloadsOneAfterAnotherAndStoresPathAndDuration)
{
    const QString a = putFile("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.wav", wav(3));
    const QString b = putFile("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.wav", wav(4));
    lumora::ServerHttp::Answer clip;
    clip.body = wav(5);
    server.setAnswer("/abc/clip.aac", clip);
    // The file has 48044 bytes, so after 100 of them the first download is still running while the
    // others are queued.
    faults.setHttpFault(a, {.holdAfter = 100});

    KVChatLoadManager &queue = KVChatLoadManager::shared();
    const auto ma = voice("ga", url(a));
    const auto mb = voice("gb", url(b));
    const auto mc = voice("gc", url("/abc/clip.aac"));
    queue.loadAudioMessage(ma);
    // Waits until the first request has reached the server; otherwise the count of one request
    // below could be checked too early.
    ASSERT_TRUE(testsupport::waitUntil([&] { return faults.heldBodyCount() == 1; }));
    queue.loadAudioMessage(mb);
    queue.loadAudioMessage(ma); // already queued
    queue.loadAudioMessage(mc);
    queue.loadAudioMessage(mb);
    // Five calls leave three items: the running message counts as queued, and a message already in
    // the list is not added again.
    EXPECT_EQ(queue.audioList().size(), 3);
    EXPECT_TRUE(queue.audioLoading());
    EXPECT_EQ(httpLog.requests().size(), 1) << "one download at a time";

    faults.releaseHeldBodies();
    ASSERT_TRUE(testsupport::waitUntil([&] { return announced.size() == 3; }));
    // Lets a surplus fourth notice arrive before the lists are compared.
    testsupport::drainEvents();
    EXPECT_EQ(announced, QStringList({"ga", "gb", "gc"}));
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(requestedPaths(), QStringList({a, b, "/abc/clip.aac"}));

    struct Expect {
        KVMessageItemPtr message;
        QString file;
        double duration;
    };
    // The local name is the last part of the address. The third file holds WAV data under an .aac
    // name and still has to give 5 seconds, so the length cannot hang on the extension.
    for (const Expect &e : {Expect{ma, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.wav", 3}, Expect{mb, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.wav", 4},
                            Expect{mc, "clip.aac", 5}}) {
        const QString path = voiceFolder + "/" + e.file;
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
        EXPECT_EQ(e.message->filepath(), path);
        EXPECT_EQ(e.message->duration, e.duration);
        // Read back from the database, since the object in memory could be right while the row was
        // never updated.
        const KVMessageItemPtr stored = KVMessageDBHelper::selectMessageWithGuid(e.message->guid);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->filepath(), path);
        EXPECT_EQ(stored->duration, e.duration);
    }
    EXPECT_TRUE(queue.audioList().isEmpty());
}

// A failing item keeps its place until its attempts are used up, so all six requests come before
// the good one. It is then dropped without a notice.
TEST_F(VoiceQueueTest, AFailingUrlIsTriedSixTimesThenTheNextStarts)
{
    const QString bad = "/files/dddddddddddddddddddddddddddddddd.aac"; // not on the server: 404
    const QString good = putFile("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee.wav", wav(2));
    const auto mBad = voice("bad", url(bad));
    const auto mGood = voice("good", url(good));
    KVChatLoadManager::shared().loadAudioMessage(mBad);
    KVChatLoadManager::shared().loadAudioMessage(mGood);

    ASSERT_TRUE(testsupport::waitUntil([&] { return announced.size() == 1; }));
    testsupport::drainEvents();
    EXPECT_EQ(announced, QStringList({"good"}));
    EXPECT_EQ(requestedPaths(), QStringList({bad, bad, bad, bad, bad, bad, good}));
    EXPECT_TRUE(mBad->filepath().isEmpty());
    EXPECT_TRUE(KVMessageDBHelper::selectMessageWithGuid("bad")->filepath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(voiceFolder + "/dddddddddddddddddddddddddddddddd.aac"));

    // Dropped, it can be queued anew.
    announced.clear();
    // The same path now has a file, so the same message object can succeed on its second time in
    // the queue.
    putFile("dddddddddddddddddddddddddddddddd.aac", wav(2));
    KVChatLoadManager::shared().loadAudioMessage(mBad);
    ASSERT_TRUE(testsupport::waitUntil([&] { return announced == QStringList({"bad"}); }));
}

// A "voice" far larger than any voice is refused by its announced length, once and for good:
// nothing of it is kept or read into memory, and the next voice downloads.
TEST_F(VoiceQueueTest, AFileTooLargeForAVoiceIsRefusedOnceAndLeavesNothing)
{
    // 700 seconds at 16000 bytes each make 11200000 bytes of samples.
    const QString big = putFile(QStringLiteral("ffffffffffffffffffffffffffffffff.wav"), wav(700)); // 11 MB
    const QString good = putFile(QStringLiteral("11111111111111111111111111111111.wav"), wav(2));
    const auto mBig = voice(QStringLiteral("big"), url(big));
    const auto mGood = voice(QStringLiteral("good"), url(good));
    KVChatLoadManager::shared().loadAudioMessage(mBig);
    KVChatLoadManager::shared().loadAudioMessage(mGood);
    ASSERT_TRUE(testsupport::waitUntil([&] { return announced.size() == 1; }, 20000));
    testsupport::drainEvents();
    EXPECT_EQ(announced, QStringList({QStringLiteral("good")}));
    // One request for the large file, where a 404 gets six: a refusal for size is final.
    EXPECT_EQ(requestedPaths(), QStringList({big, good}));
    EXPECT_TRUE(mBig->filepath().isEmpty());
    EXPECT_TRUE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("big"))->filepath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(voiceFolder + QStringLiteral("/ffffffffffffffffffffffffffffffff.wav")));
}

// Each message here lacks something the queue needs, so none may enter the list, reach the network
// or leave a file.
TEST_F(VoiceQueueTest, MessagesWithoutUrlGuidOrASafeNameAreIgnored)
{
    // The last part of these addresses is empty or a dot-dot name, or turns into one with slashes
    // once its percent escapes are decoded: a%2F..%2F..%2Fb becomes a/../../b.
    const QStringList hostile = {url("/files/.."), url("/files/"), url("/voice/a%2F..%2F..%2Fb"),
                                 url("/voice/%2E%2E"), url("/voice/..%2F..%2Fescape.aac"), QStringLiteral("a/../../b/")};
    int n = 0;
    for (const QString &u : hostile)
        KVChatLoadManager::shared().loadAudioMessage(voice(QStringLiteral("h%1").arg(n++), u));
    auto noUrl = voice("nourl", QString());
    auto noGuid = voice("noguid", url(putFile("ffffffffffffffffffffffffffffffff.wav", wav(2))));
    // Cleared only after the message was stored, so the insert still had a guid to work with.
    noGuid->guid.clear();
    KVChatLoadManager::shared().loadAudioMessage(noUrl);
    KVChatLoadManager::shared().loadAudioMessage(noGuid);

    EXPECT_TRUE(KVChatLoadManager::shared().audioList().isEmpty());
    settle();
    // Counted at the agent as well as at the server, because a request to an unusable address
    // would never show up in the server's log.
    EXPECT_EQ(KVNetworkAgent::sharedAgent().recordedRequestCount(), 0) << "no download started";
    EXPECT_TRUE(httpLog.requests().isEmpty());
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_TRUE(QDir(voiceFolder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // Joined to the voice folder, a/../../b would end up as b beside that folder.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(voiceFolder).absolutePath() + "/b"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(voiceFolder).absolutePath() + "/escape.aac"));
}

// Calls downloadAudio directly, past the checks of loadAudioMessage, while another item is
// downloading.
TEST_F(VoiceQueueTest, StartingAnItemWhileOneRunsChangesNothing)
{
    const QString a = putFile("11111111111111111111111111111111.wav", wav(2));
    const QString b = putFile("22222222222222222222222222222222.wav", wav(2));
    faults.setHttpFault(a, {.holdAfter = 10});
    KVChatLoadManager &queue = KVChatLoadManager::shared();
    queue.loadAudioMessage(voice("one", url(a)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return faults.heldBodyCount() == 1; }));

    auto stray = std::make_shared<KVChatLoadItem>();
    stray->message = voice("stray", url(b));
    stray->fileUrl = url(b);
    stray->guid = "stray";
    queue.downloadAudio(stray);
    settle();
    EXPECT_EQ(KVNetworkAgent::sharedAgent().recordedRequestCount(), 1) << "no second download started";
    EXPECT_EQ(httpLog.requests().size(), 1);
    // The refused item is not put in the list either, and so it never appears among the notices at
    // the end.
    EXPECT_EQ(queue.audioList().size(), 1);

    queue.loadAudioMessage(voice("two", url(b))); // the lock is free
    EXPECT_EQ(queue.audioList().size(), 2);
    faults.releaseHeldBodies();
    ASSERT_TRUE(testsupport::waitUntil([&] { return announced.size() == 2; }));
    EXPECT_EQ(announced, QStringList({"one", "two"}));
}
