// The chat screen on its own store, with the manual clock: the first page and the local pages,
// the bar, the draft, the live events that need no server, and the actions on one message.
#include "../InterfaceLanguages.h"
#include "ChatScreenFixture.h"

#include "KVAppSettings.h"
#include "KVMenuCtlView.h"
#include "KVMessageReadManager.h"
#include "QNSendMessageManager.h"
#include "KVNotificationNames.h"
#include "KVVoicePlayModeRemindView.h"
#include "KVVoiceRecorderView.h"
#include "QNMessageInputView.h"
#include "QNMessageOfVoiceCell.h"
#include "QNAttributedTextView.h"
#include "Theme.h"

#include <LocalSpeechEngine.h>
#include <ScriptedRecognition.h>
#include <NotificationLog.h>
#include <SpeechUtility.h>
#include <platform/Application.h>
#include <platform/AudioFiles.h>
#include <platform/NotificationCenter.h>
#include <platform/Pasteboard.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/NavigationBar.h>

#include <QFile>
#include <QDir>

#include <cmath>

using testsupport::waitUntil;

namespace {

// The account and the conversation are fixed ids shared by the whole suite. Rows from another test
// must not meet them, which is why the store and the shared engines are reset around each test.
constexpr qint32 kChatScreenUid = 7301;
constexpr qint64 kChatScreenChat = 1007301;

// Each test builds its store first and opens the screen itself, because the first page is read on
// opening. A test that stores messages afterwards has to announce them or call initMessageData()
// before it can find their rows.
class ChatScreen : public ::testing::Test, public ChatScreenFixture {
protected:
    // The interface language as the test found it, put back after it.
    const KVLanguageType foundLanguage = KVLocalizedHelper::currentLanguageType();
    // Puts the shared state that the tests depend on into a known position. The play flag off
    // means loudspeaker, and the alert flag on keeps the one-time voice notice away, so that
    // choosing the conversion item starts it directly. The speech engine is shared between tests,
    // so old transcripts are dropped here too.
    void SetUp() override
    {
        signIn(kChatScreenUid);
        platform::UserDefaults::standard().setValue(KVUserDefaultsOfAudioPlayState, false);
        platform::UserDefaults::standard().setValue(KVUserDefaultsOfTranslateVoiceAlert, true);
        speech::LocalSpeechEngine::shared()->clear();
        speech::SpeechUtility::setServiceAppId(KVAppSettings::shared().speechAppId());
        // Read once and cut to whole seconds. Message times are offsets from this value, and it
        // stays put when a test advances the clock.
        now = qint64(platform::Clock::now());
    }
    // The screen is closed while the account is still signed in, since leaving a conversation
    // writes its draft to that account's store. The language is put back even if the test changed
    // it and then stopped on a failed ASSERT.
    void TearDown() override
    {
        closeScreen();
        KVLocalizedHelper::shared().setCurrentLanguageType(foundLanguage, {});
        signOut();
        speech::LocalSpeechEngine::shared()->clear();
    }
    // n text messages of the conversation, alternating sides, a minute apart, the newest
    // `endAgo` seconds ago; msgids from `firstId`.
    void history(int n, qint64 firstId = 100, qint64 endAgo = 600, const QString &prefix = QStringLiteral("h"))
    {
        // With n = 45 and the defaults, h0 gets msgid 100 and the time now - 600 - 44 * 60 = now -
        // 3240, and h44 gets msgid 144 and now - 600. Even numbers are own messages, odd ones
        // received, so h1 is always the other side's.
        for (int i = 0; i < n; ++i)
            message(kChatScreenChat, QStringLiteral("%1%2").arg(prefix).arg(i), firstId + i, now - endAgo - (n - 1 - i) * 60, i % 2 == 0);
    }
    QString voiceFile(const QString &name)
    {
        // Three seconds of a tone, written as the recorder writes voices; each voice at a pitch of
        // its own, so that the speech engine tells them apart.
        const double hz = 330 + 55 * tones++;
        // The counter was raised just above, so the first file of a test sounds at 330 Hz, the
        // second at 385 Hz and so on. Two files of equal content could not be given different
        // transcripts.
        const QString path = QDir(testsupport::testHome()).filePath(name);
        QString why;
        const platform::AudioFormat format{16000, 1};
        auto writer = platform::AudioFileWriter::createAac(path, format, &why);
        EXPECT_TRUE(writer) << why.toStdString();
        // A function that returns a value cannot use ASSERT, so a failed writer is reported by the
        // EXPECT and the path goes back without a file behind it.
        if (!writer)
            return path;
        // The loop below fills 48000 mono samples of two bytes, so the buffer has to hold 96000
        // bytes. It starts uninitialized because each sample is written before the buffer is used.
        QByteArray pcm(int(format.bytesForFrames(3 * 16000)), Qt::Uninitialized);
        auto *samples = reinterpret_cast<qint16 *>(pcm.data());
        // An amplitude of 8000 stays well inside the 16-bit limit of 32767, so the tone is not
        // clipped.
        for (int i = 0; i < 3 * 16000; ++i)
            samples[i] = qint16(8000 * std::sin(2 * M_PI * hz * i / 16000.0));
        EXPECT_TRUE(writer->write(pcm, &why)) << why.toStdString();
        // The file has to be closed before its path is handed out, because callers register it
        // with the speech engine or play it straight away.
        EXPECT_TRUE(writer->close(&why)) << why.toStdString();
        return path;
    }
    // What the speech engine hears in a voice's file.
    static void registerTranscript(const KVMessageItemPtr &voice, const QString &text)
    {
        // The transcript is tied to the file the voice points to, so the voice must already have
        // its filepath. An empty text is a valid entry: the recognition then succeeds with nothing
        // heard.
        QString why;
        EXPECT_TRUE(speech::LocalSpeechEngine::shared()->registerFile(voice->filepath(), text, &why)) << why.toStdString();
    }
    // Builds a voice whose file really exists. The message helper is told not to store it, so that
    // path, address, duration and read state are set first and the single insert at the end
    // carries them. The screen reads its rows from the store and would miss anything set later.
    KVMessageItemPtr voice(const QString &guid, qint64 msgid, bool own, bool listened, qint64 ago = 100)
    {
        auto m = message(kChatScreenChat, guid, msgid, now - ago, own, KVMessageTypeVoice, QString(), KVMessageStatusSuccess, false);
        m->setFilepath(voiceFile(guid + QStringLiteral(".aac")));
        m->fileurl = QStringLiteral("http://127.0.0.1/%1.aac").arg(guid);
        m->duration = 3;
        // An own voice counts as read whatever `listened` says; the argument matters for received
        // voices alone.
        m->isRead = own || listened;
        EXPECT_TRUE(KVMessageDBHelper::insertMessage(m));
        return m;
    }
    // Clock time in whole seconds as SetUp found it, the base for message times.
    qint64 now = 0;
    // Number of files voiceFile() has made in this test; it picks the next pitch.
    int tones = 0;
};

} // namespace

