/*
 * Drives the outgoing message manager against the fixture's server and account store, and checks
 * four places for each outcome: the delegate's calls, the stored message, the conversation row and
 * the requests the server logged. A test usually stores a message with queued(), hands it to the
 * manager, waits for a delegate call, then compares. The manager keeps a common line, which sends
 * one message at a time, and an upload line for messages that still need a file URL; an uploading
 * message stands on both. The manager is shared, so the fixture attaches its recorder after the
 * base set-up and detaches it before anything is torn down. Tests of retries hold a manual clock,
 * so a waiting upload moves only when they advance it.
 */
#include "PipelineFixture.h"

#include "KVFileManagerHelper.h"
#include "KVFilePickerController.h"
#include "KVNavigationController.h"
#include "QNSendMessageManager.h"

#include <platform/ui/FileOpenPanel.h>
#include <platform/ui/Window.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using testsupport::waitUntil;

namespace {

// The delegate calls, with the thread they came on.
class RecordingDelegate : public QNSendMessageManagerDelegate {
public:
    // Filled by position in the begin, finish, fail and progress handlers, so a field added
    // anywhere but at the end shifts the values in all four.
    struct Call {
        QString what;
        QString guid;
        // Holds isUploading for a begin call and stays false for the others; sequence() turns it
        // into the "+up" suffix.
        bool flag = false;
        qint64 msgid = 0;
        double progress = 0;
        bool onMain = false;
        qint64 storedStatus = -1; // the message's stored status when the call came
    };
    void sendMessageBeginSending(const QString &guid, qint32, bool isUploading) override
    {
        // The stored status is read and the call recorded before the reaction runs, so a reaction
        // that queues or cancels can't change what is noted here, and the calls it causes land
        // later in the list.
        add({QStringLiteral("begin"), guid, isUploading, 0, 0, platform::isMainThread(), statusOf(guid)});
        // Runs after add() has released the mutex. A reaction may make the manager call this
        // delegate again, and the mutex isn't recursive, so holding it here would deadlock.
        if (reaction)
            reaction(QStringLiteral("begin"), guid, isUploading);
    }
    void sendMessageFinishWithGuid(const QString &guid, qint64 msgid, qint64, qint32) override
    {
        add({QStringLiteral("finish"), guid, false, msgid, 0, platform::isMainThread(), statusOf(guid)});
        if (reaction)
            reaction(QStringLiteral("finish"), guid, false);
    }
    void sendMessageFailWithGuid(const QString &guid, qint32) override
    {
        add({QStringLiteral("fail"), guid, false, 0, 0, platform::isMainThread(), statusOf(guid)});
        if (reaction)
            reaction(QStringLiteral("fail"), guid, false);
    }
    void sendMessageUploadingFileProgress(double progress, const QString &guid, qint32) override
    {
        // Progress doesn't look at the store, hence the fixed -1, and it triggers no reaction.
        add({QStringLiteral("progress"), guid, false, 0, progress, platform::isMainThread(), -1});
    }
    // Lets a test that loops over several messages start each round empty, so that the first
    // finish it finds belongs to that round.
    void clear()
    {
        std::lock_guard lock(mutex);
        list.clear();
    }
    // What the screen does when a call arrives (what, guid, isUploading); main thread.
    std::function<void(const QString &, const QString &, bool)> reaction;
    // An empty name selects every call. The result is a copy made under the lock, so a test can
    // walk through it while further calls are being recorded.
    QList<Call> calls(const QString &what = {})
    {
        std::lock_guard lock(mutex);
        QList<Call> out;
        for (const Call &c : list)
            if (what.isEmpty() || c.what == what)
                out.append(c);
        return out;
    }
    // begin/finish/fail as "what:guid", progress left out.
    QStringList sequence()
    {
        QStringList out;
        // A picture that first uploads and then goes out gives "begin:pic1+up", "begin:pic1",
        // "finish:pic1".
        for (const Call &c : calls())
            if (c.what != QStringLiteral("progress"))
                out.append(c.what + QStringLiteral(":") + c.guid + (c.what == QStringLiteral("begin") ? (c.flag ? QStringLiteral("+up") : QString()) : QString()));
        return out;
    }

private:
    // Gives -1 when the store has no message with this guid.
    static qint64 statusOf(const QString &guid)
    {
        const auto m = KVMessageDBHelper::selectMessageWithGuid(guid);
        return m ? qint64(m->status) : -1;
    }
    // The caller has already worked out the stored status when it builds the argument, so the
    // database is never queried while the mutex is held.
    void add(const Call &c)
    {
        std::lock_guard lock(mutex);
        list.append(c);
    }
    std::mutex mutex;
    QList<Call> list;
};

class SendTest : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        // The manager is given the address of a fixture member, so TearDown has to take it back
        // before the fixture is destroyed.
        QNSendMessageManager::shared().setSendCommonMessageDelegate(&delegate);
    }
    void TearDown() override
    {
        // Detached before the lines are emptied: a reaction captures locals of the test body by
        // reference, and those are gone by now, so no late call may reach it.
        QNSendMessageManager::shared().setSendCommonMessageDelegate(nullptr);
        QNSendMessageManager::shared().deleteAllSendMessage();
        // The server outlives the single test, so a refusal left set would also hit the uploads of
        // the next one.
        server->setUploadFailure(std::nullopt);
        PipelineTest::TearDown();
    }

    // A message written here: stored as queued, with its conversation row.
    KVMessageItemPtr queued(const QString &guid, KVMessageType type, const QString &content = QStringLiteral("hi"))
    {
        auto m = std::make_shared<KVMessageItem>();
        m->chatId = chatId;
        m->fromId = uid;
        m->isMyMsg = true;
        m->msgType = type;
        m->content = content;
        m->guid = guid;
        m->status = KVMessageStatusQueued;
        m->msgTime = 1700000000;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // can't be used in a function that returns one.
        EXPECT_TRUE(KVMessageDBHelper::insertMessage(m));
        auto contact = std::make_shared<KVContactItem>();
        contact->contactId = 10000;
        contact->groupId = chatId;
        // Writes the conversation row with the message's queued status; rowStatus() later reads
        // that row back by the chat id.
        KVChatListDBHelper::insertOrUpdateChatList(contact, m);
        return m;
    }
    // A picture file on disk for a message.
    QString pictureFile(const QString &name)
    {
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = KVFileManagerHelper::imageDirectoryPathOfCurrentUser() + QStringLiteral("/") + name;
        // The format is given explicitly, so the name may end in anything: the voice, file and
        // video tests store the same PNG bytes under names ending in ".bin".
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // Bodies come in the order of the request log, with one entry for each attempt, so a message
    // the server refuses six times is listed six times.
    QList<QJsonObject> sendBodies()
    {
        QList<QJsonObject> out;
        for (const auto &r : server->requestLog())
            if (r.method == QStringLiteral("customer.visitor.msg.send"))
                out.append(r.body);
        return out;
    }
    // Gives -1 when the chat has no conversation row, so a missing row can't pass for one with a
    // real status.
    static qint64 rowStatus(qint64 chat)
    {
        const auto row = KVChatListDBHelper::selectChatListItemWithContactId(chat);
        return row ? qint64(row->msgStatus) : -1;
    }

    RecordingDelegate delegate;
};

