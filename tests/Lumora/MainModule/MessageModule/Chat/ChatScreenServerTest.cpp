// The chat screen end to end with the in-process server, signed in: opened from the
// conversation list, sending (typed text, a face from the emoji panel, a picture, a voice from
// the hold-to-talk button), the service's answers, read receipts of the rows shown, paging back
// through the store and then the server's history while the service pushes, recalls, the
// banner, the acknowledgement and the draft on leaving; the service's voices turned into text.

#include "KVApp.h"
#include "ServerChatFixture.h"

#include "KVAppComposition.h"
#include "KVAppSettings.h"
#include "KVLocalizedHelper.h"
#include "KVKeyboardManager.h"
#include "KVChatListController.h"
#include "KVLocationSearchController.h"
#include "KVMapNavigateController.h"
#include "KVAudioPlayer.h"
#include "KVAudioPlayController.h"
#include "KVProgressHUD.h"
#include "KVVoiceRecorderView.h"
#include "../Emoji/EmojiPanelTestSupport.h"
#include "KVEmojiDBHelper.h"
#include "QNEmojiMenuView.h"
#include "QNMessageInputView.h"
#include "QNMessageOfVoiceCell.h"
#include "QNMessageOfPictureBaseCell.h"
#include "QNSendMessageManager.h"

#include <DemoSeed.h>
#include <LocationManager.h>
#include <MapPlaceService.h>
#include <LocalSpeechEngine.h>
#include <ScriptedRecognition.h>
#include <LumoraWire.h>
#include <SpeechRecognizer.h>
#include <SpeechUtility.h>
#include <SphinxSpeechEngine.h>
#include <SpokenVoice.h>
#include <platform/Application.h>
#include <platform/AudioPlayer.h>
#include <platform/AudioFiles.h>
#include <platform/Device.h>
#include <platform/MediaAuthorization.h>
#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/MenuController.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/TextView.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QApplication>
#include <QCoreApplication>
#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWindow>
#include <QTest>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cmath>

using testsupport::waitUntil;

namespace {

QJsonObject textContent(const QString &t) { return {{QStringLiteral("type"), QStringLiteral("0")}, {QStringLiteral("content"), t}}; }

// A server message as the app stores it: its content, text on the wire, read as the object it
// holds.
KVMessageItemPtr localCopy(const lumora::MessageService::Message &m)
{
    QJsonObject json = lumora::MessageService::messageJson(m);
    json.insert(QStringLiteral("content"), m.content);
    return KVMessageItem::parserOnlineMessage(json);
}

// The speech engine given the demo voices' list as scripts/run gives it: the list as the
// registrations file with the voices beside it. The count registered.
int registerDemoVoices()
{
    const QDir speechDir(QDir(testsupport::testHome()).filePath(QStringLiteral("speech")));
    EXPECT_TRUE(QDir().mkpath(speechDir.path()));
    for (const QString &name : QDir(QStringLiteral(":/demo-voices")).entryList(QDir::Files)) {
        EXPECT_TRUE(QFile::copy(QStringLiteral(":/demo-voices/") + name, speechDir.filePath(name))) << name.toStdString();
    }
    EXPECT_TRUE(QFile::rename(speechDir.filePath(QStringLiteral("voices.json")), speechDir.filePath(QStringLiteral("registrations.json"))));
    speech::LocalSpeechEngine::shared()->clear();
    speech::SpeechUtility::setServiceAppId(KVAppSettings::shared().speechAppId());
    return speech::LocalSpeechEngine::shared()->loadRegistrations(speechDir.filePath(QStringLiteral("registrations.json")));
}

struct EngineReset {
    ~EngineReset()
    {
        speech::LocalSpeechEngine::shared()->clear();
        speech::SpeechRecognizer::sharedInstance()->setEngine(nullptr);
    }
};

// The return key, which sends what the chat's input holds.
void pressReturn(QWidget *editor)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(editor, &release);
}

class ChatScreenServer : public ServerChatTest {
protected:
    QList<QJsonObject> chatArrivals()
    {
        QList<QJsonObject> out;
        for (const auto &r : requests(lumora::wire::method::kMessageArrive))
            if (r.body.value(QStringLiteral("srcid")).toString() == QString::number(chatId))
                out.append(r.body);
        return out;
    }
    // Pulls for older pages until the history ends (at most `pulls` times); before every
    // `pushEvery`-th pull the service pushes a message, which shows at once. Answers the guids
    // pushed.
    QStringList pageToTheEnd(int pushEvery, int pulls)
    {
        QStringList pushed;
        for (int pull = 0; pull < pulls; ++pull) {
            if (pull % pushEvery == 0) {
                const auto m = service.serviceSend(uid, textContent(QStringLiteral("新消息 %1").arg(pull)));
                pushed << m.guid;
                EXPECT_TRUE(until([&] { return guids().contains(m.guid); }));
            }
            const qsizetype rows = chat->messageArray().size();
            pullForOlder();
            EXPECT_TRUE(until([&] { return chat->messageArray().size() != rows || historyEnded(); })) << "pull " << pull;
            if (historyEnded() || ::testing::Test::HasFailure())
                break;
        }
        return pushed;
    }
    // The end of the history: "没有更多消息了" at the head of the table.
    bool historyEnded() const { return chat->noMessageLabel()->isVisibleTo(chat->view()); }