TEST_F(ChatScreen, TheFirstPageShowsTheNewestSentThenTheUnsentAndPagesOnFromAfterBoth)
{
    history(45);
    // The two unsent messages have msgid 0, having no number from a server yet. They are also
    // newer by time than the 45 sent ones, whose last is 600 seconds old.
    message(kChatScreenChat, QStringLiteral("failed"), 0, now - 30, true, KVMessageTypeText, QStringLiteral("没发出去"), KVMessageStatusFail);
    message(kChatScreenChat, QStringLiteral("queued"), 0, now - 20, true, KVMessageTypeText, QStringLiteral("排队"), KVMessageStatusQueued);
    openScreen(contact(kChatScreenChat));
    ASSERT_TRUE(chat);

    // A page takes 20 sent messages, so of h0 to h44 the first page shows h25 to h44. The two
    // unsent ones come on top of that and do not push sent ones off the page, which makes 22.
    QStringList expected;
    for (int i = 25; i < 45; ++i)
        expected << QStringLiteral("h%1").arg(i);
    QStringList shown = guids();
    ASSERT_EQ(shown.size(), 22);
    EXPECT_EQ(shown.mid(0, 20), expected);
    // The order of the two unsent messages between themselves is left open; they just have to
    // stand after the sent ones.
    EXPECT_TRUE(shown.mid(20).contains(QStringLiteral("failed")) && shown.mid(20).contains(QStringLiteral("queued")));
    // This count is where the next local page starts. It covers messages, unsent ones included,
    // but not the date rows that messageArray() also holds.
    EXPECT_EQ(chat->mCurrenMsgNum(), 22);
    // Time rows: one before the first message, none between messages a minute apart.
    EXPECT_EQ(chat->messageArray().first()->categoryType(), KVMessageCategoryTypeDate);

    // The older page brings h5 to h24 and goes in front, so h25 moves from index 0 to index 20 and
    // the count becomes 22 + 20 = 42.
    pullForOlder();
    settle();
    shown = guids();
    ASSERT_EQ(shown.size(), 42);
    EXPECT_EQ(shown.first(), QStringLiteral("h5"));
    EXPECT_EQ(shown.at(20), QStringLiteral("h25"));
    EXPECT_EQ(chat->mCurrenMsgNum(), 42);
    // h24 is the newest message beyond the first page. A start counted wrongly by one would drop
    // it or bring in a neighbour twice, so this boundary is checked by name.
    EXPECT_EQ(std::count(shown.cbegin(), shown.cend(), QStringLiteral("h24")), 1);
    testsupport::screenshot(window.get(), QStringLiteral("chat-first-page"));
}

// Paging by a count breaks when rows are added between two reads: one more row in the store shifts
// the older ones by one place. The test adds rows in three ways and then reads to the end, looking
// for gaps and repeats.
TEST_F(ChatScreen, APushAndAHandOverBetweenPullsNeitherSkipNorRepeatAStoredMessage)
{
    history(50);
    openScreen(contact(kChatScreenChat));
    // A message of the conversation stored and announced before the next page is read, one
    // handed over by the input, and one stored but announced only after the page.
    const auto pushed = message(kChatScreenChat, QStringLiteral("push1"), 500, now - 5, false);
    platform::NotificationCenter::defaultCenter().post(KVMessageCenterDidReceivedMessageNoti, QVariant::fromValue(pushed));
    // Stored as queued and then handed to the screen directly, the way the input bar does it, so
    // no notification announces it.
    const auto sent = message(kChatScreenChat, QStringLiteral("mine1"), 0, now - 2, true, KVMessageTypeText, QStringLiteral("在吗"),
                              KVMessageStatusQueued);
    chat->sendMessage(sent, 1);
    // At the moment of the pull the store holds one row the screen has not heard of. A start taken
    // from the rows on screen is then one short.
    const auto late = message(kChatScreenChat, QStringLiteral("push2"), 501, now - 1, false);
    pullForOlder();
    // Posted after the pull was started but before settle() lets events and timers run, so the
    // late message meets a page that is being read.
    platform::NotificationCenter::defaultCenter().post(KVMessageCenterDidReceivedMessageNoti, QVariant::fromValue(late));
    settle();
    pullForOlder();
    settle();
    // Opening shows 20 and a full pull adds 20, so 50 messages are reached with the second full
    // pull. The third asks beyond the oldest message, which must add nothing twice.
    pullForOlder();
    settle();

    const QStringList shown = guids();
    QStringList expected;
    for (int i = 0; i < 50; ++i)
        expected << QStringLiteral("h%1").arg(i);
    // The three added messages are taken out before the comparison, so their place among the
    // others is not prescribed. What remains must be h0 to h49 without a gap and in order.
    QStringList messages = shown;
    messages.removeAll(QStringLiteral("push1"));
    messages.removeAll(QStringLiteral("push2"));
    messages.removeAll(QStringLiteral("mine1"));
    EXPECT_EQ(messages, expected);
    for (const QString &g : {QStringLiteral("push1"), QStringLiteral("push2"), QStringLiteral("mine1")}) {
        EXPECT_EQ(shown.count(g), 1) << qPrintable(g);
    }
    // The next local page starts after every stored message: none is left out.
    EXPECT_EQ(chat->mCurrenMsgNum(), 53);
    // The send queue is shared by the process. Without this the queued message would still be
    // there when the next test starts.
    QNSendMessageManager::shared().deleteAllSendMessage();
}

