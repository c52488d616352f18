// The conversation model on its own, against the store and the in-process server, with no
// screen: the opening page and older stored pages, then the server's history; recall; resend
// and cancel through the send lines; the acknowledgement of what was shown; the draft.
#include "KVApp.h"
#include "PipelineFixture.h"

#include "KVConversationModel.h"
#include "KVMessageReadManager.h"
#include "QNMessageUtility.h"
#include "QNSendMessageManager.h"

#include "KVNotificationNames.h"

#include <LumoraWire.h>
#include <NotificationLog.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>

#include <QJsonArray>

#include <memory>
#include <mutex>

using testsupport::waitUntil;

namespace {

QJsonObject textContent(const QString &t) { return {{QStringLiteral("type"), QStringLiteral("0")}, {QStringLiteral("content"), t}}; }

// A server message as the app stores it.
KVMessageItemPtr localCopy(const lumora::MessageService::Message &m)
{
    QJsonObject json = lumora::MessageService::messageJson(m);
    json.insert(QStringLiteral("content"), m.content);
    return KVMessageItem::parserOnlineMessage(json);
}

QStringList guidsOf(const QList<KVMessageItemPtr> &messages)
{
    QStringList out;
    for (const KVMessageItemPtr &m : messages)
        out << m->guid;
    return out;
}

class ConversationModelTest : public PipelineTest {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        ASSERT_TRUE(connect());
        contact = std::make_shared<KVContactItem>();
        contact->groupId = chatId;
        contact->contactId = 10000;
        // The signed-in account's store, request channel and send lines.
        model = std::make_unique<KVConversationModel>(KVApp::shared().conversationLinks());
        model->setConversation(contact, 1);
    }
    void TearDown() override
    {
        model.reset();
        KVConversationModel::waitForBackgroundWork();
        testsupport::drainEvents();
        QNSendMessageManager::shared().deleteAllSendMessage();
        PipelineTest::TearDown();
    }
    // The stored page at the offset, as it lands on the main thread (nullopt: nothing landed).
    std::optional<std::optional<KVMessageItemList>> storedPage(qint64 offset)
    {
        std::optional<std::optional<KVMessageItemList>> landed;
        model->loadStoredPage(offset, [&](std::optional<KVMessageItemList> page) { landed = std::move(page); });
        KVConversationModel::waitForBackgroundWork();
        waitUntil([&] { return landed.has_value(); });
        return landed;
    }
    KVConversationModel::HistoryPage historyPage(const QList<KVMessageItemPtr> &rows)
    {
        std::optional<KVConversationModel::HistoryPage> landed;
        model->loadHistoryPage(rows, [&](const KVConversationModel::HistoryPage &page) { landed = page; });
        EXPECT_TRUE(waitUntil([&] { return landed.has_value(); }));
        return landed.value_or(KVConversationModel::HistoryPage{});
    }
    // A message of the user's, stored with the given status.
    KVMessageItemPtr ownStored(const QString &guid, KVMessageType type, KVMessageStatus status)
    {
        auto m = std::make_shared<KVMessageItem>();
        m->chatId = chatId;
        m->fromId = uid;
        m->isMyMsg = true;
        m->msgType = type;
        m->content = QStringLiteral("hi");
        m->guid = guid;
        m->status = status;
        m->msgTime = 1700000000;
        EXPECT_TRUE(KVMessageDBHelper::insertMessage(m));
        KVChatListDBHelper::insertOrUpdateChatList(contact, m);
        return m;
    }
    KVMessageStatus storedStatus(const QString &guid)
    {
        const auto m = KVMessageDBHelper::selectMessageWithGuid(guid);
        return m ? m->status : KVMessageStatus(-1);
    }

    KVContactItemPtr contact;
    std::unique_ptr<KVConversationModel> model;
};