    // `count` past text messages on the server, 90 s apart from `from`, both sides in turn; the
    // newest `stored` of them also in the store, read.
    QList<lumora::MessageService::Message> storeHistory(int count, int stored, qint64 from)
    {
        QList<lumora::MessageService::Message> past;
        for (int i = 0; i < count; ++i)
            past << service.addHistory(uid, i % 3 == 0, textContent(QStringLiteral("历史消息 %1").arg(i)), from + i * 90, true);
        for (int i = count - stored; i < count; ++i) {
            auto m = localCopy(past.at(i));
            EXPECT_TRUE(m);
            if (!m)
                continue;
            m->viewed = true;
            EXPECT_TRUE(KVMessageDBHelper::insertMessage(m));
        }
        return past;
    }
    // 80 past messages on the server, the newest 20 of them also in the store; the chat opened
    // from the list, then scrolled up by the wheel or the touchpad at a point over the table
    // until the history ends. Every scroll moves the rows under the pointer by what it
    // scrolled; a page that lands moves them by the layer's 36 points, no more.
    void scrollThroughTheHistory(bool touchpad)
    {
        const QList<lumora::MessageService::Message> past = storeHistory(80, 20, now - 86400);
        ASSERT_FALSE(HasFailure());
        openFromList();
        ASSERT_EQ(guids().size(), 20);
        platform::TableView *table = chat->messageTableView();
        const QPointF pointer(table->width() / 2, table->height() / 3);
        // The record of the row under the pointer, and where it shows in the table.
        const auto underPointer = [&]() -> std::pair<const KVMessageItem *, double> {
            const double y = table->contentOffset().y();
            const auto ip = table->indexPathForRowAtPoint(QPointF(pointer.x(), y + pointer.y()));
            if (!ip)
                return {nullptr, 0};
            return {chat->messageArray().at(ip->row).get(), table->rectForRowAtIndexPath(*ip).top() - y};
        };
        const auto shownAt = [&](const KVMessageItem *record) {
            for (qsizetype i = 0; i < chat->messageArray().size(); ++i)
                if (chat->messageArray().at(i).get() == record)
                    return table->rectForRowAtIndexPath({0, i}).top() - table->contentOffset().y();
            return std::nan("");
        };
        const auto send = [&](QPoint pixels, QPoint angle, Qt::ScrollPhase phase) {
            testsupport::wheel(table, pointer, angle, pixels, phase);
        };
        int landed = 0;
        for (int step = 0; step < 3000 && !historyEnded(); ++step) {
            SCOPED_TRACE(step);
            const auto [row, top] = underPointer();
            ASSERT_TRUE(row);
            const double from = table->contentOffset().y();
            const qsizetype rows = chat->messageArray().size();
            if (touchpad) {
                if (step % 6 == 0)
                    send({}, {}, Qt::ScrollBegin);
                send(QPoint(0, 24), QPoint(0, 72), Qt::ScrollUpdate);
                if (step % 6 == 5)
                    send({}, {}, Qt::ScrollEnd);
            } else {
                send({}, QPoint(0, 120), Qt::NoScrollPhase);
            }
            const double scrolled = from - table->contentOffset().y();
            EXPECT_GE(scrolled, 0);
            EXPECT_NEAR(shownAt(row), top + scrolled, 1e-6) << "a scroll";
            if (!chat->isLoading())
                continue;
            // A page was asked for; it lands under a still pointer.
            const auto [waiting, waitingTop] = underPointer();
            ASSERT_TRUE(until([&] { return !chat->isLoading(); }));
            if (chat->messageArray().size() != rows && !historyEnded()) {
                ++landed;
                EXPECT_NEAR(shownAt(waiting), waitingTop + 36, 1e-6) << "a page landing";
            }
        }
        EXPECT_TRUE(historyEnded());
        EXPECT_EQ(landed, 4);
        QStringList expected;
        for (const auto &m : past)
            expected << m.guid;
        EXPECT_TRUE(guids() == expected) << guids().size() << " rows";
        // The server's pages, each asked for once with the oldest message shown as the anchor,
        // until one came back empty.
        const auto pages = requests(lumora::wire::method::kMessageRecord);
        ASSERT_EQ(pages.size(), 5);
        for (int k = 0; k < 5; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(pages.at(k).body.value(QStringLiteral("msgid")).toString(), QString::number(past.at(60 - 15 * k).msgid));
            EXPECT_EQ(pages.at(k).body.value(QStringLiteral("num")).toString(), QStringLiteral("15"));
        }
        settle();
        testsupport::screenshot(window.get(), QString::fromLatin1(touchpad ? "chat-server-touchpad-history-end" : "chat-server-wheel-history-end"));
    }
    // The user's own rows, top first, by guid (the service answers in between).
    QStringList ownGuids() const
    {
        QStringList out;
        for (const KVMessageItemPtr &row : chat->messageArray())
            if (row->categoryType() == KVMessageCategoryTypeMessage && row->isMyMsg)
                out << row->guid;
        return out;
    }
    // The message ids of the read receipts that reached the server, sorted.
    QList<qint64> readOnServer() const
    {
        QList<qint64> ids = testsupport::chatReadMsgids(server->requestLog());
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The received messages on screen that are read by being shown (not voices), sorted.
    QList<qint64> shownReceived() const
    {
        QList<qint64> ids;
        for (const platform::IndexPath &ip : chat->messageTableView()->indexPathsForVisibleRows()) {
            const KVMessageItemPtr m = chat->messageArray().at(ip.row);
            if (m->categoryType() == KVMessageCategoryTypeMessage && !m->isMyMsg && m->msgType != KVMessageTypeVoice)
                ids << m->msgid;
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The service sends a voice as a file on the server; the chat's voice queue fetches it.
    QString sendVoice(const QByteArray &bytes, int seconds)
    {
        const QString name = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()) + QStringLiteral(".aac");
        EXPECT_TRUE(server->addServerFile(name, bytes));
        return service
            .serviceSend(uid, QJsonObject{{QStringLiteral("type"), QStringLiteral("5")},
                                          {QStringLiteral("url"), server->fileUrl(name)},
                                          {QStringLiteral("duration"), QString::number(seconds)}})
            .guid;
    }
    // "转文字" from a voice's menu (its notice seen before).
    void translateFromMenu(const QString &guid)
    {
        platform::UserDefaults::standard().setValue(KVUserDefaultsOfTranslateVoiceAlert, true);
        chat->setMenuControllerSelectedIndexPath(platform::IndexPath{0, rowOf(guid)});
        chat->runMenuItem(QNMT_BaseChatController::MenuTranslate);
    }
    bool voiceFetched(const QString &guid) const { return row(guid) && QFileInfo(row(guid)->filepath()).isFile(); }
    QNMessageOfVoiceCell *voiceCell(const QString &guid) const { return qobject_cast<QNMessageOfVoiceCell *>(cellOf(guid)); }
    // The cell as it stands, not scrolled to: a scroll asks for the "转文字" button anew, later.
    QNMessageOfVoiceCell *shownCell(const QString &guid) const
    {
        const qint64 r = rowOf(guid);
        return r < 0 ? nullptr
                     : qobject_cast<QNMessageOfVoiceCell *>(chat->messageTableView()->cellForRowAtIndexPath({0, r}));
    }
};

} // namespace

TEST_F(ChatScreenServer, TextAndAPictureGoQueuedSendingSentAndTheServiceAnswers)
{
    server->answerAsService(service, [](const lumora::MessageService::Message &) { return textContent(QStringLiteral("您好，客服已收到")); });
    openFromList();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->chatUser()->groupId, chatId);

    chat->didSendTextAction(platform::AttributedString(QStringLiteral("你好，我想问一下充值")));
    ASSERT_EQ(guids().size(), 1);
    const QString textGuid = guids().first();
    EXPECT_NE(chat->messageArray().last()->status, KVMessageStatusSuccess);
    ASSERT_TRUE(until([&] { return row(textGuid) && row(textGuid)->status == KVMessageStatusSuccess; }));
    const auto onServer = service.messageWithGuid(textGuid);
    ASSERT_TRUE(onServer);
    EXPECT_EQ(row(textGuid)->msgid, onServer->msgid);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(textGuid)->msgid, onServer->msgid);

    // The answer is pushed, stored and shown below.
    ASSERT_TRUE(until([&] { return guids().size() == 2; }));
    const KVMessageItemPtr answer = chat->messageArray().last();
    EXPECT_FALSE(answer->isMyMsg);
    EXPECT_EQ(answer->content, QStringLiteral("您好，客服已收到"));

    // A picture handed over: its upload runs, then it is sent with the server's address.
    const QString path = QDir(testsupport::testHome()).filePath(QStringLiteral("shot.png"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(QStringLiteral("#4A90E2")));
    ASSERT_TRUE(picture.save(path));
    auto pic = message(chatId, QStringLiteral("pic-1"), 0, now, true, KVMessageTypePicture, QString(), KVMessageStatusQueued, false);
    pic->fileurl = QStringLiteral("(null)");
    pic->setFilepath(path);
    pic->width = 64;
    pic->height = 48;
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(pic));
    // The server's replies are held, so the sending state lasts until the cell was seen (a
    // picture this small is otherwise sent between two looks on a loaded machine).
    server->holdReplies(true);
    chat->sendMessage(pic, 1);
    // Stored queued, then sending with its upload under way, its cell showing the progress.
    EXPECT_EQ(row(QStringLiteral("pic-1"))->status, KVMessageStatusSending);
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-sending"));
    QSet<QString> progressShown;
    EXPECT_TRUE(until([&] {
        if (auto *cell = qobject_cast<QNMessageOfPictureBaseCell *>(cellOf(QStringLiteral("pic-1"))))
            if (cell->progressLabel() && cell->progressLabel()->isVisibleTo(cell) && !cell->progressLabel()->text().isEmpty())
                progressShown.insert(cell->progressLabel()->text());
        return !progressShown.isEmpty();
    }));
    EXPECT_NE(row(QStringLiteral("pic-1"))->status, KVMessageStatusSuccess);
    server->holdReplies(false);
    server->releaseHeldReplies();
    ASSERT_TRUE(until([&] { return row(QStringLiteral("pic-1"))->status == KVMessageStatusSuccess; }));
    const auto picOnServer = service.messageWithGuid(QStringLiteral("pic-1"));
    ASSERT_TRUE(picOnServer);
    EXPECT_TRUE(picOnServer->content.value(QStringLiteral("url")).toString().startsWith(server->httpBase()));
    EXPECT_EQ(row(QStringLiteral("pic-1"))->msgid, picOnServer->msgid);
    ASSERT_TRUE(until([&] { return guids().size() == 4; }));
    int stored = 0;
    for (const auto &m : serviceChat.tables.messages())
        stored += m.guid == textGuid || m.guid == QStringLiteral("pic-1");
    EXPECT_EQ(stored, 2);
    settle();
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-answered"));
}

TEST_F(ChatScreenServer, PagingGoesThroughTheStoreThenTheServerWhileTheServicePushes)
{
    // 70 past messages on the server, the newest 25 of them also in the store.
    const QList<lumora::MessageService::Message> past = storeHistory(70, 25, now - 7200);
    ASSERT_FALSE(HasFailure());
    openFromList();
    ASSERT_EQ(guids().size(), 20);

    const QStringList pushed = pageToTheEnd(1, 8);
    QStringList expected;
    for (const auto &m : past)
        expected << m.guid;
    expected << pushed;
    EXPECT_EQ(guids(), expected);
    // Server pages were asked for with the oldest message shown as the anchor.
    const auto pages = requests(lumora::wire::method::kMessageRecord);
    ASSERT_GE(pages.size(), 3);
    EXPECT_EQ(pages.first().body.value(QStringLiteral("msgid")).toString(), QString::number(past.at(45).msgid));
    EXPECT_EQ(pages.first().body.value(QStringLiteral("num")).toString(), QStringLiteral("15"));
    // Shown, never stored.
    EXPECT_FALSE(KVMessageDBHelper::selectMessageWithGuid(past.at(0).guid));
    settle();
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-history-end"));
}

// On the desktop the mouse wheel and the touchpad page back through the history as a drag does.
TEST_F(ChatScreenServer, TheMouseWheelPagesBackThroughTheServersHistoryKeepingTheRowsUnderThePointer)
{
    scrollThroughTheHistory(false);
}

TEST_F(ChatScreenServer, TheTouchpadPagesBackThroughTheServersHistoryKeepingTheRowsUnderThePointer)
{
    scrollThroughTheHistory(true);
}