// Needs no account, server or store, because the content is built by a static function from the
// message's fields alone; hence a plain TEST.
TEST(SendContent, EveryMessageTypeHasItsContentObject)
{
    struct Case {
        const char *name;
        KVMessageItem message;
        QJsonObject expected;
    };
    // Fields that a case leaves unset keep the item's defaults. That is where the "0" for height
    // in the picture without URL, and for width and height in the file case, comes from.
    auto make = [](KVMessageType type, auto fill) {
        KVMessageItem m;
        m.msgType = type;
        fill(m);
        return m;
    };
    // Numbers travel as text and without a needless fraction: a duration of 3.0 becomes "3" and
    // 0.1 stays "0.1". The size 5000000000 doesn't fit in 32 bits, so it shows that nothing on the
    // way narrows it. A file URL of "(null)" counts as none and its key is left out, and a type
    // that can't be sent turns into a text message with a fixed notice.
    const QList<Case> cases = {
        {"text", make(KVMessageTypeText, [](KVMessageItem &m) { m.content = QStringLiteral("hello"); }),
         {{"type", "0"}, {"content", "hello"}}},
        {"picture", make(KVMessageTypePicture, [](KVMessageItem &m) { m.fileurl = QStringLiteral("http://h/p.jpg"); m.width = 640; m.height = 480; }),
         {{"type", "3"}, {"url", "http://h/p.jpg"}, {"width", "640"}, {"height", "480"}}},
        {"picture without url", make(KVMessageTypePicture, [](KVMessageItem &m) { m.fileurl = QStringLiteral("(null)"); m.width = 1; }),
         {{"type", "3"}, {"width", "1"}, {"height", "0"}}},
        {"location", make(KVMessageTypeLocation, [](KVMessageItem &m) { m.content = QStringLiteral("Main St"); m.filename = QStringLiteral("Cafe"); m.longitude = 116.5; m.latitude = 39.25; }),
         {{"type", "4"}, {"content", "Main St"}, {"filename", "Cafe"}, {"longitude", "116.5"}, {"latitude", "39.25"}}},
        {"voice", make(KVMessageTypeVoice, [](KVMessageItem &m) { m.fileurl = QStringLiteral("http://h/v.aac"); m.duration = 3.0; }),
         {{"type", "5"}, {"url", "http://h/v.aac"}, {"duration", "3"}}},
        {"file", make(KVMessageTypeFile, [](KVMessageItem &m) { m.fileurl = QStringLiteral("http://h/f.pdf"); m.filename = QStringLiteral("f.pdf"); m.filesize = 5000000000; }),
         {{"type", "6"}, {"url", "http://h/f.pdf"}, {"filename", "f.pdf"}, {"width", "0"}, {"height", "0"}, {"size", "5000000000"}}},
        {"short video", make(KVMessageTypeShortVideo, [](KVMessageItem &m) { m.fileurl = QStringLiteral("http://h/v.mp4"); m.width = 540; m.height = 960; m.duration = 0.1; m.filesize = 42; }),
         {{"type", "8"}, {"url", "http://h/v.mp4"}, {"width", "540"}, {"height", "960"}, {"duration", "0.1"}, {"size", "42"}}},
        {"system tip", make(KVMessageTypeSystemTip, [](KVMessageItem &m) { m.content = QStringLiteral("x"); }),
         {{"type", "0"}, {"content", "暂不支持的消息类型"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QNSendMessageManager::factoryContentForMessage(c.message);
        // Checks that the JSON is compact. A space is tolerated only in cases that have a content
        // text, since "Main St" contains one itself; in the others it could only come from
        // formatting.
        EXPECT_FALSE(text.contains(QLatin1Char(' ')) && c.expected.value("content").toString().isEmpty());
        EXPECT_FALSE(text.contains(QLatin1Char('\n')));
        // Compared as parsed objects, so the order of the keys doesn't matter.
        EXPECT_EQ(QJsonDocument::fromJson(text.toUtf8()).object(), c.expected) << qPrintable(text);
    }
}

TEST_F(SendTest, APictureQueuedBeforeATextGoesFirstThroughBothTables)
{
    ASSERT_TRUE(connect());
    const auto picture = queued(QStringLiteral("pic1"), KVMessageTypePicture);
    // With "(null)" as its URL the picture has to be uploaded first, which puts it on the upload
    // line as well as at the head of the common line.
    picture->fileurl = QStringLiteral("(null)");
    picture->setFilepath(pictureFile(QStringLiteral("pic1.png")));
    picture->width = 32;
    picture->height = 24;
    const auto text = queued(QStringLiteral("txt1"), KVMessageTypeText, QStringLiteral("after the picture"));
    EXPECT_EQ(rowStatus(chatId), qint64(KVMessageStatusQueued));

    auto &manager = QNSendMessageManager::shared();
    manager.sendMessage(picture, 1);
    manager.sendMessage(text, 1);
    // Only the head of the common line is started, so the text behind the picture still has the
    // status it was stored with.
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("txt1"))->status, KVMessageStatusQueued);
    ASSERT_TRUE(waitUntil([&] { return delegate.calls(QStringLiteral("finish")).size() == 2; }));

    // Every start of the head while it waits for its URL says so (the text's queueing starts
    // it once more); then the picture goes, and only after its outcome the text.
    QStringList sequence = delegate.sequence();
    // Five is the least a full run gives: two begins and a finish for the picture, a begin and a
    // finish for the text. Stopping here also keeps first() off an empty list.
    ASSERT_GE(sequence.size(), 5);
    EXPECT_EQ(sequence.first(), QStringLiteral("begin:pic1+up"));
    // Folds repeated upload starts into one, so two "begin:pic1+up" in a row compare like a single
    // one. Only repeats directly after the first entry are dropped; one appearing later would
    // still fail the comparison.
    while (sequence.size() > 1 && sequence.at(1) == QStringLiteral("begin:pic1+up"))
        sequence.removeAt(1);
    EXPECT_EQ(sequence, (QStringList{QStringLiteral("begin:pic1+up"), QStringLiteral("begin:pic1"),
                                     QStringLiteral("finish:pic1"), QStringLiteral("begin:txt1"),
                                     QStringLiteral("finish:txt1")}));
    // The sending status is in the store before the delegate hears of the start, so a screen that
    // reloads the message inside the call sees it.
    for (const auto &c : delegate.calls(QStringLiteral("begin"))) {
        EXPECT_EQ(c.storedStatus, qint64(KVMessageStatusSending));
    }
    // Every call comes on the main thread, whatever caused it: the request's completion, the
    // upload's completion (which starts the picture's request) or its progress.
    for (const auto &c : delegate.calls()) {
        EXPECT_TRUE(c.onMain) << qPrintable(c.what + QStringLiteral(":") + c.guid);
    }
    const auto progress = delegate.calls(QStringLiteral("progress"));
    ASSERT_FALSE(progress.isEmpty());
    // Upload progress stops at 0.99 even when all bytes are through, because the message isn't
    // sent until its own request has succeeded; the finish call marks the end.
    EXPECT_DOUBLE_EQ(progress.last().progress, 0.99);
    for (const auto &p : progress) {
        EXPECT_LE(p.progress, 0.99);
    }

    const auto bodies = sendBodies();
    // Exactly one request for each message: the repeated starts during the upload must not have
    // sent the picture early or twice.
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies.at(0).value(QStringLiteral("pro_msg_id")).toString(), QStringLiteral("pic1"));
    // The content is JSON text inside the JSON body, so it has to be parsed a second time.
    const QJsonObject pictureContent = QJsonDocument::fromJson(bodies.at(0).value(QStringLiteral("content")).toString().toUtf8()).object();
    EXPECT_TRUE(pictureContent.value(QStringLiteral("url")).toString().startsWith(server->httpBase() + QStringLiteral("/files/")));
    EXPECT_EQ(bodies.at(1).value(QStringLiteral("pro_msg_id")).toString(), QStringLiteral("txt1"));

    for (const QString &guid : {QStringLiteral("pic1"), QStringLiteral("txt1")}) {
        SCOPED_TRACE(qPrintable(guid));
        const auto stored = KVMessageDBHelper::selectMessageWithGuid(guid);
        const auto onServer = service.messageWithGuid(guid);
        ASSERT_TRUE(stored && onServer);
        EXPECT_EQ(stored->status, KVMessageStatusSuccess);
        // The ids are the ones the server assigned, written into the local row once the reply is
        // in.
        EXPECT_EQ(stored->msgid, onServer->msgid);
        EXPECT_EQ(stored->recordId, onServer->recordId);
    }
    // The uploaded URL is stored too, replacing "(null)", and it is the same one the request
    // carried.
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("pic1"))->fileurl, pictureContent.value(QStringLiteral("url")).toString());
    const auto row = KVChatListDBHelper::selectChatListItemWithContactId(chatId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->msgStatus, KVMessageStatusSuccess);
    // The row follows the message that finished last, so it carries the text's id and not the
    // picture's.
    EXPECT_EQ(row->msgid, service.messageWithGuid(QStringLiteral("txt1"))->msgid);
    EXPECT_FALSE(manager.isCommonMessageSending());
}