TEST_F(ConversationModelTest, PagesGoThroughTheStoreThenTheServersHistoryToItsEnd)
{
    // 50 past messages on the server, the newest 25 of them also in the store.
    QList<lumora::MessageService::Message> past;
    for (int i = 0; i < 50; ++i)
        past << service.addHistory(uid, i % 3 == 0, textContent(QStringLiteral("历史 %1").arg(i)), 1700000000 + i * 90, true);
    for (int i = 25; i < 50; ++i) {
        auto m = localCopy(past.at(i));
        ASSERT_TRUE(m);
        m->viewed = true;
        ASSERT_TRUE(KVMessageDBHelper::insertMessage(m));
    }
    const auto expectedGuids = [&](int from, int to) {
        QStringList out;
        for (int i = from; i < to; ++i)
            out << past.at(i).guid;
        return out;
    };

    // The opening page: the newest 20 stored, newest first.
    const KVConversationModel::OpeningPage opening = model->openingPage();
    QStringList newestFirst = expectedGuids(30, 50);
    std::reverse(newestFirst.begin(), newestFirst.end());
    EXPECT_EQ(guidsOf(opening.newestFirst), newestFirst);
    EXPECT_EQ(opening.storedCount, 20);
    EXPECT_TRUE(opening.unread.isEmpty());

    // The stored rest, then an empty stored page.
    const auto older = storedPage(opening.storedCount);
    ASSERT_TRUE(older && *older);
    QStringList rest = expectedGuids(25, 30);
    std::reverse(rest.begin(), rest.end());
    EXPECT_EQ(guidsOf(**older), rest);
    const auto none = storedPage(opening.storedCount + (*older)->size());
    ASSERT_TRUE(none && *none);
    EXPECT_TRUE((*none)->isEmpty());

    // The rows shown, oldest first with a time row at the head, as the screen holds them.
    QList<KVMessageItemPtr> rows{KVMessageItem::factoryDateMessageWithDate(past.at(25).time)};
    for (auto it = (*older)->crbegin(); it != (*older)->crend(); ++it)
        rows << *it;
    for (auto it = opening.newestFirst.crbegin(); it != opening.newestFirst.crend(); ++it)
        rows << *it;
    EXPECT_FALSE(model->hasServerPage());

    // The server's history, 15 at a time, until it has nothing older.
    QStringList shown = guidsOf(rows.mid(1));
    int pages = 0;
    while (true) {
        const auto page = historyPage(rows);
        if (page.outcome == KVConversationModel::HistoryOutcome::Ended)
            break;
        ASSERT_EQ(page.outcome, KVConversationModel::HistoryOutcome::Page);
        ASSERT_LE(++pages, 3);
        EXPECT_TRUE(model->hasServerPage());
        rows = page.oldestFirst + rows;
        shown = guidsOf(page.oldestFirst) + shown;
    }
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(shown, expectedGuids(0, 50));
    // The first page was anchored at the oldest message shown, the next at the first row.
    const auto asked = requests(QLatin1String(lumora::wire::method::kMessageRecord));
    ASSERT_EQ(asked.size(), 3);
    const QJsonObject first = asked.at(0).body;
    EXPECT_EQ(first.value(QStringLiteral("srcid")).toString(), QString::number(chatId));
    EXPECT_EQ(first.value(QStringLiteral("code")).toString(), QStringLiteral("5"));
    EXPECT_EQ(first.value(QStringLiteral("msgid")).toString(), QString::number(past.at(25).msgid));
    EXPECT_EQ(first.value(QStringLiteral("num")).toString(), QStringLiteral("15"));
    EXPECT_EQ(asked.at(1).body.value(QStringLiteral("msgid")).toString(), QString::number(past.at(10).msgid));
    EXPECT_EQ(asked.at(2).body.value(QStringLiteral("msgid")).toString(), QString::number(past.at(0).msgid));
    // Shown, never stored.
    EXPECT_FALSE(KVMessageDBHelper::selectMessageWithGuid(past.at(0).guid));
}