// The input's edit menu (a right click on the text, the desktop's long press) offers "换行" and
// "全屏输入": a short message gets its line break, which reaches the server, and full-screen
// input takes the screen.
TEST_F(ChatScreenServer, TheInputsEditMenuBreaksALineInAShortMessageAndOpensFullScreenInput)
{
    openFromList();
    ASSERT_TRUE(chat);
    QNMessageInputView *bar = chat->messageInputView();
    platform::TextView *input = bar->inputTextView();
    QWidget *editor = input->focusProxy();
    testsupport::tap(input);
    ASSERT_TRUE(input->isFirstResponder());
    testsupport::typeText(editor, QStringLiteral("你好"));
    auto &menu = platform::MenuController::sharedMenuController();
    // The right click, where a person makes it; the menu's button, tapped.
    const auto openMenu = [&] {
        // The editor's viewport is where the desktop delivers a click.
        QWidget *viewport = static_cast<QAbstractScrollArea *>(editor)->viewport();
        const QPoint at(viewport->width() / 2, viewport->height() / 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &event);
        ASSERT_TRUE(menu.isMenuVisible());
    };
    const auto choose = [&](const QString &title) {
        for (platform::Button *button : window->findChildren<platform::Button *>())
            if (button->isVisible() && button->titleForState(platform::ControlState::Normal) == title) {
                testsupport::tap(button);
                return true;
            }
        return false;
    };
    openMenu();
    QStringList titles;
    for (const platform::MenuItem &item : menu.visibleItems())
        titles << item.title;
    EXPECT_TRUE(titles.contains(kvLocalized("换行"))) << titles.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(titles.contains(kvLocalized("全屏输入"))) << titles.join(QLatin1Char(',')).toStdString();
    ASSERT_TRUE(choose(kvLocalized("换行")));
    EXPECT_FALSE(menu.isMenuVisible());
    testsupport::typeText(editor, QStringLiteral("world"));
    ASSERT_EQ(input->text(), QStringLiteral("你好\nworld"));
    pressReturn(editor);
    ASSERT_EQ(guids().size(), 1);
    const QString guid = guids().first();
    ASSERT_TRUE(until([&] { return service.messageWithGuid(guid).has_value(); }));
    EXPECT_EQ(service.messageWithGuid(guid)->content.value(QStringLiteral("content")).toString(), QStringLiteral("你好\nworld"));
    EXPECT_TRUE(input->text().isEmpty());

    // Full-screen input from the same menu: the bar reaches up to the status bar, without the
    // navigation bar; the menu's item brings it back.
    testsupport::typeText(editor, QStringLiteral("再见"));
    openMenu();
    ASSERT_TRUE(choose(kvLocalized("全屏输入")));
    settle();
    EXPECT_TRUE(bar->isFullScreenInput());
    EXPECT_TRUE(chat->isFullScreenInputState());
    EXPECT_TRUE(navigation->navigationBar()->isHidden());
    EXPECT_DOUBLE_EQ(bar->frame().top(), platform::Device::current().screen().statusBarHeight);
    EXPECT_FALSE(bar->lineFeedBtn()->isHidden());
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-full-screen-input"));
    openMenu();
    ASSERT_TRUE(choose(kvLocalized("全屏输入")));
    settle();
    EXPECT_FALSE(chat->isFullScreenInputState());
    EXPECT_FALSE(navigation->navigationBar()->isHidden());
    EXPECT_EQ(input->text(), QStringLiteral("再见"));
}