// The chat's side of the picker: offers two received files and sends what is chosen as file
// messages through the outgoing lines.
class PickedFilesToSend : public KVFilePickerDataSource, public KVFilePickerDelegate {
public:
    explicit PickedFilesToSend(qint64 chatId) : m_chatId(chatId) {}
    QList<KVFilePickerDataItem> dataListWithFilePickerCtl(KVFilePickerController *) override { return offered; }
    // Sends in the order the picker hands the items over, which the test below compares with the
    // order of ticking.
    void filePickerDidChooseList(KVFilePickerController *, const QList<KVFilePickerDataItem> &list) override
    {
        auto contact = std::make_shared<KVContactItem>();
        contact->contactId = 10000;
        contact->groupId = m_chatId;
        for (const KVFilePickerDataItem &item : list) {
            const KVMessageItemPtr message = KVMessageItem::factoryFileMessage(item, contact);
            // Kept so that the test can find each message again by its guid and compare its local
            // file with the uploaded one.
            sent.append(message);
            QNSendMessageManager::shared().sendMessage(message, 1);
        }
    }
    QList<KVFilePickerDataItem> offered;
    QList<KVMessageItemPtr> sent;

private:
    qint64 m_chatId;
};

TEST_F(SendTest, FilesTickedAndADocumentPickedInThePickerReachTheServerWithTheirBytes)
{
    ASSERT_TRUE(connect());
    PickedFilesToSend chat(chatId);
    const QString files = KVFileManagerHelper::fileDirectoryPathOfCurrentUser();
    // Creates the folder first, because opening a file for writing doesn't create missing
    // directories.
    auto write = [](const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    for (int i = 0; i < 2; ++i) {
        KVFilePickerDataItem item;
        item.fileName = QStringLiteral("received%1.txt").arg(i);
        item.filePath = files + QStringLiteral("/r%1/").arg(i) + item.fileName;
        item.filesize = 1000 + i;
        // The two files differ in length and in content (1000 times 'a', 1001 times 'b'), so
        // mixing them up would show when the bytes are compared.
        write(item.filePath, QByteArray(int(item.filesize), char('a' + i)));
        chat.offered.append(item);
    }
    // Lies outside the account's files folder and has a name beyond ASCII, so both the path and
    // the name have to survive the way to the server.
    const QString document = testsupport::testHome() + QStringLiteral("/desk/方案.pdf");
    write(document, QByteArray(3000, 'p'));

    platform::Window window;
    auto *root = new platform::ViewController;
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    auto open = [&] {
        auto *picker = new KVFilePickerController;
        picker->setDataSource(&chat);
        picker->setDelegate(&chat);
        root->presentViewController(new KVNavigationController(picker), false);
        testsupport::drainEvents();
        // Has the view loaded before the test ticks items or picks a document on the controller
        // directly.
        picker->loadViewIfNeeded();
        return picker;
    };
    KVFilePickerController *picker = open();
    // Ticked in reverse of the offered order: received1.txt has to be sent first, as the expected
    // names further down say.
    picker->toggleItemAtIndex(1);
    picker->toggleItemAtIndex(0);
    picker->send();
    // The picker has to be gone before the next one is opened, since the same root controller
    // presents both.
    ASSERT_TRUE(waitUntil([&] { return !root->presentedViewController(); }));
    platform::FileOpenPanel::clearAnswers();
    // The answer is queued before the panel opens, so the panel returns this document without a
    // user. Clearing before and after keeps answers from leaking between tests.
    platform::FileOpenPanel::enqueueAnswer({document});
    open()->pickDocument();
    ASSERT_TRUE(waitUntil([&] { return chat.sent.size() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return delegate.calls(QStringLiteral("finish")).size() == 3; }, 20000));
    platform::FileOpenPanel::clearAnswers();

    const QStringList names = {QStringLiteral("received1.txt"), QStringLiteral("received0.txt"), QStringLiteral("方案.pdf")};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const KVMessageItemPtr mine = chat.sent.at(i);
        EXPECT_EQ(mine->filename, names.at(i));
        const auto stored = KVMessageDBHelper::selectMessageWithGuid(mine->guid);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->msgType, KVMessageTypeFile);
        EXPECT_EQ(stored->status, KVMessageStatusSuccess);
        ASSERT_TRUE(service.messageWithGuid(mine->guid));
        // Maps the stored URL back to the name under which the server keeps the file; it is empty
        // if the URL belongs to no upload.
        const std::optional<QString> onServer = server->storedFileOfUrl(stored->fileurl);
        ASSERT_TRUE(onServer) << qPrintable(stored->fileurl);
        // The server keeps uploads in the files folder of its own folder.
        QFile local(mine->filepath()), remote(server.folder() + QStringLiteral("/files/") + *onServer);
        ASSERT_TRUE(local.open(QIODevice::ReadOnly)) << qPrintable(local.fileName());
        ASSERT_TRUE(remote.open(QIODevice::ReadOnly)) << qPrintable(remote.fileName());
        EXPECT_EQ(remote.readAll(), local.readAll());
    }
    // Pins the size of the local file as well, since the comparison above would also hold for two
    // empty files.
    EXPECT_EQ(QFileInfo(chat.sent.at(2)->filepath()).size(), 3000);
}