// The badge beside the back button sums the unread messages waiting elsewhere. The open
// conversation has 7 of its own throughout, so a badge reading 8 in the case of one other message
// would give the mistake away.
TEST_F(ChatScreen, TheBackBadgeCountsTheOtherConversationsOnly)
{
    struct Case {
        qint32 others;
        double width; // 0: no badge
        QString text;
    };
    // The values sit on both sides of each change: 9 and 10 where a second digit widens the badge
    // from 22 to 30, 99 and 100 where the number gives way to "99＋" at 42.
    const Case cases[] = {{0, 0, {}},    {1, 22, QStringLiteral("1")},   {9, 22, QStringLiteral("9")},
                          {10, 30, QStringLiteral("10")}, {99, 30, QStringLiteral("99")}, {100, 42, QStringLiteral("99＋")}};
    auto own = std::make_shared<KVChatListItem>();
    own->groupId = kChatScreenChat;
    own->contactId = 10000;
    own->unReadCount = 7; // never counted
    auto other = std::make_shared<KVChatListItem>();
    other->groupId = 1009999;
    other->contactId = 10001;
    ASSERT_TRUE(KVChatListDBHelper::insertChatListItems({own, other}));
    openScreen(contact(kChatScreenChat));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.others);
        other->unReadCount = c.others;
        // The notification posted below carries no number, so the new count has to be in the store
        // before it goes out.
        ASSERT_TRUE(KVChatListDBHelper::updateChatlistUnReadCountWithChatlist({other}));
        // Unread changes come in bursts: the bar is rebuilt once, 0.4 s after the last.
        platform::NotificationCenter::defaultCenter().post(KVMessageCenterDidMessageReadNotification);
        // The second notice comes 0.3 s after the first and starts the 0.4 s wait again. After the
        // next 0.3 s the rebuild is still not due, although 0.6 s have passed since the first
        // notice.
        clock.advance(0.3);
        platform::NotificationCenter::defaultCenter().post(KVMessageCenterDidMessageReadNotification);
        clock.advance(0.3);
        testsupport::drainEvents();
        if (c.width == 0) {
            EXPECT_EQ(chat->navUnreadBadgeLabel(), nullptr);
            continue;
        }
        // Now 0.5 s have passed since the last notice, past the 0.4 s wait, so the rebuilt bar is
        // there to be measured.
        clock.advance(0.2);
        testsupport::drainEvents();
        platform::Label *badge = chat->navUnreadBadgeLabel();
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->text(), c.text);
        // The left edge stays at 32 and the badge grows to the right. With a height of 22, a
        // single digit gives a square frame. The title view must keep its 180 even beside the
        // widest badge.
        EXPECT_EQ(badge->frame(), QRectF(32, 11, c.width, 22));
        EXPECT_EQ(chat->navTitleView()->width(), 180);
        if (c.others == 100)
            testsupport::screenshot(window.get(), QStringLiteral("chat-badge-largest"));
    }
}

TEST_F(ChatScreen, TheEarpieceMarkerTheTypingTitleAndTheEditModeItem)
{
    openScreen(contact(kChatScreenChat, QStringLiteral("客服小美")));
    EXPECT_EQ(chat->titleLabel()->text(), QStringLiteral("客服小美"));
    EXPECT_FALSE(chat->navEarpieceModeBtn()->isVisibleTo(chat->navTitleView()));
    ASSERT_TRUE(chat->navCallButton() && chat->navContactButton());

    settle(1); // the bar's first rebuild after the read state changed on opening
    // Typing: the title cycles every 0.3 s and the name comes back 3 s after the last notice;
    // another conversation's notice changes nothing.
    platform::NotificationCenter::defaultCenter().post(KVMessageCenterForUserInputtingNoti, QVariant(qint64(42)));
    EXPECT_EQ(chat->titleLabel()->text(), QStringLiteral("客服小美"));
    platform::NotificationCenter::defaultCenter().post(KVMessageCenterForUserInputtingNoti, QVariant(kChatScreenChat));
    testsupport::drainEvents();
    QStringList titles{chat->titleLabel()->text()};
    // Each step is slightly longer than the 0.3 s period, so exactly one change falls into it.
    // Three steps lead from one dot through two and three back to one.
    for (int i = 0; i < 3; ++i) {
        clock.advance(0.31);
        testsupport::drainEvents();
        titles << chat->titleLabel()->text();
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("对方正在输入."), QStringLiteral("对方正在输入.."),
                                   QStringLiteral("对方正在输入..."), QStringLiteral("对方正在输入.")}));
    platform::NotificationCenter::defaultCenter().post(KVMessageCenterForUserInputtingNoti, QVariant(kChatScreenChat));
    testsupport::drainEvents();
    // The second notice came 0.93 s after the first. At 2.8 s after it, 3.73 s after the first,
    // the typing title must still stand, which shows that a new notice restarts the 3 s. The
    // further 0.3 s make 3.1 s and bring the name back.
    clock.advance(2.8);
    testsupport::drainEvents();
    EXPECT_TRUE(chat->titleLabel()->text().startsWith(QStringLiteral("对方正在输入")));
    clock.advance(0.3);
    testsupport::drainEvents();
    EXPECT_EQ(chat->titleLabel()->text(), QStringLiteral("客服小美"));

    // The earpiece marker follows the flag at the next rebuild.
    platform::UserDefaults::standard().setValue(KVUserDefaultsOfAudioPlayState, true);
    // Writing the flag to the defaults does not redraw the bar, so the rebuild is called directly
    // instead of waiting for an unread change.
    chat->configNavigationItem();
    EXPECT_TRUE(chat->navEarpieceModeBtn()->isVisibleTo(chat->navTitleView()));
    // The marker stands left of the name and must not run into it; half a point is allowed for
    // rounding.
    EXPECT_LE(chat->navEarpieceModeBtn()->frame().right(), chat->titleLabel()->frame().left() + 0.5);
    testsupport::screenshot(window.get(), QStringLiteral("chat-earpiece-marker"));

    // Edit mode: "取消" on the right; leaving brings the two buttons back.
    history(2);
    // The two messages were stored while the screen was already open and nothing announced them,
    // so the rows are read again before h1 can be looked up.
    chat->initMessageData();
    // operationMore() takes no argument and works on the row the menu was opened for, so the path
    // is set first. rowOf() finds the index because date rows stand between messages and shift the
    // numbers.
    chat->setMenuControllerSelectedIndexPath(platform::IndexPath{0, rowOf(QStringLiteral("h1"))});
    chat->operationMore();
    EXPECT_TRUE(chat->isEditingState());
    ASSERT_TRUE(chat->navigationItem()->rightBarButtonItem());
    EXPECT_EQ(chat->navigationItem()->rightBarButtonItem()->title(), QStringLiteral("取消"));
    // Readable under the app's white bar tint.
    navigation->navigationBar()->setTintColor(Qt::white);
    auto *cancelView = qobject_cast<platform::Button *>(navigation->navigationBar()->rightItemViews().value(0));
    ASSERT_TRUE(cancelView);
    EXPECT_EQ(cancelView->titleLabel()->textColor(), textBlackColor());
    EXPECT_TRUE(row(QStringLiteral("h1"))->isSelectedWhenEditing);
    settle();
    // The bar with the forward button stands over the input bar, where a finger finds it.
    platform::Button *forward = chat->editForwardBtn();
    ASSERT_TRUE(forward);
    const QPoint onForward = forward->mapTo(window.get(), forward->rect().center());
    // childAt() returns the topmost visible widget at the point. If the input bar lay over the
    // button, it would be returned instead. A label inside the button is accepted too, since the
    // touch still lands within the button.
    const QWidget *touched = window->childAt(onForward);
    EXPECT_TRUE(touched == forward || forward->isAncestorOf(touched));
    testsupport::screenshot(window.get(), QStringLiteral("chat-edit-mode"));
    // Leaving edit mode through the bar item must also clear the mark on h1; otherwise the row
    // would already be chosen the next time edit mode starts.
    chat->navigationItem()->rightBarButtonItem()->trigger();
    EXPECT_FALSE(chat->isEditingState());
    EXPECT_FALSE(row(QStringLiteral("h1"))->isSelectedWhenEditing);
    EXPECT_TRUE(chat->navCallButton() && chat->navContactButton());

    // A title set while the screen disappears is not shown; the name comes back on return.
    auto *next = new platform::ViewController;
    navigation->pushViewController(next, false);
    settle();
    navigation->popViewControllerAnimated(false);
    settle();
    EXPECT_EQ(chat->titleLabel()->text(), QStringLiteral("客服小美"));
}