// Choosing "换行" or "全屏输入" in the input's edit menu, reached by a hold or a right click,
// leaves the input editing with the caret after what the item did: the keys typed next, given
// to the window as the desktop gives them, go into the input and are sent with it. The break
// grows the bar to its second line.
TEST_F(ChatScreenServer, TheInputsEditMenuLeavesTheInputEditingForTheKeysThatFollow)
{
    // As the app sets it up: a tap outside the inputs ends typing.
    KVKeyboardManager &keyboard = KVApp::shared().chatLinks().keyboardManager;
    keyboard.setShouldResignOnTouchOutside(true);
    const auto restore = qScopeGuard([&] { keyboard.setShouldResignOnTouchOutside(false); });
    openFromList();
    ASSERT_TRUE(chat);
    QNMessageInputView *bar = chat->messageInputView();
    platform::TextView *input = bar->inputTextView();
    auto &menu = platform::MenuController::sharedMenuController();
    QWindow *desktop = window->windowHandle();
    ASSERT_TRUE(desktop);
    // Keys reach whatever the window has focused.
    const auto typeKeys = [&](const char *keys) {
        for (const char *k = keys; *k; ++k)
            QTest::keyClick(desktop, *k);
        testsupport::drainEvents();
    };
    const auto hold = [&] {
        testsupport::press(input);
        clock.advance(0.6);
        testsupport::drainEvents();
        testsupport::release(input);
        testsupport::drainEvents();
    };
    const auto rightClick = [&] {
        const QPoint at = input->mapTo(window.get(), QPoint(input->width() / 2, input->height() / 2));
        QTest::mouseClick(desktop, Qt::RightButton, Qt::NoModifier, at);
        testsupport::drainEvents();
    };
    const auto choose = [&](const QString &title) {
        for (platform::Button *button : window->findChildren<platform::Button *>())
            if (button->isVisible() && button->titleForState(platform::ControlState::Normal) == title) {
                testsupport::tap(button);
                testsupport::drainEvents();
                return true;
            }
        return false;
    };
    struct Case {
        const char *how;
        std::function<void()> open;
        QString item;
        QString typed; // the input's text afterwards
        bool fullScreen;
    };
    const Case cases[] = {
        {"hold, 换行", hold, kvLocalized("换行"), QStringLiteral("AB\nCD"), false},
        {"right click, 换行", rightClick, kvLocalized("换行"), QStringLiteral("AB\nCD"), false},
        {"hold, 全屏输入", hold, kvLocalized("全屏输入"), QStringLiteral("ABCD"), true},
        {"right click, 全屏输入", rightClick, kvLocalized("全屏输入"), QStringLiteral("ABCD"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        testsupport::tap(input);
        ASSERT_TRUE(input->isFirstResponder());
        typeKeys("AB");
        ASSERT_EQ(input->text(), QStringLiteral("AB"));
        c.open();
        ASSERT_TRUE(menu.isMenuVisible());
        ASSERT_TRUE(choose(c.item));
        settle();
        EXPECT_FALSE(menu.isMenuVisible());
        EXPECT_EQ(bar->isFullScreenInput(), c.fullScreen);
        EXPECT_TRUE(input->isFirstResponder());
        typeKeys("CD");
        EXPECT_EQ(input->text(), c.typed);
        if (!c.fullScreen) {
            // Two lines, both shown: the bar grew with the break.
            EXPECT_GT(bar->height(), 53);
            EXPECT_GE(input->height(), input->contentSize().height());
            EXPECT_DOUBLE_EQ(input->contentOffset().y(), 0);
            testsupport::screenshot(window.get(), QStringLiteral("chat-server-menu-break-typed"));
        }
        // The return key, to the window too, sends the whole text (and leaves full screen).
        const qsizetype sent = ownGuids().size();
        QTest::keyClick(desktop, Qt::Key_Return);
        testsupport::drainEvents();
        ASSERT_EQ(ownGuids().size(), sent + 1);
        const QString guid = ownGuids().last();
        ASSERT_TRUE(until([&] { return service.messageWithGuid(guid).has_value(); }));
        EXPECT_EQ(service.messageWithGuid(guid)->content.value(QStringLiteral("content")).toString(), c.typed);
        EXPECT_TRUE(input->text().isEmpty());
        EXPECT_FALSE(bar->isFullScreenInput());
    }

    // Keys typed after the break stay in the draft kept on leaving.
    testsupport::tap(input);
    typeKeys("AB");
    hold();
    ASSERT_TRUE(choose(kvLocalized("换行")));
    typeKeys("CD");
    navigation->popViewControllerAnimated(false);
    settle();
    const auto stored = KVChatListDBHelper::selectChatListItemWithContactId(chatId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->remindState, KVChatUserRemindStateDraft);
    EXPECT_EQ(stored->content, QStringLiteral("AB\nCD"));
}

// The input bar follows the height of what the input holds, however it got there: faces tapped
// on the emoji panel after a line of text, a text of several lines put in from code, the same
// text put back as the draft when the conversation opens again. Sent, the empty input is one
// line again.
TEST_F(ChatScreenServer, TheInputBarFollowsTheHeightOfItsTextWhateverPutItThere)
{
    openFromList();
    ASSERT_TRUE(chat);
    QNMessageInputView *bar = chat->messageInputView();
    platform::TextView *input = bar->inputTextView();
    const double oneLine = input->contentSize().height();
    ASSERT_DOUBLE_EQ(bar->height(), 53);
    // Every line shown, the first at the top: the bar is as tall as its text.
    const auto showsItAll = [&](platform::TextView *text) {
        EXPECT_GE(text->height(), text->contentSize().height());
        EXPECT_DOUBLE_EQ(text->contentOffset().y(), 0);
    };

    // A line of text, then five faces tapped on the panel.
    testsupport::tap(input);
    ASSERT_EQ(QApplication::focusWidget(), input->focusProxy());
    testsupport::typeText(QApplication::focusWidget(), QStringLiteral("请看一下这几个表情"));
    ASSERT_DOUBLE_EQ(input->contentSize().height(), oneLine) << "one line";
    testsupport::tap(bar->faceBtn());
    settle();
    QNEmojiMenuView *panel = chat->emojiMenuView();
    const QList<QNEmojiBaseCell *> faces = emojitest::shownFaces(panel);
    ASSERT_GE(faces.size(), 5);
    for (int i = 0; i < 5; ++i)
        testsupport::tap(faces.at(i));
    settle();
    ASSERT_GT(input->contentSize().height(), oneLine + 5) << "the faces take a second line";
    EXPECT_GT(bar->height(), 53);
    showsItAll(input);
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-input-five-faces"));

    // Sent from the panel: the empty input is one line high again.
    testsupport::tap(panel->sendButton());
    settle();
    ASSERT_FALSE(ownGuids().isEmpty());
    const QString guid = ownGuids().last();
    ASSERT_TRUE(until([&] { return service.messageWithGuid(guid).has_value(); }));
    EXPECT_TRUE(input->text().isEmpty());
    EXPECT_DOUBLE_EQ(input->contentSize().height(), oneLine);
    EXPECT_DOUBLE_EQ(bar->height(), 53);

    // Four lines put in from code, then kept as the draft and put back on opening.
    const QString lines = QStringLiteral("第一行\n第二行\n第三行\n第四行");
    input->setText(lines);
    settle();
    EXPECT_GT(bar->height(), 53);
    showsItAll(input);
    navigation->popViewControllerAnimated(false);
    settle();
    auto *list = qobject_cast<KVChatListController *>(root);
    ASSERT_TRUE(list);
    list->didSelectRowAtIndexPath(list->listTableView(), platform::IndexPath{0, 0});
    chat = qobject_cast<QNMT_BaseChatController *>(navigation->topViewController());
    ASSERT_TRUE(chat);
    settle();
    bar = chat->messageInputView();
    input = bar->inputTextView();
    ASSERT_EQ(input->text(), lines);
    EXPECT_GT(bar->height(), 53);
    showsItAll(input);
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-input-draft-put-back"));
}

TEST_F(ChatScreenServer, ARecallTurnsTheRightRowOnceAndARefusalShowsTheServersText)
{
    openFromList();
    chat->didSendTextAction(platform::AttributedString(QStringLiteral("这条我要撤回")));
    const QString mine = guids().first();
    ASSERT_TRUE(until([&] { return row(mine)->status == KVMessageStatusSuccess; }));
    // Rows move before the answer: a push below, the menu's row remembered.
    const auto theirs = service.serviceSend(uid, textContent(QStringLiteral("请稍等")));
    chat->setMenuControllerSelectedIndexPath(platform::IndexPath{0, rowOf(mine)});
    chat->runMenuItem(QNMT_BaseChatController::MenuRevoke);
    ASSERT_TRUE(until([&] { return guids().contains(theirs.guid); }));
    ASSERT_TRUE(until([&] { return row(mine)->categoryType() == KVMessageCategoryTypeSystemTip; }));
    settle(1);
    EXPECT_EQ(guids().count(mine), 1);
    EXPECT_EQ(row(theirs.guid)->categoryType(), KVMessageCategoryTypeMessage);
    EXPECT_TRUE(service.messageWithGuid(mine)->recalled);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(mine)->msgType, KVMessageTypeSystemTip);
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-recalled"));

    // The service's message is not the user's to recall: the server's own text is shown.
    chat->setMenuControllerSelectedIndexPath(platform::IndexPath{0, rowOf(theirs.guid)});
    chat->runMenuItem(QNMT_BaseChatController::MenuRevoke);
    ASSERT_TRUE(until([&] {
        for (auto *label : chat->view()->findChildren<platform::Label *>())
            if (label->text() == QStringLiteral("只能撤回自己发送的消息") && label->isVisibleTo(chat->view()))
                return true;
        return false;
    }));
    EXPECT_EQ(row(theirs.guid)->categoryType(), KVMessageCategoryTypeMessage);
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-recall-refused"));
}

TEST_F(ChatScreenServer, AnotherConversationsPushShowsTheBannerAndLeavingAcknowledgesAndKeepsTheDraft)
{
    openFromList();
    const auto theirs = service.serviceSend(uid, textContent(QStringLiteral("在的，请讲")));
    ASSERT_TRUE(until([&] { return guids().contains(theirs.guid); }));

    // In the background the newest arrival is acknowledged.
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationDidEnterBackgroundNotification);
    ASSERT_TRUE(until([&] {
        for (const auto &a : chatArrivals())
            if (a.value(QStringLiteral("max_msgid")).toString() == QString::number(theirs.msgid))
                return true;
        return false;
    }));

    auto other = std::make_shared<KVMessageItem>();
    other->chatId = 1234567;
    other->fromId = 555;
    other->guid = QStringLiteral("elsewhere");
    other->msgid = 9;
    other->content = QStringLiteral("另一个会话的消息");
    other->msgTime = now;
    platform::NotificationCenter::defaultCenter().post(KVMessageCenterDidReceivedMessageNoti, QVariant::fromValue(other));
    settle();
    ASSERT_TRUE(chat->mChatReminderView());
    EXPECT_TRUE(chat->mChatReminderView()->isVisibleTo(chat->view()));
    EXPECT_FALSE(guids().contains(QStringLiteral("elsewhere")));
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-banner"));

    // Leaving: the draft goes into the row and the acknowledgement to the server.
    const auto late = service.serviceSend(uid, textContent(QStringLiteral("还在吗？")));
    ASSERT_TRUE(until([&] { return guids().contains(late.guid); }));
    chat->messageInputView()->inputTextView()->setText(QStringLiteral("稍后回复你"));
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(until([&] {
        for (const auto &a : chatArrivals())
            if (a.value(QStringLiteral("max_msgid")).toString() == QString::number(late.msgid))
                return true;
        return false;
    }));
    const auto stored = KVChatListDBHelper::selectChatListItemWithContactId(chatId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->remindState, KVChatUserRemindStateDraft);
    EXPECT_EQ(stored->content, QStringLiteral("稍后回复你"));
    EXPECT_EQ(stored->unReadCount, 0);
}

TEST_F(ChatScreenServer, AHistoryOfTenThousandIsPagedToItsEndEveryMessageOnceInOrder)
{
    // 10,000 past messages on the server, the newest 4,000 of them also in the store.
    constexpr int kPast = 10000;
    constexpr int kStored = 4000;
    QList<lumora::MessageService::Message> past;
    past.reserve(kPast);
    for (int i = 0; i < kPast; ++i)
        past << service.addHistory(uid, i % 2 == 0, textContent(QStringLiteral("第 %1 条").arg(i)), now - 900000 + i * 60, true);
    KVMessageItemList stored;
    for (int i = kPast - kStored; i < kPast; ++i) {
        auto m = localCopy(past.at(i));
        m->viewed = true;
        stored << m;
    }
    ASSERT_TRUE(KVMessageDBHelper::insertMessages(stored));
    openFromList();

    const QStringList pushed = pageToTheEnd(40, 2000);
    QStringList expected;
    for (const auto &m : past)
        expected << m.guid;
    expected << pushed;
    const QStringList shown = guids();
    EXPECT_EQ(shown.size(), expected.size());
    EXPECT_TRUE(shown == expected) << "first difference at "
                                    << std::distance(shown.cbegin(), std::mismatch(shown.cbegin(), shown.cend(), expected.cbegin(), expected.cend()).first);
}