TEST_F(ConversationModelTest, WhatWasAskedForAConversationReplacedMeanwhileDoesNotLand)
{
    for (int i = 0; i < 20; ++i)
        service.addHistory(uid, false, textContent(QStringLiteral("历史 %1").arg(i)), 1700000000 + i * 90, true);
    auto other = std::make_shared<KVContactItem>();
    other->groupId = chatId + 1;

    // A history page asked for, then the conversation replaced before the answer.
    std::optional<KVConversationModel::HistoryPage> history;
    model->loadHistoryPage({}, [&](const KVConversationModel::HistoryPage &page) { history = page; });
    model->setConversation(other, 1);
    ASSERT_TRUE(waitUntil([&] { return history.has_value(); }));
    EXPECT_EQ(history->outcome, KVConversationModel::HistoryOutcome::Stale);
    EXPECT_TRUE(history->oldestFirst.isEmpty());
    // The other conversation has no history: its empty answer, landing after the switch back,
    // must not end the paging of the one shown.
    history.reset();
    model->loadHistoryPage({}, [&](const KVConversationModel::HistoryPage &page) { history = page; });
    model->setConversation(contact, 1);
    ASSERT_TRUE(waitUntil([&] { return history.has_value(); }));
    EXPECT_EQ(history->outcome, KVConversationModel::HistoryOutcome::Stale);
    // Asked again while shown, the same empty answer ends it.
    history.reset();
    model->setConversation(other, 1);
    model->loadHistoryPage({}, [&](const KVConversationModel::HistoryPage &page) { history = page; });
    ASSERT_TRUE(waitUntil([&] { return history.has_value(); }));
    EXPECT_EQ(history->outcome, KVConversationModel::HistoryOutcome::Ended);
    model->setConversation(contact, 1);

    // A stored page read for the conversation before.
    std::optional<std::optional<KVMessageItemList>> stored;
    model->loadStoredPage(0, [&](std::optional<KVMessageItemList> page) { stored = std::move(page); });
    model->setConversation(contact, 1);
    KVConversationModel::waitForBackgroundWork();
    ASSERT_TRUE(waitUntil([&] { return stored.has_value(); }));
    EXPECT_FALSE(*stored);

    // A model gone before the answer calls nothing.
    bool called = false;
    model->loadHistoryPage({}, [&](const KVConversationModel::HistoryPage &) { called = true; });
    model->loadStoredPage(0, [&](std::optional<KVMessageItemList>) { called = true; });
    model.reset();
    KVConversationModel::waitForBackgroundWork();
    ASSERT_TRUE(waitUntil([&] { return requests(QLatin1String(lumora::wire::method::kMessageRecord)).size() == 4
                                       && KVUdpNetwork::shared().pendingCount() == 0; }));
    testsupport::drainEvents();
    EXPECT_FALSE(called);
}

TEST_F(ConversationModelTest, ARecallIsAcceptedForOwnMessagesAndRefusedWithTheServersText)
{
    // One of the user's, sent through the send lines.
    const auto mine = ownStored(QStringLiteral("mine-1"), KVMessageTypeText, KVMessageStatusQueued);
    model->send(mine, 1);
    ASSERT_TRUE(waitUntil([&] { return storedStatus(QStringLiteral("mine-1")) == KVMessageStatusSuccess; }));
    const qint64 msgid = KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("mine-1"))->msgid;
    ASSERT_GT(msgid, 0);
    const auto theirs = service.serviceSend(uid, textContent(QStringLiteral("请稍等")));

    struct Case {
        const char *name;
        QString guid;
        qint64 msgid;
        bool accepted;
        QString reason;
    };
    const Case cases[] = {
        {"the user's own", QStringLiteral("mine-1"), msgid, true, QString()},
        {"the service's", theirs.guid, theirs.msgid, false, QStringLiteral("只能撤回自己发送的消息")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::pair<bool, QString>> answer;
        model->recall(c.guid, c.msgid, [&](bool accepted, const QString &reason) { answer = {accepted, reason}; });
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(answer->first, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(answer->second, c.reason);
        }
        EXPECT_EQ(service.messageWithGuid(c.guid)->recalled, c.accepted);
    }

    // A recalled message not shown: its stored record becomes the notice, once. One the server
    // never recalled, so that no recall push of its own can be parsed meanwhile and write the
    // notice's text first.
    ownStored(QStringLiteral("mine-2"), KVMessageTypeText, KVMessageStatusSuccess);
    model->storeRecalled(QStringLiteral("mine-2"), msgid + 1);
    const auto stored = KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("mine-2"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->msgType, KVMessageTypeSystemTip);
    EXPECT_TRUE(stored->content.isEmpty());
}