TEST_F(SendTest, ARefusedMessageIsTriedSixTimesThenFailsAndTheLineGoesOn)
{
    ASSERT_TRUE(connect());
    // Shared with the handler, which stays on the fixture's server once this test has ended.
    const auto tries = std::make_shared<std::atomic<int>>(0);
    server->registerMethod(QStringLiteral("customer.visitor.msg.send"), [tries](const lumora::ServerRequest &r) {
        if (r.body.value(QStringLiteral("pro_msg_id")).toString() == QStringLiteral("bad")) {
            ++*tries;
            return lumora::ServerReply::error(500, QStringLiteral("refused"));
        }
        // The id is sent as a string and the time as a number, so one reply covers both forms.
        return lumora::ServerReply::ok(QJsonObject{{QStringLiteral("msgid"), QStringLiteral("77")}, {QStringLiteral("time"), 5}});
    });
    const auto bad = queued(QStringLiteral("bad"), KVMessageTypeText);
    // Starting a head writes the message's status only: the conversation row keeps the queued
    // status its factory wrote until the outcome.
    QList<qint64> rowAtBegin;
    delegate.reaction = [&](const QString &what, const QString &, bool) {
        if (what == QStringLiteral("begin"))
            rowAtBegin << rowStatus(chatId);
    };
    auto &manager = QNSendMessageManager::shared();
    manager.sendMessage(bad, 1);
    ASSERT_TRUE(waitUntil([&] { return !delegate.calls(QStringLiteral("fail")).isEmpty(); }));
    // The reaction refers to a local list while the delegate is a fixture member that outlives the
    // test body, so it is removed as soon as it has done its work.
    delegate.reaction = nullptr;
    EXPECT_EQ(tries->load(), 6);
    EXPECT_EQ(delegate.calls(QStringLiteral("fail")).size(), 1);
    // Each attempt announces a begin, but the five refusals before the last one are not reported:
    // six begins, one fail.
    EXPECT_EQ(delegate.calls(QStringLiteral("begin")).size(), 6);
    EXPECT_EQ(rowAtBegin, QList<qint64>(6, qint64(KVMessageStatusQueued)));
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("bad"))->status, KVMessageStatusFail);
    EXPECT_EQ(rowStatus(chatId), qint64(KVMessageStatusFail));

    // The line is free again; a reply's numbers may come as text.
    const auto good = queued(QStringLiteral("good"), KVMessageTypeText);
    manager.sendMessage(good, 1);
    ASSERT_TRUE(waitUntil([&] { return !delegate.calls(QStringLiteral("finish")).isEmpty(); }));
    EXPECT_EQ(delegate.calls(QStringLiteral("finish")).first().msgid, 77);
    // The server's time replaces the 1700000000 that queued() had set.
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("good"))->msgTime, 5);
    for (const auto &c : delegate.calls()) {
        EXPECT_TRUE(c.onMain) << qPrintable(c.what + QStringLiteral(":") + c.guid);
    }
}