TEST_F(ChatScreenServer, ShownReceivedMessagesReachTheServerAsOneBatchedReadReceiptOnlyInTheOneToOneChat)
{
    // 30 unread messages of the service, stored, with one of the user's own and a voice among
    // the newest.
    for (int i = 0; i < 30; ++i) {
        const auto m = service.addHistory(uid, i == 27, textContent(QStringLiteral("客服消息 %1").arg(i)), now - 3000 + i * 60, false);
        auto local = localCopy(m);
        ASSERT_TRUE(local);
        local->viewed = true;
        local->isRead = local->isMyMsg;
        ASSERT_TRUE(KVMessageDBHelper::insertMessage(local));
    }
    const QString voicePath = QDir(testsupport::testHome()).filePath(QStringLiteral("heard-later.aac"));
    QFile voiceFile(voicePath);
    ASSERT_TRUE(voiceFile.open(QIODevice::WriteOnly));
    voiceFile.write("voice stand-in");
    voiceFile.close();
    auto voice = message(chatId, QStringLiteral("voice-unheard"), 999999, now - 3000 + 29 * 60 + 30, false, KVMessageTypeVoice,
                         QString(), KVMessageStatusSuccess, false);
    voice->setFilepath(voicePath);
    voice->duration = 3;
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(voice));

    openFromList();
    ASSERT_TRUE(until([&] { return !requests(lumora::wire::method::kMessageRead).isEmpty(); }));
    settle(2);
    // Opened at the newest row, the input bar right under it.
    platform::TableView *table = chat->messageTableView();
    EXPECT_DOUBLE_EQ(table->contentOffset().y(), table->contentSize().height() + table->contentInset().bottom - table->height());
    const QList<qint64> shown = shownReceived();
    ASSERT_GE(shown.size(), 3);
    ASSERT_LT(shown.size(), 19) << "the older rows of the first page are off screen";
    // One receipt for everything shown at once, nothing for the rows off screen, the own
    // message or the voice that was not listened to.
    EXPECT_EQ(requests(lumora::wire::method::kMessageRead).size(), 1);
    EXPECT_EQ(readOnServer(), shown);
    for (const auto &m : serviceChat.tables.messages()) {
        EXPECT_EQ(m.read, shown.contains(m.msgid)) << m.msgid;
    }
    EXPECT_FALSE(row(QStringLiteral("voice-unheard"))->isRead);
    for (const KVMessageItemPtr &m : chat->messageArray()) {
        if (m->categoryType() != KVMessageCategoryTypeMessage || m->isMyMsg)
            continue;
        EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(m->guid)->isRead, shown.contains(m->msgid)) << m->msgid;
    }

    // A message pushed while the chat shows is read at once.
    const auto pushed = service.serviceSend(uid, textContent(QStringLiteral("请问还有其他问题吗？")));
    ASSERT_TRUE(until([&] { return requests(lumora::wire::method::kMessageRead).size() == 2; }));
    EXPECT_EQ(requests(lumora::wire::method::kMessageRead).last().body.value(QStringLiteral("msgid")).toString(),
              QString::number(pushed.msgid));

    // Under another screen nothing is read; back on the chat the row on screen is.
    auto *cover = new platform::ViewController;
    navigation->pushViewController(cover, false);
    settle();
    const auto unseen = service.serviceSend(uid, textContent(QStringLiteral("您还在吗？")));
    ASSERT_TRUE(until([&] { return guids().contains(unseen.guid); }));
    settle(2);
    EXPECT_EQ(requests(lumora::wire::method::kMessageRead).size(), 2);
    EXPECT_FALSE(row(unseen.guid)->isRead);
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(until([&] { return requests(lumora::wire::method::kMessageRead).size() == 3; }));
    EXPECT_EQ(requests(lumora::wire::method::kMessageRead).last().body.value(QStringLiteral("msgid")).toString(),
              QString::number(unseen.msgid));

    // The same conversation shown as a group chat marks nothing read.
    closeScreen();
    showWindow();
    auto *group = new QNMT_BaseChatController(KVApp::shared().chatLinks());
    group->configCurrentChatViewController(contact(chatId), 2);
    navigation->pushViewController(group, false);
    chat = group;
    settle();
    const auto inGroup = service.serviceSend(uid, textContent(QStringLiteral("群里的消息")));
    ASSERT_TRUE(until([&] { return guids().contains(inGroup.guid); }));
    chat->messageTableView()->scrollToRowAtIndexPath({0, 0}, platform::TableView::ScrollPosition::Top, false);
    settle(2);
    EXPECT_EQ(requests(lumora::wire::method::kMessageRead).size(), 3);
    EXPECT_FALSE(row(inGroup.guid)->isRead);
}

TEST_F(ChatScreenServer, AFaceFromTheEmojiPanelAndAVoiceFromTheHoldToTalkButtonAreSentAndAnswered)
{
    server->answerAsService(service, [](const lumora::MessageService::Message &m) {
        return textContent(m.content.value(QStringLiteral("type")).toString() == QStringLiteral("5") ? QStringLiteral("语音已收到，我们马上处理")
                                                                                                       : QStringLiteral("您好，客服已收到"));
    });
    openFromList();
    ASSERT_TRUE(chat);
    QNMessageInputView *input = chat->messageInputView();
    platform::TableView *table = chat->messageTableView();
    const int reloads = table->reloadCount();

    // The server keeps its replies back while the face and the voice are made, so what waits
    // behind the first message shows.
    server->holdReplies(true);
    testsupport::tap(input->inputTextView());
    testsupport::typeText(input->inputTextView()->focusProxy(), QStringLiteral("请看表情和语音"));
    pressReturn(input->inputTextView()->focusProxy());
    ASSERT_EQ(ownGuids().size(), 1);
    const QString textGuid = ownGuids().at(0);

    // A face: the panel's first face into the input, then its send key.
    testsupport::tap(input->faceBtn());
    settle();
    QNEmojiMenuView *panel = chat->emojiMenuView();
    const QList<QNEmojiBaseCell *> faces = emojitest::shownFaces(panel);
    ASSERT_FALSE(faces.isEmpty());
    testsupport::tap(faces.first());
    const QString face = QNFaceList::shared().faceNames().value(0);
    ASSERT_FALSE(face.isEmpty());
    EXPECT_EQ(input->inputTextView()->text(), face);
    testsupport::tap(panel->sendButton());
    ASSERT_EQ(ownGuids().size(), 2);
    const QString faceGuid = ownGuids().at(1);
    EXPECT_TRUE(input->inputTextView()->text().isEmpty());

    // A voice: held for two seconds on the voice panel's button.
    testsupport::tap(input->audioBtn());
    settle();
    platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Audio,
                                                         platform::AuthorizationStatus::Authorized);
    KVVoiceRecorderView *voicePanel = chat->voiceRecordView();
    QWidget *talk = voicePanel->recordView();
    testsupport::press(talk);
    clock.advance(0.1); // the hold is a hold; the recorder readies the session off the main thread
    ASSERT_TRUE(waitUntil([&] { return voicePanel->recorder()->recorderStatus() == KVVoiceRecorder::Recording; }));
    clock.advance(0.6);
    testsupport::drainEvents();
    ASSERT_EQ(ownGuids().size(), 3) << "the recording row";
    const QString voiceGuid = ownGuids().at(2);
    clock.advance(1.5);
    testsupport::release(talk);
    ASSERT_EQ(ownGuids().size(), 3) << "the recording row became the voice message";
    EXPECT_EQ(ownGuids().at(2), voiceGuid);

    // The text is in flight, the face waits behind it; the voice is stored sending as it is
    // recorded, and waits too.
    EXPECT_EQ(row(textGuid)->status, KVMessageStatusSending);
    EXPECT_EQ(row(faceGuid)->status, KVMessageStatusQueued);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(faceGuid)->status, KVMessageStatusQueued);
    EXPECT_EQ(row(voiceGuid)->msgType, KVMessageTypeVoice);
    EXPECT_EQ(row(voiceGuid)->msgid, 0);
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-face-voice-waiting"));

    // The text's answer: the face goes out next.
    server->releaseHeldReplies();
    ASSERT_TRUE(until([&] { return row(textGuid)->status == KVMessageStatusSuccess; }));
    EXPECT_EQ(row(faceGuid)->status, KVMessageStatusSending);
    EXPECT_NE(row(voiceGuid)->status, KVMessageStatusSuccess);
    server->holdReplies(false);
    ASSERT_TRUE(until([&] {
        return row(faceGuid)->status == KVMessageStatusSuccess && row(voiceGuid)->status == KVMessageStatusSuccess;
    }));

    // Each stored once on the server, with the server's id in the row and the store.
    for (const QString &guid : {textGuid, faceGuid, voiceGuid}) {
        SCOPED_TRACE(guid.toStdString());
        int stored = 0;
        for (const auto &m : serviceChat.tables.messages())
            stored += m.guid == guid;
        EXPECT_EQ(stored, 1);
        const auto onServer = service.messageWithGuid(guid);
        ASSERT_TRUE(onServer);
        EXPECT_EQ(row(guid)->msgid, onServer->msgid);
        EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(guid)->msgid, onServer->msgid);
        EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(guid)->status, KVMessageStatusSuccess);
    }
    EXPECT_EQ(service.messageWithGuid(faceGuid)->content, textContent(face));
    const QJsonObject voiceOnServer = service.messageWithGuid(voiceGuid)->content;
    EXPECT_EQ(voiceOnServer.value(QStringLiteral("type")).toString(), QStringLiteral("5"));
    EXPECT_EQ(voiceOnServer.value(QStringLiteral("duration")).toString(), QStringLiteral("2"));
    EXPECT_TRUE(voiceOnServer.value(QStringLiteral("url")).toString().startsWith(server->httpBase()));

    // The service answers each; none of it reloaded the whole table.
    ASSERT_TRUE(until([&] { return guids().size() == 6; }));
    QStringList answers;
    for (const KVMessageItemPtr &m : chat->messageArray())
        if (m->categoryType() == KVMessageCategoryTypeMessage && !m->isMyMsg)
            answers << m->content;
    EXPECT_EQ(answers.count(QStringLiteral("您好，客服已收到")), 2);
    EXPECT_EQ(answers.count(QStringLiteral("语音已收到，我们马上处理")), 1);
    EXPECT_EQ(table->reloadCount(), reloads);
    chat->resetInputView();
    settle();
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-face-voice-answered"));
}