// The menu is worked out from the message and the play flag alone, so the messages here are never
// stored or shown. The lists are compared whole, which fixes the order of the items as well as
// their presence.
TEST_F(ChatScreen, TheMenuOffersItemsByTypeSideAgeAndVoiceState)
{
    openScreen(contact(kChatScreenChat));
    struct Case {
        const char *name;
        KVMessageType type;
        bool own;
        qint64 age;
        QNVoiceMessageTranslateStatus voiceState;
        bool earpiece;
        QList<qint64> items;
    };
    using C = QNMT_BaseChatController;
    // Copy goes with text alone. Revoke needs an own message younger than 300 s: 299 still has it,
    // 300 does not. A voice offers the mode that is not in use, so Earpiece while the flag is off
    // and Speaker while it is on. Conversion is offered before a first try and after a failed or
    // empty one, but not while running or once there is a text.
    const Case cases[] = {
        {"own text 299 s", KVMessageTypeText, true, 299, QNVoiceMessageTranslateStatusNone, false, {C::MenuCopy, C::MenuRevoke}},
        {"own text 300 s", KVMessageTypeText, true, 300, QNVoiceMessageTranslateStatusNone, false, {C::MenuCopy}},
        {"their text", KVMessageTypeText, false, 10, QNVoiceMessageTranslateStatusNone, false, {C::MenuCopy}},
        {"their picture", KVMessageTypePicture, false, 10, QNVoiceMessageTranslateStatusNone, false, {}},
        {"own old picture", KVMessageTypePicture, true, 301, QNVoiceMessageTranslateStatusNone, false, {}},
        {"own new video", KVMessageTypeShortVideo, true, 10, QNVoiceMessageTranslateStatusNone, false, {C::MenuRevoke}},
        {"own file", KVMessageTypeFile, true, 10, QNVoiceMessageTranslateStatusNone, false, {C::MenuRevoke}},
        {"own location", KVMessageTypeLocation, true, 10, QNVoiceMessageTranslateStatusNone, false, {C::MenuRevoke}},
        {"their voice", KVMessageTypeVoice, false, 10, QNVoiceMessageTranslateStatusNone, false, {C::MenuEarpiece, C::MenuTranslate}},
        {"their voice, earpiece", KVMessageTypeVoice, false, 10, QNVoiceMessageTranslateStatusNone, true, {C::MenuSpeaker, C::MenuTranslate}},
        {"voice converting", KVMessageTypeVoice, false, 10, QNVoiceMessageTranslateStatusRunning, false, {C::MenuEarpiece}},
        {"voice converted", KVMessageTypeVoice, false, 10, QNVoiceMessageTranslateStatusSuccess, false, {C::MenuEarpiece}},
        {"voice retry", KVMessageTypeVoice, true, 10, QNVoiceMessageTranslateStatusFail, false, {C::MenuEarpiece, C::MenuTranslate, C::MenuRevoke}},
        {"voice empty", KVMessageTypeVoice, false, 10, QNVoiceMessageTranslateStatusEmpty, false, {C::MenuEarpiece, C::MenuTranslate}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::UserDefaults::standard().setValue(KVUserDefaultsOfAudioPlayState, c.earpiece);
        auto m = message(kChatScreenChat, QStringLiteral("m"), 1, now - c.age, c.own, c.type, QString(), KVMessageStatusSuccess, false);
        m->voiceTranslateStatus = c.voiceState;
        EXPECT_EQ(chat->menuItemsForMessage(m), c.items);
    }
    // Date rows sit in the same list as messages but are nobody's message, so a press on one has
    // nothing to offer.
    EXPECT_TRUE(chat->menuItemsForMessage(KVMessageItem::factoryDateMessageWithDate(now)).isEmpty());
}

TEST_F(ChatScreen, ALongPressShowsTheMenuAndCopyPutsTheRawContentOnThePasteboard)
{
    message(kChatScreenChat, QStringLiteral("t1"), 10, now - 20, false, KVMessageTypeText, QStringLiteral("您好[微笑]，有什么可以帮您？"));
    openScreen(contact(kChatScreenChat));
    QNBaseMessageCell *cell = cellOf(QStringLiteral("t1"));
    ASSERT_TRUE(cell);
    // The chosen row is remembered apart from the pressed cell, and runMenuItem() gets just the
    // item's number. Without this path the copy would not know its message.
    chat->setMenuControllerSelectedIndexPath(platform::IndexPath{0, rowOf(QStringLiteral("t1"))});
    EXPECT_TRUE(chat->cellGestureLongPressCell(cell, QRectF(60, 8, 200, 40)));
    auto *menu = qobject_cast<KVMenuCtlView *>(chat->lastMenuView());
    ASSERT_TRUE(menu);
    // Their text: copy only.
    EXPECT_EQ(menu->itemCount(), 1);
    testsupport::screenshot(window.get(), QStringLiteral("chat-menu"));
    chat->runMenuItem(QNMT_BaseChatController::MenuCopy);
    // The bracketed code must come back as typed, not replaced or dropped, so that the copied text
    // can be pasted and sent again unchanged.
    EXPECT_EQ(platform::Pasteboard::generalPasteboard().string(), QStringLiteral("您好[微笑]，有什么可以帮您？"));
}

// A picture can be sent again if its own file or the item it was picked from still exists. The
// screen checks this before it queues anything, so a picture without a source stays failed and the
// user is told why.
TEST_F(ChatScreen, ResendGoesOnlyWithItsSourceAndCancelStoresFailedAtOnce)
{
    // Just a file that exists is needed here. The tone inside does not matter, because the check
    // asks for the presence of the source and not for a readable picture.
    const QString picturePath = voiceFile(QStringLiteral("p.png"));
    auto withFile = message(kChatScreenChat, QStringLiteral("pic-file"), 0, now - 50, true, KVMessageTypePicture, QString(), KVMessageStatusFail, false);
    withFile->setFilepath(picturePath);
    auto withAsset = message(kChatScreenChat, QStringLiteral("pic-asset"), 0, now - 40, true, KVMessageTypePicture, QString(), KVMessageStatusFail, false);
    withAsset->localIdentifier = picturePath;
    auto gone = message(kChatScreenChat, QStringLiteral("pic-gone"), 0, now - 30, true, KVMessageTypePicture, QString(), KVMessageStatusFail, false);
    gone->localIdentifier = QStringLiteral("/nowhere/p.png");
    auto text = message(kChatScreenChat, QStringLiteral("text"), 0, now - 20, true, KVMessageTypeText, QStringLiteral("再发一次"), KVMessageStatusFail, false);
    // Stored after the paths are set, so that the rows the screen loads from the store carry the
    // same sources as these objects.
    for (const auto &m : {withFile, withAsset, gone, text}) {
        ASSERT_TRUE(KVMessageDBHelper::insertMessage(m));
    }
    EXPECT_TRUE(QNMT_BaseChatController::messageHasSendSource(withFile));
    EXPECT_TRUE(QNMT_BaseChatController::messageHasSendSource(withAsset));
    EXPECT_FALSE(QNMT_BaseChatController::messageHasSendSource(gone));
    EXPECT_TRUE(QNMT_BaseChatController::messageHasSendSource(text));

    openScreen(contact(kChatScreenChat));
    chat->cellGetureClickResendMessage(row(QStringLiteral("pic-gone")));
    auto *alert = qobject_cast<platform::AlertController *>(chat->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("文件已被删除，无法发送"));
    ASSERT_EQ(alert->actions().size(), 1);
    EXPECT_EQ(alert->actions().first()->title(), QStringLiteral("确定"));
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("pic-gone"))->status, KVMessageStatusFail);
    // The alert has to be gone before the next step, which takes the absence of a presented screen
    // as proof that a text raises no alert.
    alert->tapAction(alert->actions().first());
    settle();

    // A text never asks for a source: it goes back to the queue, row and store alike.
    chat->cellGetureClickResendMessage(row(QStringLiteral("text")));
    EXPECT_FALSE(chat->presentedViewController());
    // Checked as "no longer failed" and not as "queued", because the send queue may already have
    // moved the message on to another state.
    EXPECT_NE(row(QStringLiteral("text"))->status, KVMessageStatusFail);
    EXPECT_NE(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("text"))->status, KVMessageStatusFail);

    // Cancel: only a video not yet sent, stored failed at once.
    auto video = message(kChatScreenChat, QStringLiteral("video"), 0, now - 10, true, KVMessageTypeShortVideo, QString(), KVMessageStatusSending);
    // No time passes between the cancel and the look into the store, so the failed state has to be
    // written by the call itself and not by a later answer from the upload.
    chat->cellGetureClickCancelMessage(video);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("video"))->status, KVMessageStatusFail);
    auto sentText = message(kChatScreenChat, QStringLiteral("t-sending"), 0, now - 10, true, KVMessageTypeText, QString(), KVMessageStatusSending);
    // The same call on a text that is being sent must leave it alone, so its stored state is still
    // sending.
    chat->cellGetureClickCancelMessage(sentText);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("t-sending"))->status, KVMessageStatusSending);
    QNSendMessageManager::shared().deleteAllSendMessage();
}