TEST_F(ConversationModelTest, ResendGoesThroughTheSendLinesAndCancelStoresOnlyAnUnsentVideoAsFailed)
{
    // A failed text is resent and reaches the server; a picture whose file is gone is not.
    const auto text = ownStored(QStringLiteral("again-1"), KVMessageTypeText, KVMessageStatusFail);
    const auto picture = ownStored(QStringLiteral("gone-1"), KVMessageTypePicture, KVMessageStatusFail);
    picture->setFilepath(QStringLiteral("/nonexistent/gone.png"));
    EXPECT_FALSE(KVConversationModel::hasSendSource(picture));
    EXPECT_FALSE(model->resend(picture));
    EXPECT_TRUE(model->resend(text));
    ASSERT_TRUE(waitUntil([&] { return storedStatus(QStringLiteral("again-1")) == KVMessageStatusSuccess; }));
    ASSERT_TRUE(service.messageWithGuid(QStringLiteral("again-1")));
    EXPECT_FALSE(service.messageWithGuid(QStringLiteral("gone-1")));
    EXPECT_EQ(storedStatus(QStringLiteral("gone-1")), KVMessageStatusFail);
    EXPECT_EQ(QNSendMessageManager::shared().commonCount(), 0);

    struct Case {
        const char *name;
        KVMessageType type;
        KVMessageStatus status;
        KVMessageStatus after;
    };
    const Case cases[] = {
        {"an unsent video", KVMessageTypeShortVideo, KVMessageStatusQueued, KVMessageStatusFail},
        {"a sent video", KVMessageTypeShortVideo, KVMessageStatusSuccess, KVMessageStatusSuccess},
        {"an unsent text", KVMessageTypeText, KVMessageStatusQueued, KVMessageStatusQueued},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString guid = QStringLiteral("cancel-%1").arg(++n);
        const auto message = ownStored(guid, c.type, c.status);
        model->cancel(message);
        EXPECT_EQ(storedStatus(guid), c.after);
    }
}

TEST_F(ConversationModelTest, TheAcknowledgementCoversTheNewestRowsShownAndClearsTheUnreadCount)
{
    // The largest id among the newest 15 rows, time rows and time-row ids left out.
    QList<KVMessageItemPtr> rows;
    for (int i = 1; i <= 20; ++i) {
        if (i % 5 == 0)
            rows << KVMessageItem::factoryDateMessageWithDate(1700000000 + i);
        auto m = std::make_shared<KVMessageItem>();
        m->msgType = KVMessageTypeText;
        m->msgid = i == 8 ? 500 : 100 + i; // a large id outside the tail
        rows << m;
    }
    EXPECT_EQ(KVConversationModel::acknowledgedUpTo(rows), 120);
    EXPECT_EQ(KVConversationModel::acknowledgedUpTo(rows.mid(0, 10)), 500);
    EXPECT_EQ(KVConversationModel::acknowledgedUpTo({}), 0);

    // Against the server: two pushed messages, the conversation's row counting them unread.
    const auto one = service.serviceSend(uid, textContent(QStringLiteral("一")));
    const auto two = service.serviceSend(uid, textContent(QStringLiteral("二")));
    ASSERT_TRUE(waitUntil([&] { return unreadOf(chatId) == 2; }));
    auto otherRow = std::make_shared<KVChatListItem>();
    otherRow->groupId = chatId + 7;
    otherRow->contactId = 10001;
    otherRow->unReadCount = 3;
    ASSERT_TRUE(KVChatListDBHelper::insertChatListItems({otherRow}));
    // The back item counts the other conversations' unread messages.
    EXPECT_EQ(model->unreadCount(), 3);

    NotificationLog read({KVMessageCenterDidMessageReadNotification});
    model->acknowledge({localCopy(one), localCopy(two)});
    KVConversationModel::waitForBackgroundWork();
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &a : testsupport::chatArrivals(server->requestLog()))
            if (a.srcid == chatId && a.maxMsgid == two.msgid)
                return true;
        return false;
    }));
    EXPECT_EQ(unreadOf(chatId), 0);
    EXPECT_EQ(model->unreadCount(), 3);
    ASSERT_TRUE(waitUntil([&] { return !read.all().isEmpty(); }));
    for (const auto &seen : read.all()) {
        EXPECT_TRUE(seen.onMain);
    }
}