TEST_F(ChatScreenServer, AVoiceHeldToTalkIsStoredAsAacAndTheServicesVoiceAnswersPlayInTurn)
{
    // The service answers every voice with a voice of two seconds stored on the server.
    const QString answerPath = QDir(testsupport::testHome()).filePath(QStringLiteral("answer.aac"));
    {
        QString why;
        auto writer = platform::AudioFileWriter::createAac(answerPath, platform::AudioFormat{16000, 1}, &why);
        ASSERT_TRUE(writer) << why.toStdString();
        QByteArray pcm(2 * 16000 * 2, Qt::Uninitialized);
        auto *samples = reinterpret_cast<qint16 *>(pcm.data());
        for (int i = 0; i < 2 * 16000; ++i)
            samples[i] = qint16(6000 * std::sin(2 * M_PI * 330 * i / 16000.0));
        ASSERT_TRUE(writer->write(pcm, &why) && writer->close(&why)) << why.toStdString();
    }
    QFile answerFile(answerPath);
    ASSERT_TRUE(answerFile.open(QIODevice::ReadOnly));
    const QString answerName = QStringLiteral("5e1ec7ed0000000000000000000000a5.aac");
    ASSERT_TRUE(server->addServerFile(answerName, answerFile.readAll()));
    const QString answerUrl = server->fileUrl(answerName);
    server->answerAsService(service, [answerUrl](const lumora::MessageService::Message &m) -> std::optional<QJsonObject> {
        if (m.content.value(QStringLiteral("type")).toString() != QStringLiteral("5"))
            return std::nullopt;
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("5")},
                           {QStringLiteral("url"), answerUrl},
                           {QStringLiteral("duration"), QStringLiteral("2")}};
    });
    platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Audio,
                                                         platform::AuthorizationStatus::Authorized);
    openFromList();
    ASSERT_TRUE(chat);

    // Two voices held to talk on the tone source.
    testsupport::tap(chat->messageInputView()->audioBtn());
    settle();
    KVVoiceRecorderView *panel = chat->voiceRecordView();
    QWidget *talk = panel->recordView();
    const QList<double> held{1.6, 2.4};
    QStringList mine;
    for (double seconds : held) {
        testsupport::press(talk);
        clock.advance(0.1);
        ASSERT_TRUE(waitUntil([&] { return panel->recorder()->recorderStatus() == KVVoiceRecorder::Recording; }));
        clock.advance(seconds);
        testsupport::release(talk);
        ASSERT_FALSE(ownGuids().isEmpty());
        mine << ownGuids().last();
    }
    ASSERT_EQ(mine.size(), 2);
    ASSERT_NE(mine.at(0), mine.at(1));
    ASSERT_TRUE(until([&] {
        return row(mine.at(0))->status == KVMessageStatusSuccess && row(mine.at(1))->status == KVMessageStatusSuccess;
    }));

    // The server holds each as the recorder made it: AAC, 16 kHz, one channel, the time held.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto onServer = service.messageWithGuid(mine.at(i));
        ASSERT_TRUE(onServer);
        const std::optional<QString> stored = server->storedFileOfUrl(onServer->content.value(QStringLiteral("url")).toString());
        ASSERT_TRUE(stored);
        QString why;
        const auto decoded =
            platform::AudioPlayer::withContentsOfFile(server->config().filesFolder + QLatin1Char('/') + *stored, &why);
        ASSERT_TRUE(decoded) << why.toStdString();
        EXPECT_EQ(decoded->format().sampleRate, 16000);
        EXPECT_EQ(decoded->format().channels, 1);
        EXPECT_NEAR(decoded->duration(), held.at(i), 1e-3);
    }

    // The two voice answers come and are fetched; a tap on the first plays both in turn.
    QStringList answers;
    ASSERT_TRUE(until([&] {
        answers.clear();
        for (const KVMessageItemPtr &m : chat->messageArray())
            if (m->categoryType() == KVMessageCategoryTypeMessage && !m->isMyMsg && m->msgType == KVMessageTypeVoice &&
                QFileInfo(m->filepath()).isFile())
                answers << m->guid;
        return answers.size() == 2;
    }));
    settle();
    QNBaseMessageCell *first = cellOf(answers.at(0));
    ASSERT_TRUE(first);
    testsupport::tap(first->messageBackgroudView());
    QStringList played;
    for (int i = 0; i < 300 && played.size() < 3; ++i) {
        clock.advance(0.02);
        testsupport::drainEvents();
        const QString id = KVAudioPlayer::audioPlayerCurrentID();
        if (!id.isEmpty() && (played.isEmpty() || played.last() != id))
            played << id;
    }
    EXPECT_EQ(played, answers);
    EXPECT_TRUE(row(answers.at(0))->isRead);
    EXPECT_TRUE(row(answers.at(1))->isRead);
    EXPECT_TRUE(KVAudioPlayer::audioPlayerCurrentID().isEmpty()) << "the run ended after the last";

    // A double tap on a voice opens the player, which plays it at once.
    QNBaseMessageCell *second = cellOf(answers.at(1));
    ASSERT_TRUE(second);
    testsupport::tap(second->messageBackgroudView());
    testsupport::tap(second->messageBackgroudView());
    settle();
    auto *player = qobject_cast<KVAudioPlayController *>(navigation->presentedViewController());
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->audioPlayer());
    EXPECT_EQ(player->totalTimeLabel()->text(), QStringLiteral("00:02"));
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-voice-player"));
    player->didTapBgView();
    settle();
    EXPECT_FALSE(navigation->presentedViewController());
}

TEST_F(ChatScreenServer, FacesAndCharactersFromTheEmojiPanelAreSentAndTheFaceComesBackFirstAmongTheRecentOnes)
{
    ASSERT_TRUE(KVEmojiDBHelper::clearAllEmojis());
    server->answerAsService(service, [](const lumora::MessageService::Message &) { return textContent(QStringLiteral("您好，客服已收到")); });
    openFromList();
    ASSERT_TRUE(chat);
    QNMessageInputView *input = chat->messageInputView();
    testsupport::tap(input->faceBtn());
    settle();
    QNEmojiMenuView *panel = chat->emojiMenuView();
    QNEmojiScrollFaceCell *page = emojitest::facePage(panel);
    ASSERT_TRUE(page);
    // The key follows the input once the chat's background work (its draft) has come back.
    EXPECT_TRUE(until([&] { return !panel->deleteButton()->isVisibleTo(panel); })) << "nothing typed";
    platform::CollectionView *grid = page->collectionView();
    ASSERT_EQ(grid->numberOfSections(), 3);

    // Two characters, the second deleted again, then a face (the third of the list).
    grid->setContentOffset(QPointF(0, grid->frameForSupplementaryElementOfKind(platform::CollectionView::kSectionHeader, 2).top()));
    auto *first = qobject_cast<QNEmojiBaseCell *>(grid->cellForItemAtIndexPath({2, 0}));
    auto *second = qobject_cast<QNEmojiBaseCell *>(grid->cellForItemAtIndexPath({2, 1}));
    ASSERT_TRUE(first && second);
    const QString character = first->emojiItem()->emojiPath();
    ASSERT_FALSE(character.isEmpty());
    testsupport::tap(first);
    EXPECT_TRUE(panel->deleteButton()->isVisibleTo(panel));
    const QString deleted = second->emojiItem()->emojiPath();
    clock.advance(1); // uses are told apart by the second
    testsupport::tap(second);
    EXPECT_EQ(input->inputTextView()->text(), character + deleted);
    testsupport::tap(panel->deleteButton());
    EXPECT_EQ(input->inputTextView()->text(), character);
    grid->setContentOffset(QPointF(0, 0));
    auto *faceCell = qobject_cast<QNEmojiBaseCell *>(grid->cellForItemAtIndexPath({1, 2}));
    ASSERT_TRUE(faceCell);
    const QString face = QNFaceList::shared().faceNames().value(2);
    ASSERT_EQ(QStringLiteral("[%1]").arg(faceCell->emojiItem()->emojiName), face);
    clock.advance(1);
    testsupport::tap(faceCell);
    EXPECT_EQ(input->inputTextView()->text(), character + face);
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-emoji-typed"));

    // Sent with the panel's key: the server stores the text with the face token and the character.
    const int before = int(ownGuids().size());
    testsupport::tap(panel->sendButton());
    ASSERT_EQ(ownGuids().size(), before + 1);
    const QString guid = ownGuids().last();
    EXPECT_TRUE(input->inputTextView()->text().isEmpty());
    EXPECT_FALSE(panel->deleteButton()->isVisibleTo(panel)) << "the input is empty again";
    ASSERT_TRUE(until([&] { return row(guid) && row(guid)->status == KVMessageStatusSuccess; }));
    ASSERT_TRUE(service.messageWithGuid(guid));
    EXPECT_EQ(service.messageWithGuid(guid)->content, textContent(character + face));

    // Reopened: the face used last leads the recent faces, the characters (the deleted one was
    // used too) after it, the later first.
    const qint64 type = chat->chatType();
    const KVContactItemPtr user = chat->chatUser();
    auto *again = new QNMT_BaseChatController(KVApp::shared().chatLinks());
    again->configCurrentChatViewController(user, type);
    navigation->pushViewController(again, false);
    chat = again;
    settle();
    testsupport::tap(chat->messageInputView()->faceBtn());
    settle();
    ASSERT_TRUE(until([&] {
        const auto shown = emojitest::shownFaces(chat->emojiMenuView());
        return shown.size() > 2 && QStringLiteral("[%1]").arg(shown.at(0)->emojiItem()->emojiName) == face;
    }));
    const auto shown = emojitest::shownFaces(chat->emojiMenuView());
    EXPECT_EQ(shown.at(1)->emojiItem()->emojiPath(), deleted);
    EXPECT_EQ(shown.at(2)->emojiItem()->emojiPath(), character);
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-emoji-recent"));
}