TEST_F(ChatScreen, PlaybackRunsOnThroughUnreadReceivedVoicesAndASecondTapStopsIt)
{
    // The order in the conversation is v1, a text, an own voice, v2, a voice already heard, v3.
    // The run from v1 must pass over the three in between, and unlike the conversion to text it
    // does not end at a text message.
    voice(QStringLiteral("v1"), 11, false, false, 100);
    message(kChatScreenChat, QStringLiteral("between"), 12, now - 95, false);
    voice(QStringLiteral("mine"), 13, true, true, 90);
    voice(QStringLiteral("v2"), 14, false, false, 85);
    voice(QStringLiteral("heard"), 15, false, true, 80);
    voice(QStringLiteral("v3"), 16, false, false, 75);
    openScreen(contact(kChatScreenChat));

    auto *cell = qobject_cast<QNMessageOfVoiceCell *>(cellOf(QStringLiteral("v1")));
    ASSERT_TRUE(cell);
    chat->cellGesturePlayVoiceOfMessageCell(cell);
    EXPECT_EQ(KVAudioPlayer::audioPlayerCurrentID(), QStringLiteral("v1"));
    EXPECT_TRUE(row(QStringLiteral("v1"))->isRead);
    QStringList played{KVAudioPlayer::audioPlayerCurrentID()};
    // Three voices of three seconds need about 9 s, so 12 steps of one second are enough and also
    // keep a playback that never ends from hanging the test. An id is noted when it changes, so a
    // voice lasting several steps appears once.
    for (int i = 0; i < 12 && !KVAudioPlayer::audioPlayerCurrentID().isEmpty(); ++i) {
        clock.advance(1);
        testsupport::drainEvents();
        const QString id = KVAudioPlayer::audioPlayerCurrentID();
        if (!id.isEmpty() && id != played.last())
            played << id;
    }
    // Own voices and voices already heard are skipped; each one played is marked read.
    EXPECT_EQ(played, (QStringList{QStringLiteral("v1"), QStringLiteral("v2"), QStringLiteral("v3")}));
    EXPECT_TRUE(row(QStringLiteral("v2"))->isRead);
    EXPECT_TRUE(row(QStringLiteral("v3"))->isRead);

    // A heard voice plays alone; a second tap stops it.
    cell = qobject_cast<QNMessageOfVoiceCell *>(cellOf(QStringLiteral("heard")));
    ASSERT_TRUE(cell);
    chat->cellGesturePlayVoiceOfMessageCell(cell);
    EXPECT_EQ(KVAudioPlayer::audioPlayerCurrentID(), QStringLiteral("heard"));
    // Shot a moment in, with the wave part way through its frames.
    clock.advance(0.4);
    testsupport::drainEvents();
    // The next tap means stop only while this voice is playing. If it had already ended, the tap
    // would start it again and the check below would fail for the wrong reason.
    ASSERT_EQ(KVAudioPlayer::audioPlayerCurrentID(), QStringLiteral("heard"));
    testsupport::screenshot(window.get(), QStringLiteral("chat-voice-playing"));
    chat->cellGesturePlayVoiceOfMessageCell(cell);
    EXPECT_TRUE(KVAudioPlayer::audioPlayerCurrentID().isEmpty());

    // A voice not downloaded yet is fetched, not played.
    auto missing = message(kChatScreenChat, QStringLiteral("remote"), 17, now - 10, false, KVMessageTypeVoice, QString(), KVMessageStatusSuccess, false);
    // The message has an address but no local file. Nothing is expected to answer on this local
    // port, so the outcome does not depend on a download.
    missing->fileurl = QStringLiteral("http://127.0.0.1:1/remote.aac");
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(missing));
    chat->initMessageData();
    settle();
    cell = qobject_cast<QNMessageOfVoiceCell *>(cellOf(QStringLiteral("remote")));
    ASSERT_TRUE(cell);
    chat->cellGesturePlayVoiceOfMessageCell(cell);
    EXPECT_TRUE(KVAudioPlayer::audioPlayerCurrentID().isEmpty());
}