// The chat screen queues and cancels from inside the delegate's calls, while the line is in
// the middle of finishing, failing or starting a head: every head still goes out exactly once.
TEST_F(SendTest, MessagesQueuedOrCancelledFromInsideTheCallsNeverStartAHeadTwice)
{
    ASSERT_TRUE(connect());
    server->registerMethod(QStringLiteral("customer.visitor.msg.send"), [&](const lumora::ServerRequest &r) {
        if (r.body.value(QStringLiteral("pro_msg_id")).toString() == QStringLiteral("f1"))
            return lumora::ServerReply::error(500, QStringLiteral("refused"));
        return lumora::ServerReply::ok(QJsonObject{{QStringLiteral("msgid"), 1}, {QStringLiteral("time"), 2}});
    });
    auto &manager = QNSendMessageManager::shared();
    QHash<QString, KVMessageItemPtr> messages;
    for (const QString &guid : {QStringLiteral("f1"), QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3"),
                                QStringLiteral("t4")})
        messages.insert(guid, queued(guid, KVMessageTypeText));
    // What the screen does as each call arrives (the entry it is about is still in the line).
    delegate.reaction = [&](const QString &what, const QString &guid, bool isUploading) {
        // While f1's failure is reported the line is f1, t1, t2. When t1 begins, t2 is taken out
        // and t3 added, which leaves t1, t3; when t1 finishes, t4 joins behind t3. The heads that
        // go out are therefore f1, t1, t3, t4.
        if (what == QStringLiteral("fail") && guid == QStringLiteral("f1")) {
            manager.sendMessage(messages.value(QStringLiteral("t1")), 1);
            manager.sendMessage(messages.value(QStringLiteral("t2")), 1);
        } else if (what == QStringLiteral("begin") && guid == QStringLiteral("t1") && !isUploading) {
            manager.deleteSendMessageWithGuid(QStringLiteral("t2")); // waiting: out, without a call
            manager.sendMessage(messages.value(QStringLiteral("t3")), 1);
        } else if (what == QStringLiteral("finish") && guid == QStringLiteral("t1")) {
            manager.sendMessage(messages.value(QStringLiteral("t4")), 1);
        }
    };
    manager.sendMessage(messages.value(QStringLiteral("f1")), 1);
    ASSERT_TRUE(waitUntil([&] { return delegate.calls(QStringLiteral("finish")).size() == 3; }));
    // Lets anything still pending run, so that a second start of a head would appear in the
    // request log before it is compared.
    testsupport::drainEvents();

    QStringList sent;
    for (const QJsonObject &body : sendBodies())
        sent.append(body.value(QStringLiteral("pro_msg_id")).toString());
    // Six attempts for f1, then each of the others once; t2 is missing because it left the line
    // while waiting.
    EXPECT_EQ(sent, (QStringList{QStringLiteral("f1"), QStringLiteral("f1"), QStringLiteral("f1"), QStringLiteral("f1"),
                                 QStringLiteral("f1"), QStringLiteral("f1"), QStringLiteral("t1"), QStringLiteral("t3"),
                                 QStringLiteral("t4")}));
    QStringList finished;
    for (const auto &c : delegate.calls(QStringLiteral("finish")))
        finished.append(c.guid);
    EXPECT_EQ(finished, (QStringList{QStringLiteral("t1"), QStringLiteral("t3"), QStringLiteral("t4")}));
    EXPECT_EQ(delegate.calls(QStringLiteral("fail")).size(), 1);
    EXPECT_EQ(manager.commonCount(), 0);
    EXPECT_FALSE(manager.isCommonMessageSending());
    // deleteSendMessageWithGuid() only takes the message off the line and leaves its stored status
    // alone, unlike cancelMessageWithGuid(), which writes the failed status.
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("t2"))->status, KVMessageStatusQueued);

    // A screen that goes away while it is the delegate is not called afterwards.
    {
        RecordingDelegate screen;
        manager.setSendCommonMessageDelegate(&screen);
    }
    // The manager has dropped the destroyed delegate by itself; nobody reset it here.
    EXPECT_EQ(manager.sendCommonMessageDelegate(), nullptr);
}