TEST_F(ChatScreenServer, TheServicesVoicesAreFetchedAndTurnedIntoTextInTurnAndAnEngineErrorOffersARetryThatSucceeds)
{
    // The speech engine knows the demo voices (the chat's three and the service's answer) from
    // a registrations file written as scripts/run writes it.
    const QList<lumora::DemoSeed::DemoVoice> voices = lumora::DemoSeed::demoVoices();
    ASSERT_EQ(voices.size(), 3);
    EngineReset engineReset;
    ASSERT_EQ(registerDemoVoices(), 4);

    const auto fetched = [&](const QString &guid) { return voiceFetched(guid); };
    // The voices come before the user opens the conversation.
    QStringList guids;
    for (const auto &voice : voices)
        guids << sendVoice(voice.bytes, voice.seconds);
    ASSERT_TRUE(until([&] {
        return std::all_of(guids.begin(), guids.end(), [](const QString &g) { return KVMessageDBHelper::selectMessageWithGuid(g) != nullptr; });
    }));
    openFromList(true);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(until([&] { return std::all_of(guids.begin(), guids.end(), fetched); }));
    settle();

    // "转文字" stands beside the first unheard voice; a tap converts the run of unheard voices,
    // one at a time, in order: the spinner, then the voice's own words in its row, by guid.
    ASSERT_TRUE(until([&] { return shownCell(guids.at(0)) && shownCell(guids.at(0))->translateBtn(); }));
    EXPECT_EQ(shownCell(guids.at(0))->translateBtn()->currentTitle(), QStringLiteral("转文字"));
    ASSERT_TRUE(shownCell(guids.at(1)));
    EXPECT_FALSE(shownCell(guids.at(1))->translateBtn());
    testsupport::tap(shownCell(guids.at(0))->translateBtn());
    EXPECT_EQ(row(guids.at(0))->voiceTranslateStatus, QNVoiceMessageTranslateStatusRunning);
    QNMessageOfVoiceCell *converting = voiceCell(guids.at(0));
    ASSERT_TRUE(converting && converting->translateIndicatorView());
    EXPECT_TRUE(converting->translateIndicatorView()->isAnimating());
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-voice-text-converting"));
    QStringList running{guids.at(0)};
    ASSERT_TRUE(until([&] {
        for (const QString &g : guids)
            if (row(g)->voiceTranslateStatus == QNVoiceMessageTranslateStatusRunning && running.last() != g)
                running << g;
        return std::all_of(guids.begin(), guids.end(),
                           [&](const QString &g) { return row(g)->voiceTranslateStatus == QNVoiceMessageTranslateStatusSuccess; });
    }));
    EXPECT_EQ(running, guids);
    for (int i = 0; i < guids.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(row(guids.at(i))->voiceTranslateText, voices.at(i).text);
        EXPECT_TRUE(row(guids.at(i))->isRead);
        const KVMessageItemPtr stored = KVMessageDBHelper::selectMessageWithGuid(guids.at(i));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->voiceTranslateText, voices.at(i).text);
        QNMessageOfVoiceCell *cell = voiceCell(guids.at(i));
        ASSERT_TRUE(cell && cell->translateLabel());
        EXPECT_EQ(cell->translateLabel()->text(), voices.at(i).text);
        EXPECT_FALSE(cell->translateIndicatorView());
    }
    EXPECT_FALSE(chat->isTranslating());
    cellOf(guids.at(1));
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-voice-text-converted"));

    // A voice that comes while the chat is open, converted from its menu; the engine fails the
    // first recognition: "点击重试", whose tap converts it.
    const QString tonePath = QDir(testsupport::testHome()).filePath(QStringLiteral("tone.aac"));
    {
        QString why;
        auto writer = platform::AudioFileWriter::createAac(tonePath, platform::AudioFormat{16000, 1}, &why);
        ASSERT_TRUE(writer) << why.toStdString();
        QByteArray pcm(3 * 16000 * 2, Qt::Uninitialized);
        auto *samples = reinterpret_cast<qint16 *>(pcm.data());
        for (int i = 0; i < 3 * 16000; ++i)
            samples[i] = qint16(7000 * std::sin(2 * M_PI * 290 * i / 16000.0));
        ASSERT_TRUE(writer->write(pcm, &why) && writer->close(&why)) << why.toStdString();
        ASSERT_TRUE(speech::LocalSpeechEngine::shared()->registerFile(tonePath, QStringLiteral("好的，我明白了"), &why))
            << why.toStdString();
    }
    QFile tone(tonePath);
    ASSERT_TRUE(tone.open(QIODevice::ReadOnly));
    const QString retried = sendVoice(tone.readAll(), 3);
    ASSERT_TRUE(until([&] { return fetched(retried); }));
    settle();
    testsupport::recognitionScript().failNext(10114);
    translateFromMenu(retried);
    ASSERT_TRUE(until([&] { return row(retried)->voiceTranslateStatus == QNVoiceMessageTranslateStatusFail; }));
    EXPECT_TRUE(row(retried)->voiceTranslateText.isEmpty());
    QNMessageOfVoiceCell *failed = voiceCell(retried);
    ASSERT_TRUE(failed && failed->translateStateLabel());
    EXPECT_EQ(failed->translateStateLabel()->text(), QStringLiteral("点击重试"));
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-voice-text-retry"));
    // The engine now takes its time, so the spinner shows while it listens.
    testsupport::recognitionScript().setLatency(0.3);
    testsupport::tap(failed->translateContainerView());
    EXPECT_EQ(row(retried)->voiceTranslateStatus, QNVoiceMessageTranslateStatusRunning);
    ASSERT_TRUE(shownCell(retried) && shownCell(retried)->translateIndicatorView());
    EXPECT_TRUE(shownCell(retried)->translateIndicatorView()->isAnimating());
    ASSERT_TRUE(until([&] { return row(retried)->voiceTranslateStatus == QNVoiceMessageTranslateStatusSuccess; }));
    EXPECT_EQ(row(retried)->voiceTranslateText, QStringLiteral("好的，我明白了"));
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(retried)->voiceTranslateText, QStringLiteral("好的，我明白了"));
    // The earlier voices keep their own words.
    for (int i = 0; i < guids.size(); ++i) {
        EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(guids.at(i))->voiceTranslateText, voices.at(i).text);
    }
}

TEST_F(ChatScreenServer, TheServicesVoiceAnswerTurnsIntoItsWordsWhichComeBackWhenTheChatIsOpenedAgain)
{
    // The service answers a voice with the demo's answer voice, whose words the list given to
    // the speech engine holds.
    EngineReset engineReset;
    ASSERT_EQ(registerDemoVoices(), 4);
    const std::optional<lumora::DemoSeed::DemoVoice> answer = lumora::DemoSeed::answerVoice();
    ASSERT_TRUE(answer);
    const QString name = QString::fromLatin1(QCryptographicHash::hash(answer->bytes, QCryptographicHash::Md5).toHex()) +
                         QStringLiteral(".aac");
    ASSERT_TRUE(server->addServerFile(name, answer->bytes));
    const QString guid = service
                             .serviceSend(uid, QJsonObject{{QStringLiteral("type"), QStringLiteral("5")},
                                                           {QStringLiteral("url"), server->fileUrl(name)},
                                                           {QStringLiteral("duration"), QString::number(answer->seconds)}})
                             .guid;
    ASSERT_TRUE(until([&] { return KVMessageDBHelper::selectMessageWithGuid(guid) != nullptr; }));
    openFromList(true);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(until([&] { return row(guid) && QFileInfo(row(guid)->filepath()).isFile(); }));
    settle();

    // Converted from its menu: its words, not "转换失败".
    platform::UserDefaults::standard().setValue(KVUserDefaultsOfTranslateVoiceAlert, true); // its notice was seen before
    chat->setMenuControllerSelectedIndexPath(platform::IndexPath{0, rowOf(guid)});
    chat->runMenuItem(QNMT_BaseChatController::MenuTranslate);
    ASSERT_TRUE(until([&] { return row(guid)->voiceTranslateStatus != QNVoiceMessageTranslateStatusRunning; }));
    EXPECT_EQ(row(guid)->voiceTranslateStatus, QNVoiceMessageTranslateStatusSuccess);
    EXPECT_EQ(row(guid)->voiceTranslateText, answer->text);
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(guid)->voiceTranslateText, answer->text);

    // The chat opened again reads its rows from the store: the words are kept, and converting
    // again shows them at once, without asking the engine (which would now fail).
    closeScreen();
    testsupport::recognitionScript().failNext(10114);
    openFromList(true);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(until([&] { return row(guid) != nullptr; }));
    EXPECT_EQ(row(guid)->voiceTranslateText, answer->text);
    chat->setMenuControllerSelectedIndexPath(platform::IndexPath{0, rowOf(guid)});
    chat->runMenuItem(QNMT_BaseChatController::MenuTranslate);
    EXPECT_EQ(row(guid)->voiceTranslateStatus, QNVoiceMessageTranslateStatusSuccess);
    auto *cell = qobject_cast<QNMessageOfVoiceCell *>(cellOf(guid));
    ASSERT_TRUE(cell && cell->translateLabel());
    EXPECT_EQ(cell->translateLabel()->text(), answer->text);
    EXPECT_FALSE(chat->isTranslating());
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-voice-answer-text-reopened"));
}