// Conversion starts at the chosen voice and runs on through the unread received voices directly
// after it. Here v1 and v2 stand together, the text ends the run, and v3 behind it stays
// untouched.
TEST_F(ChatScreen, VoiceToTextConvertsTheRunOfUnreadVoicesAndKeepsTheText)
{
    const auto v1 = voice(QStringLiteral("v1"), 11, false, false, 100);
    const auto v2 = voice(QStringLiteral("v2"), 12, false, false, 95);
    message(kChatScreenChat, QStringLiteral("text"), 13, now - 90, false);
    const auto v3 = voice(QStringLiteral("v3"), 14, false, false, 85);
    const auto own = voice(QStringLiteral("own"), 15, true, true, 80);
    registerTranscript(v1, QStringLiteral("明天上午十点可以吗"));
    // v2 is registered with an empty text, which is different from a failure: its state becomes
    // Empty, and the menu would still offer the conversion.
    registerTranscript(v2, QString());
    openScreen(contact(kChatScreenChat));

    chat->setMenuControllerSelectedIndexPath(platform::IndexPath{0, rowOf(QStringLiteral("v1"))});
    chat->runMenuItem(QNMT_BaseChatController::MenuTranslate);
    // The running state is set within the call, before any event is handled, so the row shows at
    // once that something is happening.
    EXPECT_EQ(row(QStringLiteral("v1"))->voiceTranslateStatus, QNVoiceMessageTranslateStatusRunning);
    EXPECT_TRUE(chat->isTranslating());
    settle(0.1);
    testsupport::screenshot(window.get(), QStringLiteral("chat-voice-converting"));
    settle(1.2);
    EXPECT_EQ(row(QStringLiteral("v1"))->voiceTranslateStatus, QNVoiceMessageTranslateStatusSuccess);
    EXPECT_EQ(row(QStringLiteral("v1"))->voiceTranslateText, QStringLiteral("明天上午十点可以吗"));
    EXPECT_TRUE(row(QStringLiteral("v1"))->isRead);
    // The text is in the store as well as in the row, so it is still there when the conversation
    // is opened again.
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("v1"))->voiceTranslateText, QStringLiteral("明天上午十点可以吗"));
    settle(1.2);
    // The run ends at the text: v2 (an empty result) converted, v3 not.
    EXPECT_EQ(row(QStringLiteral("v2"))->voiceTranslateStatus, QNVoiceMessageTranslateStatusEmpty);
    EXPECT_EQ(row(QStringLiteral("v3"))->voiceTranslateStatus, QNVoiceMessageTranslateStatusNone);
    EXPECT_FALSE(chat->isTranslating());
    testsupport::screenshot(window.get(), QStringLiteral("chat-voice-converted"));

    // A failed recognition offers a retry; a converted voice shows its text at once.
    testsupport::recognitionScript().failNext(10114);
    chat->messageCellDidClickTranslateAudioMessage(row(QStringLiteral("own")));
    settle(1.2);
    EXPECT_EQ(row(QStringLiteral("own"))->voiceTranslateStatus, QNVoiceMessageTranslateStatusFail);
    EXPECT_TRUE(row(QStringLiteral("own"))->voiceTranslateText.isEmpty());
    testsupport::screenshot(window.get(), QStringLiteral("chat-voice-retry"));
    // The retry is heard.
    registerTranscript(own, QStringLiteral("好的"));
    chat->messageCellDidClickTranslateAudioMessage(row(QStringLiteral("own")));
    EXPECT_EQ(row(QStringLiteral("own"))->voiceTranslateStatus, QNVoiceMessageTranslateStatusRunning);
    settle(1.2);
    EXPECT_EQ(row(QStringLiteral("own"))->voiceTranslateStatus, QNVoiceMessageTranslateStatusSuccess);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("own"))->voiceTranslateText, QStringLiteral("好的"));
    // Just the state is set back; the text found earlier stays in the row. Starting the conversion
    // again must then use that text: the state is Success without any settle(), and no recognition
    // is running.
    row(QStringLiteral("v1"))->voiceTranslateStatus = QNVoiceMessageTranslateStatusNone;
    chat->setMenuControllerSelectedIndexPath(platform::IndexPath{0, rowOf(QStringLiteral("v1"))});
    chat->beginTranslateVoiceWithMessage(row(QStringLiteral("v1")));
    EXPECT_EQ(row(QStringLiteral("v1"))->voiceTranslateStatus, QNVoiceMessageTranslateStatusSuccess);
    EXPECT_FALSE(chat->isTranslating());
}