TEST_F(SendTest, AnUploadThatTimesOutOrFindsTooManyUploadsOpenIsRetriedASecondLaterOnTheClock)
{
    ASSERT_TRUE(connect());
    // The second between attempts passes only through advance(), so the test can look at the
    // moment just before a retry.
    testsupport::ManualClock clock;
    auto &manager = QNSendMessageManager::shared();
    // 3: the upload timed out; 6: the account had as many uploads open as the server allows.
    for (const quint32 refusal : {3u, 6u}) {
        SCOPED_TRACE(refusal);
        const QString guid = QStringLiteral("voice%1").arg(refusal);
        server->setUploadFailure(refusal);
        const auto voice = queued(guid, KVMessageTypeVoice);
        voice->setFilepath(pictureFile(guid + QStringLiteral(".bin")));
        voice->duration = 2;
        manager.sendMessage(voice, 1);
        const int k = 3;
        for (int failures = 1; failures <= k; ++failures) {
            // The count goes up when an attempt fails, not when the next one starts, so it already
            // names the attempt to come. After the first refusal it is 2 while the retry is still
            // waiting; after the third it is 4.
            ASSERT_TRUE(waitUntil([&] { return manager.uploadAttemptsWithGuid(guid) == failures + 1; }));
            testsupport::drainEvents();
            EXPECT_TRUE(delegate.calls(QStringLiteral("finish")).isEmpty());
            // Lifted during the last wait, so the first three attempts fail and the fourth goes
            // through.
            if (failures == k)
                server->setUploadFailure(std::nullopt);
            // At 0.99 seconds nothing may have been tried, and the remaining 0.01 starts the next
            // attempt. A retry that came early would be refused again and raise the count.
            clock.advance(0.99);
            EXPECT_EQ(manager.uploadAttemptsWithGuid(guid), failures + 1);
            clock.advance(0.01);
        }
        ASSERT_TRUE(waitUntil([&] { return !delegate.calls(QStringLiteral("finish")).isEmpty(); }));
        EXPECT_EQ(delegate.calls(QStringLiteral("finish")).first().guid, guid);
        EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(guid)->status, KVMessageStatusSuccess);
        EXPECT_TRUE(delegate.calls(QStringLiteral("fail")).isEmpty());
        // Both lines must be empty before the next round, or the new voice message would queue
        // behind the old one instead of starting at once.
        ASSERT_TRUE(waitUntil([&] { return manager.uploadCount() == 0 && manager.commonCount() == 0; }));
        delegate.clear();
    }
}