// Voices nobody registered: while the interface is English the offline recogniser hears them
// (spoken by espeak-ng, sent by the service as any voice, converted in turn from "转文字"); in
// Chinese a voice without a transcript is not heard and ends in "转换失败".
TEST_F(ChatScreenServer, UnregisteredVoicesAreHeardOfflineInEnglishAndFailInChinese)
{
    speech::LocalSpeechEngine::shared()->clear();
    speech::SpeechUtility::setServiceAppId(KVAppSettings::shared().speechAppId());
    EngineReset engineReset;
    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeChinese, {});
    // As the app composes it without registrations: the recogniser alone.
    speech::SpeechRecognizer::sharedInstance()->setEngine(
        KVAppComposition::speechEngine(QString(), QString::fromLatin1(speech::SphinxSpeechEngine::kDefaultModel)));
    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeEnglish, {});
    // The recogniser reads its model at its first recognition, which takes seconds: done here,
    // before the chat's clock runs.
    std::atomic<bool> warm = false;
    speech::SphinxSpeechEngine::shared()->recognize(QByteArray(3200, 0), [&warm](speech::Recognition) { warm = true; });
    ASSERT_TRUE(waitUntil([&] { return warm.load(); }, 120000));

    struct Spoken {
        const char *text;
        const char *voice;
        QStringList words;
    };
    const QList<Spoken> english{
        {"hello world", "en-us -s 180", {QStringLiteral("hello"), QStringLiteral("world")}},
        {"please call me tomorrow morning", "en-us+f2", {QStringLiteral("call"), QStringLiteral("tomorrow"), QStringLiteral("morning")}},
    };
    const auto voiceBytes = [](const char *text, const char *voice, const QString &name) {
        QString why;
        const QString path = testsupport::spokenVoiceFile(QString::fromUtf8(text), QString::fromLatin1(voice), name, &why);
        EXPECT_FALSE(path.isEmpty()) << why.toStdString();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QStringList guids;
    for (int i = 0; i < english.size(); ++i)
        guids << sendVoice(voiceBytes(english.at(i).text, english.at(i).voice, QStringLiteral("english-%1").arg(i)), 3);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(until([&] {
        return std::all_of(guids.begin(), guids.end(), [](const QString &g) { return KVMessageDBHelper::selectMessageWithGuid(g) != nullptr; });
    }));
    openFromList(true);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(until([&] { return std::all_of(guids.begin(), guids.end(), [&](const QString &g) { return voiceFetched(g); }); }));
    settle();

    ASSERT_TRUE(until([&] { return shownCell(guids.at(0)) && shownCell(guids.at(0))->translateBtn(); }));
    testsupport::tap(shownCell(guids.at(0))->translateBtn());
    ASSERT_TRUE(until([&] {
        return std::all_of(guids.begin(), guids.end(), [&](const QString &g) {
            return row(g)->voiceTranslateStatus != QNVoiceMessageTranslateStatusRunning && row(g)->voiceTranslateStatus != 0;
        });
    }, 0.05, 60000));
    for (int i = 0; i < english.size(); ++i) {
        SCOPED_TRACE(english.at(i).text);
        EXPECT_EQ(row(guids.at(i))->voiceTranslateStatus, QNVoiceMessageTranslateStatusSuccess);
        const QString text = row(guids.at(i))->voiceTranslateText;
        for (const QString &word : english.at(i).words)
            EXPECT_TRUE(text.split(QLatin1Char(' ')).contains(word)) << text.toStdString();
        EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(guids.at(i))->voiceTranslateText, text);
        QNMessageOfVoiceCell *cell = voiceCell(guids.at(i));
        ASSERT_TRUE(cell && cell->translateLabel());
        EXPECT_EQ(cell->translateLabel()->text(), text);
    }
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-voice-text-english"));

    // Back to Chinese: a Chinese voice nobody registered is not heard.
    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeChinese, {});
    const QString chinese = sendVoice(voiceBytes("明天上午十点可以吗", "cmn", QStringLiteral("chinese")), 3);
    ASSERT_TRUE(until([&] { return voiceFetched(chinese); }));
    settle();
    translateFromMenu(chinese);
    ASSERT_TRUE(until([&] { return row(chinese)->voiceTranslateStatus == QNVoiceMessageTranslateStatusEmpty; }));
    EXPECT_TRUE(row(chinese)->voiceTranslateText.isEmpty());
    QNMessageOfVoiceCell *failed = voiceCell(chinese);
    ASSERT_TRUE(failed && failed->translateStateLabel());
    EXPECT_EQ(failed->translateStateLabel()->text(), QStringLiteral("转换失败"));
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-voice-text-chinese-unheard"));
}

TEST_F(ChatScreenServer, APlacePickedFromTheMoreMenuReachesTheServerAsALocationMessageAndOpensOnATap)
{
    server->answerAsService(service, [](const lumora::MessageService::Message &) { return textContent(QStringLiteral("位置已收到")); });
    // The map service's searches beside the messages, on the same server.
    lumora::MapPlaceService places(server.server(), server->config().staticMap, lumora::MapPlaceSettings{});
    auto source = std::make_shared<maps::ScriptedLocationSource>();
    maps::setSharedLocationSource(source);
    openFromList();
    ASSERT_TRUE(chat);
    chat->didClickMoreTypeLocation();
    settle();
    auto *picker = qobject_cast<KVLocationSearchController *>(navigation->topViewController());
    ASSERT_TRUE(picker);
    maps::LocationResult here;
    here.coordinate = maps::MapCoordinate{39.915, 116.404};
    source->answer(here);
    ASSERT_TRUE(until([&] { return picker->roundPois().size() >= 3; }));
    picker->didSelectRowAtIndexPath(picker->addressTable(), platform::IndexPath{0, 2});
    const maps::MapPoi place = picker->roundPois().at(2);
    testsupport::tap(picker->doneButton());
    settle();
    ASSERT_EQ(navigation->topViewController(), chat);
    ASSERT_EQ(ownGuids().size(), 1);
    const QString guid = ownGuids().first();
    ASSERT_TRUE(until([&] { return row(guid) && row(guid)->status == KVMessageStatusSuccess; }));
    const auto onServer = service.messageWithGuid(guid);
    ASSERT_TRUE(onServer);
    EXPECT_EQ(onServer->content.value(QStringLiteral("content")).toString(), place.name);
    EXPECT_EQ(onServer->content.value(QStringLiteral("filename")).toString(), place.address);
    EXPECT_DOUBLE_EQ(onServer->content.value(QStringLiteral("latitude")).toString().toDouble(), place.pt.latitude);
    EXPECT_DOUBLE_EQ(onServer->content.value(QStringLiteral("longitude")).toString().toDouble(), place.pt.longitude);
    EXPECT_EQ(row(guid)->msgType, KVMessageTypeLocation);

    // Tapped, it opens on the hand-off screen at the same place.
    QNBaseMessageCell *cell = cellOf(guid);
    ASSERT_TRUE(cell);
    cell->contentTapGes();
    settle();
    auto *handOff = qobject_cast<KVMapNavigateController *>(navigation->topViewController());
    ASSERT_TRUE(handOff);
    EXPECT_EQ(handOff->title(), place.name);
    EXPECT_DOUBLE_EQ(handOff->latitude(), place.pt.latitude);
    EXPECT_EQ(handOff->addressLabel()->text(), place.address);
    testsupport::screenshot(window.get(), QStringLiteral("chat-server-location-opened"));
    maps::setSharedLocationSource(nullptr);
}