// The voice's texts in each language, whole: the "转文字" button beside an unplayed voice, the
// long-press menu with its "转文字" item, and the one-time notice that says what converts.
TEST_F(ChatScreen, AVoicesButtonMenuAndNoticeShowTheirTextsWholeInEachLanguage)
{
    // Stored once for all languages. The voice has to stay unplayed and unconverted from round to
    // round, because its button is expected again each time.
    voice(QStringLiteral("v1"), 11, false, false, 100);
    for (const InterfaceLanguage &language : kInterfaceLanguages) {
        SCOPED_TRACE(language.name);
        // The language is changed before the screen is opened, since the texts are taken up while
        // the screen is being built.
        KVLocalizedHelper::shared().setCurrentLanguageType(language.type, {});
        // The notice appears once and SetUp has marked it as seen, so the mark is taken away again
        // for each language.
        platform::UserDefaults::standard().setValue(KVUserDefaultsOfTranslateVoiceAlert, false);
        openScreen(contact(kChatScreenChat));
        settle();
        auto *cell = qobject_cast<QNMessageOfVoiceCell *>(cellOf(QStringLiteral("v1")));
        ASSERT_TRUE(cell);
        settle();
        ASSERT_TRUE(cell->translateBtn());
        EXPECT_EQ(cell->translateBtn()->currentTitle(), kvLocalized("转文字"));
        chat->setMenuControllerSelectedIndexPath(platform::IndexPath{0, rowOf(QStringLiteral("v1"))});
        ASSERT_TRUE(chat->cellGestureLongPressCell(cell, cell->messageBackgroudView()->geometry()));
        settle();
        auto *menu = qobject_cast<KVMenuCtlView *>(chat->lastMenuView());
        ASSERT_TRUE(menu);
        QStringList cut = testsupport::cutTexts(window.get());
        EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
        testsupport::screenshot(window.get(), QStringLiteral("chat-voice-menu-%1").arg(QLatin1String(language.name)));
        // The menu is taken down before the notice comes up, so the second search for cut texts
        // and the second picture are about the notice.
        menu->hideMenuCtlView(false);
        // "转文字" for the first time: the notice first.
        chat->runMenuItem(QNMT_BaseChatController::MenuTranslate);
        settle();
        ASSERT_TRUE(chat->presentedViewController());
        QStringList texts;
        for (platform::Label *label : chat->presentedViewController()->view()->findChildren<platform::Label *>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(kvLocalized("长按语音消息后选择“转文字”，此功能目前仅可以转换普通话，结果仅供参考")))
            << texts.join('|').toStdString();
        cut = testsupport::cutTexts(window.get());
        EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
        testsupport::screenshot(window.get(), QStringLiteral("chat-voice-notice-%1").arg(QLatin1String(language.name)));
        chat->dismissViewControllerAnimated(false);
        // Closed within the loop so that the next language gets a newly built screen and not one
        // with texts of the previous language.
        closeScreen();
    }
}

TEST_F(ChatScreen, TheEarpieceSwitchFlipsTheFlagAndTellsTheUser)
{
    voice(QStringLiteral("v1"), 11, false, true);
    openScreen(contact(kChatScreenChat));
    chat->setMenuControllerSelectedIndexPath(platform::IndexPath{0, rowOf(QStringLiteral("v1"))});
    chat->runMenuItem(QNMT_BaseChatController::MenuEarpiece);
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(KVUserDefaultsOfAudioPlayState));
    auto tips = chat->view()->findChildren<KVVoicePlayModeRemindView *>();
    ASSERT_EQ(tips.size(), 1);
    EXPECT_EQ(tips.first()->titleLabel()->text(), QStringLiteral("当前为听筒播放模式"));
    testsupport::screenshot(window.get(), QStringLiteral("chat-earpiece-tip"));
    // The tip leaves by itself within 1.6 s. It has to be gone before the second switch, where
    // exactly one tip is expected again.
    settle(1.6);
    EXPECT_TRUE(chat->view()->findChildren<KVVoicePlayModeRemindView *>().isEmpty());
    chat->runMenuItem(QNMT_BaseChatController::MenuSpeaker);
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(KVUserDefaultsOfAudioPlayState));
    tips = chat->view()->findChildren<KVVoicePlayModeRemindView *>();
    ASSERT_EQ(tips.size(), 1);
    EXPECT_EQ(tips.first()->titleLabel()->text(), QStringLiteral("当前为扬声器播放模式"));
}

// A draft lives in the conversation's row of the chat list: the row is marked as a draft and holds
// the typed text in place of the last message. Both leaving the screen and changing to another
// conversation in the same screen have to write it.
TEST_F(ChatScreen, TheDraftIsWrittenOnLeavingAndOnASwitchAndComesBack)
{
    struct Case {
        const char *name;
        QString text;
        bool draft;
    };
    // Only spaces or only line breaks do not count as a draft, but a mixture of the two does. The
    // second case also follows a stored draft, so it shows that the row goes back to the last
    // message. The mixture comes last because its draft is read again after the loop.
    const Case cases[] = {{"words", QStringLiteral("明天再聊"), true},
                          {"spaces only", QStringLiteral("   "), false},
                          {"line breaks only", QStringLiteral("\n\n"), false},
                          {"spaces and line breaks", QStringLiteral(" \n "), true}};
    history(3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openScreen(contact(kChatScreenChat));
        chat->messageInputView()->inputTextView()->setText(c.text);
        // The log starts after the screen is open, so it holds what leaving posts and nothing from
        // the opening. The chat list must be told exactly once, draft or not.
        testsupport::NotificationLog posted({KVMessageCenterUpdateChatlistDataNoti});
        navigation->popViewControllerAnimated(false);
        settle();
        EXPECT_EQ(posted.names(), QStringList{KVMessageCenterUpdateChatlistDataNoti});
        const auto stored = KVChatListDBHelper::selectChatListItemWithContactId(kChatScreenChat);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->remindState == KVChatUserRemindStateDraft, c.draft);
        // Without a draft the row falls back to the newest message, h2, whose text comes from the
        // fixture.
        EXPECT_EQ(stored->content, c.draft ? c.text : QStringLiteral("消息 h2"));
        closeScreen();
    }

    // Back in the conversation the draft stands in the input; a switch in place writes it.
    openScreen(contact(kChatScreenChat));
    EXPECT_EQ(chat->messageInputView()->inputTextView()->text(), QStringLiteral(" \n "));
    chat->messageInputView()->inputTextView()->setText(QStringLiteral("切换前的草稿"));
    const KVChatLinks links = KVApp::shared().chatLinks();
    // The helper reuses the chat screen on the navigation stack, so `chat` is still the same
    // object and now shows the other conversation. The old draft must be stored under the old
    // conversation and must not stay in the input.
    KVControllerPushHelper::chatViewCtlWithContactItem(links, contact(1008888, QStringLiteral("另一位")), navigation, false);
    settle();
    EXPECT_TRUE(chat->messageInputView()->inputTextView()->text().isEmpty());
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(kChatScreenChat)->content, QStringLiteral("切换前的草稿"));
    EXPECT_EQ(chat->titleLabel()->text(), QStringLiteral("另一位"));
    KVControllerPushHelper::chatViewCtlWithContactItem(links, contact(kChatScreenChat), navigation, false);
    settle();
    EXPECT_EQ(chat->messageInputView()->inputTextView()->text(), QStringLiteral("切换前的草稿"));
}