TEST_F(ConversationModelTest, TheDraftIsKeptInTheConversationRowOnlyWhenItIsMoreThanWhiteSpace)
{
    struct Case {
        QString text;
        bool draft;
    };
    const Case cases[] = {
        {QString(), false},
        {QStringLiteral(" \t\u3000"), false},
        {QStringLiteral("\n\r\u2028"), false},
        {QStringLiteral(" \n"), true}, // white space and a line break together count
        {QStringLiteral("稍后再说"), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KVConversationModel::isDraftText(c.text), c.draft) << qPrintable(c.text);
    }

    const auto last = ownStored(QStringLiteral("last-1"), KVMessageTypeText, KVMessageStatusSuccess);
    last->content = QStringLiteral("最后一条");
    NotificationLog updated({KVMessageCenterUpdateChatlistDataNoti});

    model->saveDraft(QStringLiteral("稍后再说"), last, false);
    KVConversationModel::waitForBackgroundWork();
    EXPECT_EQ(model->storedDraft(), QStringLiteral("稍后再说"));
    auto row = KVChatListDBHelper::selectChatListItemWithContactId(chatId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->remindState, KVChatUserRemindStateDraft);

    // Only white space: the row goes back to the last message and keeps no draft.
    model->saveDraft(QStringLiteral("  "), last, false);
    KVConversationModel::waitForBackgroundWork();
    EXPECT_TRUE(model->storedDraft().isEmpty());
    row = KVChatListDBHelper::selectChatListItemWithContactId(chatId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->remindState, KVChatUserRemindStateNone);
    EXPECT_EQ(row->content, QNMessageUtility::displayMessageTextContent(last));
    EXPECT_NE(row->content, QStringLiteral("稍后再说"));
    ASSERT_TRUE(waitUntil([&] { return updated.all().size() >= 2; }));
    for (const auto &seen : updated.all()) {
        EXPECT_TRUE(seen.onMain);
    }
}