TEST_F(SendTest, UploadsStopAfterSixtyOneTimeOutsAndOtherResultsFailAtOnce)
{
    ASSERT_TRUE(connect());
    testsupport::ManualClock clock;
    auto &manager = QNSendMessageManager::shared();
    // Result 5 (server failure): no second attempt.
    server->setUploadFailure(5);
    const auto file = queued(QStringLiteral("file5"), KVMessageTypeFile);
    file->setFilepath(pictureFile(QStringLiteral("file5.bin")));
    manager.sendMessage(file, 1);
    ASSERT_TRUE(waitUntil([&] { return !delegate.calls(QStringLiteral("fail")).isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return manager.uploadCount() == 0 && manager.commonCount() == 0; }));
    // A message that is no longer on the upload line has no attempts to report, so the count falls
    // back to 0.
    EXPECT_EQ(manager.uploadAttemptsWithGuid(QStringLiteral("file5")), 0);
    EXPECT_TRUE(waitUntil([&] {
        return KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("file5"))->status == KVMessageStatusFail;
    }));

    server->setUploadFailure(3);
    const auto video = queued(QStringLiteral("video61"), KVMessageTypeShortVideo);
    video->setFilepath(pictureFile(QStringLiteral("video61.bin")));
    manager.sendMessage(video, 1);
    int attempts = 1;
    // Counts to two because the failure of file5 above is already in the list.
    while (delegate.calls(QStringLiteral("fail")).size() < 2) {
        // Ends the loop with a failure should the manager go on retrying past the limit, instead
        // of running on for ever.
        ASSERT_LE(attempts, 61);
        // After each refusal either the count moves on to the next attempt or the final failure
        // arrives. With attempts at 1 the count becomes 2 and the clock moves a second; with
        // attempts at 61 the refusal brings the fail call and the loop ends.
        const bool next = waitUntil([&] {
            return manager.uploadAttemptsWithGuid(QStringLiteral("video61")) == attempts + 1
                   || delegate.calls(QStringLiteral("fail")).size() == 2;
        });
        ASSERT_TRUE(next) << attempts;
        if (delegate.calls(QStringLiteral("fail")).size() == 2)
            break;
        ++attempts;
        clock.advance(1.0);
    }
    EXPECT_EQ(attempts, 61);
    // Without an uploaded file neither message may produce a send request.
    EXPECT_TRUE(sendBodies().isEmpty());
    // The store is written after the delegate hears of the failure.
    EXPECT_TRUE(waitUntil([&] { return rowStatus(chatId) == qint64(KVMessageStatusFail); }));
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("video61"))->status, KVMessageStatusFail);
}

TEST_F(SendTest, SignOutEmptiesTheLinesAndMarksTheirMessagesFailed)
{
    ASSERT_TRUE(connect());
    testsupport::ManualClock clock; // the timed-out upload below waits for the clock
    server->setUploadFailure(3);
    const auto picture = queued(QStringLiteral("p-out"), KVMessageTypePicture);
    picture->setFilepath(pictureFile(QStringLiteral("p-out.png")));
    const auto text = queued(QStringLiteral("t-out"), KVMessageTypeText);
    auto &manager = QNSendMessageManager::shared();
    manager.sendMessage(picture, 1);
    manager.sendMessage(text, 1);
    // The picture has failed once and waits for its retry at the head of both lines, with the text
    // still waiting behind it.
    ASSERT_TRUE(waitUntil([&] { return manager.uploadAttemptsWithGuid(QStringLiteral("p-out")) == 2; }));
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("t-out"))->status, KVMessageStatusQueued);

    // The forced sign-out goes through the account manager; the lines end with the account's
    // session and the next session's are empty.
    KVAccountManager::exitAccount();
    // Asks for the manager again instead of using the reference taken before the sign-out, so the
    // counts are those of the lines now in use.
    EXPECT_EQ(QNSendMessageManager::shared().commonCount(), 0);
    EXPECT_EQ(QNSendMessageManager::shared().uploadCount(), 0);
    QStringList failed;
    for (const auto &c : delegate.calls(QStringLiteral("fail")))
        failed.append(c.guid);
    // One failure for each message in line order, although the picture stood on two lines.
    EXPECT_EQ(failed, (QStringList{QStringLiteral("p-out"), QStringLiteral("t-out")}));
    EXPECT_EQ(KVMessageParserManager::shared().parserState(), QStringLiteral("0"));
    // Nothing goes out later, for this account or the next.
    clock.advance(2.0);
    // Two seconds are well past the one-second retry delay, so a retry that survived the sign-out
    // would have run by now.
    testsupport::drainEvents();
    EXPECT_TRUE(sendBodies().isEmpty());
    // Signs the same account in again, since its store has to be open for the statuses to be read.
    signInLocally(uid, session);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("p-out"))->status, KVMessageStatusFail);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("t-out"))->status, KVMessageStatusFail);
    EXPECT_EQ(rowStatus(chatId), qint64(KVMessageStatusFail));
}

TEST_F(SendTest, CancellingTakesOnlyWaitingMessagesOut)
{
    ASSERT_TRUE(connect());
    testsupport::ManualClock clock;
    server->setUploadFailure(3); // the first upload stays at the head, waiting for the clock
    auto &manager = QNSendMessageManager::shared();
    const auto first = queued(QStringLiteral("v1"), KVMessageTypeShortVideo);
    first->setFilepath(pictureFile(QStringLiteral("v1.bin")));
    const auto second = queued(QStringLiteral("v2"), KVMessageTypeShortVideo);
    second->setFilepath(pictureFile(QStringLiteral("v2.bin")));
    const auto text = queued(QStringLiteral("t3"), KVMessageTypeText);
    manager.sendMessage(first, 1);
    manager.sendMessage(second, 1);
    manager.sendMessage(text, 1);
    ASSERT_TRUE(waitUntil([&] { return manager.uploadAttemptsWithGuid(QStringLiteral("v1")) == 2; }));

    manager.deleteSendMessageWithGuid(QStringLiteral("v1")); // uploading: nothing changes
    // v1 and v2 stand on both lines and t3 only on the common one, which makes two uploads and
    // three messages in all.
    EXPECT_EQ(manager.uploadCount(), 2);
    EXPECT_EQ(manager.commonCount(), 3);
    manager.deleteSendMessageWithGuid(QStringLiteral("t3")); // waiting on the common line only: out, no call
    EXPECT_EQ(manager.commonCount(), 2);
    EXPECT_TRUE(delegate.calls(QStringLiteral("fail")).isEmpty());
    manager.deleteSendMessageWithGuid(QStringLiteral("v2")); // waiting behind the upload: out of both, one call
    EXPECT_EQ(manager.uploadCount(), 1);
    EXPECT_EQ(manager.commonCount(), 1);
    // Only v2 is reported. Removing t3 made no call, and v1 is still waiting for its retry.
    ASSERT_EQ(delegate.calls(QStringLiteral("fail")).size(), 1);
    EXPECT_EQ(delegate.calls(QStringLiteral("fail")).first().guid, QStringLiteral("v2"));
}