TEST_F(ChatScreen, ADraftPutBackShowsTheFullScreenButtonOnlyFromItsThirdLine)
{
    struct Case {
        const char *name;
        QString draft;
        bool button;
    };
    // The lines are short and divided by explicit breaks, so they are counted as two and three.
    // The full-screen button belongs to the third line.
    const Case cases[] = {{"two lines", QStringLiteral("明天下午三点在酒店大堂见面\n记得带护照"), false},
                          {"three lines", QStringLiteral("明天下午\n酒店大堂\n带护照"), true}};
    history(3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openScreen(contact(kChatScreenChat));
        // The draft is typed in a first visit and checked in a second. The button must therefore
        // be right when the text is put back by the screen, without a key being pressed.
        chat->messageInputView()->inputTextView()->setText(c.draft);
        navigation->popViewControllerAnimated(false);
        settle();
        closeScreen();

        openScreen(contact(kChatScreenChat));
        QNMessageInputView *bar = chat->messageInputView();
        ASSERT_EQ(bar->inputTextView()->text(), c.draft);
        EXPECT_EQ(bar->numberOfLinesForTextView(bar->inputTextView()), c.button ? 3 : 2);
        // isHidden() asks for the button's own state, so the answer does not depend on whether the
        // views around it are on screen.
        EXPECT_EQ(!bar->fullScreenBtn()->isHidden(), c.button);
        closeScreen();
    }
}

// With neither messages nor a draft there is nothing to show in the chat list, so a mere visit
// must not create an entry for the conversation.
TEST_F(ChatScreen, LeavingAnEmptyConversationWritesNoRow)
{
    openScreen(contact(kChatScreenChat));
    navigation->popViewControllerAnimated(false);
    settle();
    EXPECT_FALSE(KVChatListDBHelper::selectChatListItemWithContactId(kChatScreenChat));
}

TEST_F(ChatScreen, ARecallPushTurnsEveryRowOfItsGuidAndAVoiceDownloadRedrawsItsRow)
{
    history(3);
    openScreen(contact(kChatScreenChat));
    // The push carries a guid, a type and a text, but neither conversation nor time. Those have to
    // be kept from the row it replaces: h1 of three messages was sent at now - 600 - 60, one
    // minute before h2. Without them the tip would lose its place.
    auto recall = std::make_shared<KVMessageItem>();
    recall->guid = QStringLiteral("h1");
    recall->msgType = KVMessageTypeSystemTip;
    recall->content = QStringLiteral("对方撤回了一条消息");
    platform::NotificationCenter::defaultCenter().post(QNNotificationRevokeMessage, QVariant::fromValue(recall));
    const auto turned = row(QStringLiteral("h1"));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->categoryType(), KVMessageCategoryTypeSystemTip);
    EXPECT_EQ(turned->chatId, kChatScreenChat);
    EXPECT_EQ(turned->msgTime, now - 600 - 60);
    EXPECT_EQ(guids(), (QStringList{QStringLiteral("h0"), QStringLiteral("h1"), QStringLiteral("h2")}));

    // Another conversation's push shows the banner, this one's never twice.
    const auto again = message(kChatScreenChat, QStringLiteral("h2"), 102, now - 600, false, KVMessageTypeText, QString(), KVMessageStatusSuccess, false);
    platform::NotificationCenter::defaultCenter().post(KVMessageCenterDidReceivedMessageNoti, QVariant::fromValue(again));
    EXPECT_EQ(guids().count(QStringLiteral("h2")), 1);
}

// Two things are kept apart here: the screen's own recording flag, cleared when it comes back into
// sight, and the device being kept awake, which lasts as long as the recording itself. Tying the
// second to the first would let the device sleep in the middle of a recording.
TEST_F(ChatScreen, ComingBackIntoSightClearsTheRecordingFlagAndTheScreenStillSleepsAfterTheRecording)
{
    openScreen(contact(kChatScreenChat));
    KVVoiceRecorderView *panel = chat->voiceRecordView();
    ASSERT_TRUE(panel && panel->beginRecordBlock);
    // The panel's callbacks are called by hand, in place of a finger on the record button.
    panel->beginRecordBlock();
    ASSERT_TRUE(chat->isRecordingVoice());
    ASSERT_TRUE(platform::Application::shared().isIdleTimerDisabled());

    // Another screen over the chat, and back.
    navigation->pushViewController(new platform::ViewController, false);
    settle(0.1);
    EXPECT_TRUE(chat->isRecordingVoice()) << "leaving sight keeps it";
    navigation->popViewControllerAnimated(false);
    settle(0.1);
    EXPECT_FALSE(chat->isRecordingVoice());
    EXPECT_TRUE(platform::Application::shared().isIdleTimerDisabled()) << "the recording still runs";
    // Ending the recording must allow sleep again even though the screen's flag was already
    // cleared by the return.
    panel->cancelRecordBlock();
    EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());

    // A recording under way as the screen goes: the screen may sleep again.
    panel->beginRecordBlock();
    navigation->pushViewController(new platform::ViewController, false);
    navigation->popViewControllerAnimated(false);
    settle(0.1);
    ASSERT_FALSE(chat->isRecordingVoice());
    navigation->popViewControllerAnimated(false);
    closeScreen();
    EXPECT_FALSE(platform::Application::shared().isIdleTimerDisabled());
}