TEST_F(ConversationModelTest, APushedRecallAndAReadReceiptChangeOnlyTheRowsTheyName)
{
    // Rows: a time row, then own and received messages; "g2" is shown twice.
    const auto message = [&](const QString &guid, qint64 msgid, bool mine) {
        auto m = std::make_shared<KVMessageItem>();
        m->chatId = chatId;
        m->fromId = mine ? uid : 10000;
        m->isMyMsg = mine;
        m->msgType = KVMessageTypeText;
        m->guid = guid;
        m->msgid = msgid;
        m->msgTime = 1700000000 + msgid;
        m->status = KVMessageStatusSuccess;
        return m;
    };
    QList<KVMessageItemPtr> rows{KVMessageItem::factoryDateMessageWithDate(1700000000), message(QStringLiteral("g1"), 11, true),
                                 message(QStringLiteral("g2"), 12, true), message(QStringLiteral("g3"), 13, false),
                                 message(QStringLiteral("g2"), 12, true)};

    auto notice = std::make_shared<KVMessageItem>();
    notice->guid = QStringLiteral("g2");
    notice->msgType = KVMessageTypeSystemTip;
    notice->chatId = 1;
    EXPECT_EQ(KVConversationModel::applyRecall(rows, notice), (QList<qsizetype>{4, 2}));
    for (qsizetype i : {2, 4}) {
        EXPECT_EQ(rows.at(i)->categoryType(), KVMessageCategoryTypeSystemTip);
        EXPECT_EQ(rows.at(i)->chatId, chatId); // the row's own, not the notice's
        EXPECT_EQ(rows.at(i)->msgTime, 1700000012);
        EXPECT_NE(rows.at(i), notice); // a copy per row
    }
    EXPECT_NE(rows.at(2), rows.at(4));
    EXPECT_EQ(rows.at(1)->categoryType(), KVMessageCategoryTypeMessage);
    EXPECT_TRUE(KVConversationModel::applyRecall(rows, nullptr).isEmpty());

    struct Case {
        const char *name;
        qint64 chat;
        qint64 chatType;
        QString msgids;
        QList<qsizetype> changed;
    };
    const Case cases[] = {
        {"another conversation", chatId + 1, 1, QStringLiteral("11"), {}},
        {"a group chat", chatId, 2, QStringLiteral("11"), {}},
        {"an own message", chatId, 1, QStringLiteral("11,99"), {1}},
        {"read already", chatId, 1, QStringLiteral("11"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model->setConversation(contact, c.chatType);
        const QVariantMap info{{QStringLiteral("chatId"), c.chat}, {QStringLiteral("msgids"), c.msgids},
                               {QStringLiteral("readTime"), 1700000100}};
        EXPECT_EQ(model->applyReadReceipt(rows, info), c.changed);
        for (qsizetype i : c.changed) {
            EXPECT_TRUE(rows.at(i)->isRead);
            EXPECT_EQ(rows.at(i)->readTime, 1700000100);
        }
    }
    EXPECT_FALSE(rows.at(3)->isRead);
}

TEST_F(ConversationModelTest, VoiceRunsAndTheRecallWindowFollowTheRowsAndTheClock)
{
    const auto row = [](const QString &guid, KVMessageType type, bool mine, bool read) {
        auto m = std::make_shared<KVMessageItem>();
        m->guid = guid;
        m->msgType = type;
        m->isMyMsg = mine;
        m->isRead = read;
        return m;
    };
    // v1 unread received, a time row, v2 unread received, t text, v3 unread received, v4 read,
    // v5 own, v6 unread received.
    const QList<KVMessageItemPtr> rows{
        row(QStringLiteral("v1"), KVMessageTypeVoice, false, false), KVMessageItem::factoryDateMessageWithDate(1700000000),
        row(QStringLiteral("v2"), KVMessageTypeVoice, false, false), row(QStringLiteral("t"), KVMessageTypeText, false, false),
        row(QStringLiteral("v3"), KVMessageTypeVoice, false, false), row(QStringLiteral("v4"), KVMessageTypeVoice, false, true),
        row(QStringLiteral("v5"), KVMessageTypeVoice, true, false), row(QStringLiteral("v6"), KVMessageTypeVoice, false, false)};
    const auto at = [&](int i) { return rows.at(i); };
    struct Case {
        const char *name;
        KVMessageItemPtr start;
        QStringList playback;
        QStringList translate;
    };
    const Case cases[] = {
        {"the first unread", at(0), {"v1", "v2", "v3", "v6"}, {"v1", "v2"}},
        {"an unread before a text", at(2), {"v2", "v3", "v6"}, {"v2"}},
        {"a read one", at(5), {"v4", "v6"}, {"v4"}},
        {"an own one", at(6), {"v5", "v6"}, {"v5"}},
        {"the last", at(7), {"v6"}, {"v6"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(guidsOf(KVConversationModel::voicePlaybackRun(rows, c.start)), c.playback);
        EXPECT_EQ(guidsOf(KVConversationModel::voiceTranslateRun(rows, c.start)), c.translate);
    }
    EXPECT_TRUE(KVConversationModel::voicePlaybackRun(rows, row(QStringLiteral("x"), KVMessageTypeVoice, false, false)).isEmpty());

    // Own messages are recallable for 300 seconds on the platform clock.
    testsupport::ManualClock clock;
    auto mine = row(QStringLiteral("m"), KVMessageTypeText, true, false);
    mine->msgTime = qint64(platform::Clock::now());
    auto theirs = row(QStringLiteral("o"), KVMessageTypeText, false, false);
    theirs->msgTime = mine->msgTime;
    EXPECT_TRUE(KVConversationModel::isRecallable(mine));
    EXPECT_FALSE(KVConversationModel::isRecallable(theirs));
    clock.advance(299);
    EXPECT_TRUE(KVConversationModel::isRecallable(mine));
    clock.advance(1);
    EXPECT_FALSE(KVConversationModel::isRecallable(mine));
}

} // namespace

namespace {

// Links of a test's own: a store that fails or answers what it is given, and lines and a
// request channel that record what they are handed.
struct FakeStore final : KVConversationStore {
    bool fails = false;
    KVMessageItemList page;
    std::optional<KVMessageItemList> answer() const { return fails ? std::nullopt : std::optional(page); }
    std::optional<KVMessageItemList> unviewedMessages(qint32) override { return answer(); }
    std::optional<KVMessageItemList> unsentMessages(qint32) override { return fails ? std::nullopt : std::optional(KVMessageItemList()); }
    std::optional<KVMessageItemList> messagePage(qint32, qint64) override { return answer(); }
    std::optional<KVMessageItemList> messagesAfter(qint32, qint64) override { return answer(); }
    KVMessageItemPtr message(const QString &) override { return nullptr; }
    KVMessageItemPtr newestMessage(qint32) override { return nullptr; }
    bool writeOutgoing(const KVMessageItemPtr &, const KVContactItemPtr &) override { return !fails; }
    bool writeRecall(const KVMessageItemPtr &) override { return !fails; }
    bool writeVoiceText(const KVMessageItemPtr &) override { return !fails; }
    bool deleteMessage(const QString &) override { return !fails; }
    bool writeViewed(qint32) override { return !fails; }
    KVChatListItemPtr conversationRow(qint64) override { return nullptr; }
    std::optional<QList<KVChatListItemPtr>> conversationRows() override { return std::nullopt; }
    std::optional<KVChatListWindow> conversationWindow(qint64, qint64) override { return std::nullopt; }
    std::optional<KVChatListItemList> conversationRowsWithKeys(const QList<KVChatListKey> &) override { return std::nullopt; }
    qint32 unreadCount(qint32) override { return 0; }
    bool deleteConversationRow(const KVChatListItemPtr &) override { return !fails; }
    bool writeRowPinned(bool, const KVChatListItemPtr &) override { return !fails; }
    bool writeRowMarkedUnread(bool, const KVChatListItemPtr &) override { return !fails; }
    bool clearAllUnread() override { return !fails; }
    bool writeLeavingRow(KVChatUserRemindState, bool, const KVContactItemPtr &, const KVMessageItemPtr &) override { return !fails; }
    KVContactItemPtr contact(qint64, qint64) override { return nullptr; }
};

struct FakeRequests final : KVConversationRequests {
    struct Asked {
        QString method;
        QJsonObject params;
        Reply reply;
    };
    QList<Asked> asked; // main thread
    void request(const QString &method, const QJsonObject &params, Reply reply) override
    {
        asked.append({method, params, std::move(reply)});
    }
};

struct FakeLines final : KVConversationLines {
    std::mutex mutex;
    QStringList handed; // "send <guid> <type>", "resend ...", "cancel <guid>", "ack <chat> <id>"
    void note(const QString &line)
    {
        std::lock_guard lock(mutex);
        handed.append(line);
    }
    void send(const KVMessageItemPtr &m, quint64 type) override { note(QStringLiteral("send %1 %2").arg(m->guid).arg(type)); }
    void resend(const KVMessageItemPtr &m, quint64 type) override { note(QStringLiteral("resend %1 %2").arg(m->guid).arg(type)); }
    void cancel(const QString &guid) override { note(QStringLiteral("cancel %1").arg(guid)); }
    void acknowledge(qint32 chat, qint64 upTo) override { note(QStringLiteral("ack %1 %2").arg(chat).arg(upTo)); }
};

} // namespace

// What the model reads, asks and hands on goes through the links it was made with, and nowhere
// else: a failing store is reported as such, a group chat's messages go to the lines as a group's,
// and the answers of the request channel it was given decide.
TEST(ConversationModelLinks, TheModelUsesOnlyTheLinksItIsMadeWith)
{
    auto store = std::make_shared<FakeStore>();
    auto requests = std::make_shared<FakeRequests>();
    auto lines = std::make_shared<FakeLines>();
    platform::NotificationCenter center;
    KVConversationModel model(KVConversationLinks{store, requests, lines, center});
    auto group = std::make_shared<KVContactItem>();
    group->groupId = 777;
    model.setConversation(group, 2);

    const auto message = [](const QString &guid, KVMessageType type, qint64 msgid) {
        auto m = std::make_shared<KVMessageItem>();
        m->guid = guid;
        m->msgType = type;
        m->msgid = msgid;
        m->isMyMsg = true;
        m->status = KVMessageStatusQueued;
        return m;
    };
    store->page = {message(QStringLiteral("p1"), KVMessageTypeText, 5)};

    // The store answers, then fails: a failed read lands as "could not be read", not as an end.
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing store" : "answering store");
        store->fails = fails;
        std::optional<std::optional<KVMessageItemList>> landed;
        model.loadStoredPage(0, [&](std::optional<KVMessageItemList> page) { landed = std::move(page); });
        KVConversationModel::waitForBackgroundWork();
        ASSERT_TRUE(waitUntil([&] { return landed.has_value(); }));
        EXPECT_EQ(landed->has_value(), !fails);
        if (!fails) {
            EXPECT_EQ(guidsOf(**landed), QStringList{QStringLiteral("p1")});
        }
        EXPECT_EQ(model.openingPage().newestFirst.size(), fails ? 0 : 1);
    }

    // A group's messages go to the lines as a group's; only an unsent video is cancelled there.
    model.send(message(QStringLiteral("s1"), KVMessageTypeText, 0), model.chatType());
    EXPECT_TRUE(model.resend(message(QStringLiteral("r1"), KVMessageTypeText, 0)));
    model.cancel(message(QStringLiteral("c1"), KVMessageTypeShortVideo, 0));
    model.cancel(message(QStringLiteral("c2"), KVMessageTypeText, 0));
    // What the acknowledgement announces goes to the centre of the links, not the process's.
    QObject owner;
    QStringList announced;
    center.addObserver(
        KVMessageCenterDidMessageReadNotification, [&](const platform::Notification &n) { announced.append(n.name); },
        &owner);
    testsupport::NotificationLog process({KVMessageCenterDidMessageReadNotification});
    model.acknowledge({message(QStringLiteral("a1"), KVMessageTypeText, 41), message(QStringLiteral("a2"), KVMessageTypeText, 42)});
    KVConversationModel::waitForBackgroundWork();
    {
        std::lock_guard lock(lines->mutex);
        EXPECT_EQ(lines->handed, (QStringList{QStringLiteral("send s1 2"), QStringLiteral("resend r1 2"),
                                              QStringLiteral("cancel c1"), QStringLiteral("ack 777 42")}));
    }
    ASSERT_TRUE(waitUntil([&] { return !announced.isEmpty(); }));
    EXPECT_TRUE(process.names().isEmpty()) << process.names().join(QLatin1Char(',')).toStdString();

    // The history page and the recall are asked of the given channel; its answers decide.
    std::optional<KVConversationModel::HistoryPage> history;
    model.loadHistoryPage({message(QStringLiteral("h1"), KVMessageTypeText, 90)},
                          [&](const KVConversationModel::HistoryPage &page) { history = page; });
    std::optional<std::pair<bool, QString>> recalled;
    model.recall(QStringLiteral("h1"), 90, [&](bool accepted, const QString &reason) { recalled = {accepted, reason}; });
    ASSERT_EQ(requests->asked.size(), 2);
    EXPECT_EQ(requests->asked.at(0).method, QLatin1String(lumora::wire::method::kMessageRecord));
    EXPECT_EQ(requests->asked.at(0).params.value(QStringLiteral("srcid")).toString(), QStringLiteral("777"));
    EXPECT_EQ(requests->asked.at(0).params.value(QStringLiteral("msgid")).toString(), QStringLiteral("90"));
    EXPECT_EQ(requests->asked.at(1).method, QLatin1String(lumora::wire::method::kMessageRecall));
    EXPECT_EQ(requests->asked.at(1).params.value(QStringLiteral("msgid")).toString(), QStringLiteral("90"));
    requests->asked.at(0).reply(0, QString(), QJsonArray());
    requests->asked.at(1).reply(1, QStringLiteral("太晚了"), QJsonValue());
    ASSERT_TRUE(waitUntil([&] { return history.has_value() && recalled.has_value(); }));
    EXPECT_EQ(history->outcome, KVConversationModel::HistoryOutcome::Ended);
    EXPECT_EQ(*recalled, std::make_pair(false, QStringLiteral("太晚了")));
}