TEST_F(SendTest, ObserversHearWhatTheDelegateHearsAndOneGoneIsNeverCalled)
{
    ASSERT_TRUE(connect());
    auto &manager = QNSendMessageManager::shared();
    const auto first = queued(QStringLiteral("o1"), KVMessageTypeText);
    const auto second = queued(QStringLiteral("o2"), KVMessageTypeText);
    RecordingDelegate list;
    // Held by a pointer so that it can be destroyed in the middle of an event while the manager
    // still has it registered.
    auto leaving = std::make_unique<RecordingDelegate>();
    bool leavingCalled = false;
    leaving->reaction = [&](const QString &, const QString &, bool) { leavingCalled = true; };
    manager.addObserver(&list);
    manager.addObserver(leaving.get());
    manager.addObserver(&delegate); // the delegate as an observer too: still one call each
    // The delegate is called first: the observer it destroys is not called for the same event,
    // and the one it removes hears nothing of the second message.
    delegate.reaction = [&](const QString &what, const QString &guid, bool) {
        // The delegate destroys an observer that was due to be called next for this same event;
        // calling it anyway would use freed memory.
        if (what == QStringLiteral("begin") && guid == QStringLiteral("o1"))
            leaving.reset();
        if (what == QStringLiteral("finish") && guid == QStringLiteral("o1")) {
            // Removed before the second message is sent, so this observer can't hear even its
            // first begin.
            manager.removeObserver(&list);
            manager.sendMessage(second, 1);
        }
    };
    manager.sendMessage(first, 1);
    ASSERT_TRUE(waitUntil([&] { return delegate.calls(QStringLiteral("finish")).size() == 2; }));
    testsupport::drainEvents();

    // Being registered both as delegate and as observer must not double the calls.
    EXPECT_EQ(delegate.sequence(), (QStringList{QStringLiteral("begin:o1"), QStringLiteral("finish:o1"),
                                                QStringLiteral("begin:o2"), QStringLiteral("finish:o2")}));
    // The finish of o1 still arrives although the delegate removed this observer during that very
    // event: removal takes effect from the next event on, while destruction takes effect at once.
    EXPECT_EQ(list.sequence(), (QStringList{QStringLiteral("begin:o1"), QStringLiteral("finish:o1")}));
    for (const auto &c : list.calls()) {
        EXPECT_TRUE(c.onMain);
    }
    EXPECT_FALSE(leavingCalled);
    // TearDown only clears the delegate role, so the observer entry has to be removed here, before
    // the fixture's member goes away.
    manager.removeObserver(&delegate);
}

TEST_F(SendTest, TheLinesWriteTheStatusOfAResentAndOfACancelledMessage)
{
    ASSERT_TRUE(connect());
    testsupport::ManualClock clock;
    server->setUploadFailure(3); // the picture holds the common line, waiting for the clock
    auto &manager = QNSendMessageManager::shared();
    const auto picture = queued(QStringLiteral("h1"), KVMessageTypePicture);
    picture->setFilepath(pictureFile(QStringLiteral("h1.png")));
    manager.sendMessage(picture, 1);
    ASSERT_TRUE(waitUntil([&] { return manager.uploadAttemptsWithGuid(QStringLiteral("h1")) == 2; }));

    const auto failed = queued(QStringLiteral("r1"), KVMessageTypeText);
    // Changes the stored row only; the item in memory keeps its queued status, so the status read
    // after the resend must have been written to the store by the manager.
    ASSERT_TRUE(KVMessageDBHelper::updateMessageStatus(KVMessageStatusFail, QStringLiteral("r1")));
    manager.resendMessage(failed, 1);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("r1"))->status, KVMessageStatusQueued);
    // The picture at the head and the resent text behind it.
    EXPECT_EQ(manager.commonCount(), 2);

    manager.cancelMessageWithGuid(QStringLiteral("r1"));
    // Cancelling both takes the message off the line and records it as failed, which leaves it in
    // a state from which it can be resent.
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("r1"))->status, KVMessageStatusFail);
    EXPECT_EQ(manager.commonCount(), 1);
    // Nothing of it goes out once the picture is through.
    server->setUploadFailure(std::nullopt);
    clock.advance(1.0);
    // The single finish is the picture's, whose retry goes through now that the refusal is lifted.
    ASSERT_TRUE(waitUntil([&] { return delegate.calls(QStringLiteral("finish")).size() == 1; }));
    for (const QJsonObject &body : sendBodies()) {
        EXPECT_NE(body.value(QStringLiteral("pro_msg_id")).toString(), QStringLiteral("r1"));
    }
    // Checked again after the line has moved on, so a late start of the cancelled message would
    // show as a changed status.
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("r1"))->status, KVMessageStatusFail);
}

} // namespace
