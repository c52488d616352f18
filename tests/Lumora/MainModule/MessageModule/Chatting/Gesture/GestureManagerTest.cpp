/*
 * Exercises the shared gesture manager that turns taps, double taps and long presses on message
 * cells into screens or calls to the chat. A fake chat screen shows the rows in a real table,
 * makes the manager each cell's gesture delegate, and logs calls that come back as strings. Tests
 * tap a cell or call the manager directly, settle the clock and the event loop, then check the
 * screen on top and the log. The manager is one object for the whole process, so set-up points it
 * at the fake and tear-down unhooks it.
 */
#include "KVApp.h"
#include "../MessageCell/MessageCellFixture.h"

#include "KVAudioPlayController.h"
#include "KVChatContentReviewController.h"
#include "KVMapNavigateController.h"
#include "QNBrowserContainerController.h"
#include "QNMessageCellGestureManager.h"
#include "KVImageCache.h"
#include "QNAssetNetworkLoaders.h"
#include "QNMessageOfVideoCell.h"
#include "QNMessageOfVoiceCell.h"
#include "QNVideoPreviewController.h"
#include "QNMessageUtility.h"
#include "KVFileViewerBars.h"
#include "QNReceivedFilesVC.h"

#include <platform/DispatchQueue.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/TableView.h>
#include <platform/ui/Window.h>

#include <QFileInfo>
#include <QJsonDocument>

namespace {

// A chat screen as the gesture manager sees it: a table of the given rows, the stored row of
// the long-press menu, and a record of what reached it.
class FakeChat : public platform::ViewController,
                 public QNMessageCellGestureManagerDelegate,
                 public platform::TableViewDataSource,
                 public platform::TableViewDelegate {
public:
    KVChatLinks links = KVApp::shared().chatLinks();
    QList<KVMessageItemPtr> rows;
    // Calls in the order they arrived, as "kind:detail" strings. Tests compare the whole list, so
    // an extra call fails them as surely as a missing one.
    QStringList events;
    // Row -1 stands for no row stored, which lets a test tell an untouched selection from row 0.
    platform::IndexPath selected{0, -1};
    // What the three row methods (long press, voice to text, retry) return. The manager keeps the
    // row it stored only if the answer is true.
    bool answersRowMethods = true;
    KVContactItemPtr user;
    // Null until viewDidLoad() has run, so the screen must be in the window before rows are shown.
    QPointer<platform::TableView> table;

    void viewDidLoad() override
    {
        table = new platform::TableView(platform::TableView::Style::Plain, view());
        table->setDataSource(this);
        table->setDelegate(this);
    }
    void viewDidLayoutSubviews() override { table->setFrame(QRectF(0, 0, view()->width(), view()->height())); }
    qint64 numberOfRowsInSection(platform::TableView *, qint64) override { return rows.size(); }
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *t, const platform::IndexPath &i) override
    {
        auto *cell = QNTableViewCellUtility::dequeueReusableQNMessageCellWithMessage(rows.at(i.row), i, t);
        cell->configChateMessageCell(rows.at(i.row), i, 1, false);
        // Set on each pass because the cell may be a recycled one. Without it a tap on the cell
        // would not reach the manager.
        cell->setGestureDelegate(&QNMessageCellGestureManager::sharedManager());
        return cell;
    }
    double heightForRowAtIndexPath(platform::TableView *, const platform::IndexPath &i) override
    {
        return QNTableViewCellUtility::heightForRowWithMessage(rows.at(i.row), 1);
    }
    // Gives null for a row that is scrolled out of view, since the table holds cells only for rows
    // on screen. Callers use it for visible rows.
    QNBaseMessageCell *cellAt(qint64 row) const
    {
        return qobject_cast<QNBaseMessageCell *>(table->cellForRowAtIndexPath(platform::IndexPath{0, row}));
    }

    platform::IndexPath menuControllerSelectedIndexPath() const override { return selected; }
    void setMenuControllerSelectedIndexPath(const platform::IndexPath &i) override { selected = i; }
    const KVChatLinks &cellGestureLinks() override { return links; }
    platform::NavigationController *cellGestureResponseNavigationController() override { return navigationController(); }
    platform::TableView *cellGestureResponseTableView() override { return table; }
    QList<KVMessageItemPtr> cellGestureResponseDataSource() override { return rows; }
    qint64 cellGestureResponseChatType() override { return 1; }
    KVContactItemPtr cellGestureResponseChatUser() override { return user; }
    bool cellGestureLongPressCell(QNBaseMessageCell *cell, const QRectF &rect) override
    {
        // Logs the stored row as it stands during the call, not the row of the cell. That shows
        // whether the manager stored it before asking: a press on row 0 with a 120 wide rectangle
        // gives "menu:<guid>:row0:120".
        events << QStringLiteral("menu:%1:row%2:%3").arg(cell->message()->guid).arg(selected.row).arg(rect.width());
        return answersRowMethods;
    }
    void cellGetureClickResendMessage(const KVMessageItemPtr &m) override { events << "resend:" + m->guid; }
    void cellGetureClickCancelMessage(const KVMessageItemPtr &m) override { events << "cancel:" + m->guid; }
    void cellGesturePlayVoiceOfMessageCell(QNMessageOfVoiceCell *cell) override { events << "play:" + cell->message()->guid; }
    bool messageCellDidClickTranslateAudioMessage(const KVMessageItemPtr &m) override
    {
        events << QStringLiteral("toText:%1:row%2").arg(m->guid).arg(selected.row);
        return answersRowMethods;
    }
    bool messageCellDidRetryTranslate(const KVMessageItemPtr &m) override
    {
        events << QStringLiteral("retry:%1:row%2").arg(m->guid).arg(selected.row);
        return answersRowMethods;
    }
    void cellGestureClickApplyMessageWithMsgid(qint32 id) override { events << QStringLiteral("jump:%1").arg(id); }
    void cellGestureResetInputStatus() override { events << "resetInput"; }
};

class GestureManager : public MessageCellTest {
protected:
    testsupport::ManualClock clock;
    platform::Window window;
    FakeChat *chat = new FakeChat;
    platform::NavigationController *nav = new platform::NavigationController(chat);
    QNMessageCellGestureManager &manager = QNMessageCellGestureManager::sharedManager();

    void SetUp() override
    {
        MessageCellTest::SetUp();
        chat->user = contact;
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        manager.setDelegate(chat);
        manager.setChatUser(contact);
    }
    void TearDown() override
    {
        // The manager outlives the test, so it must let go of this chat before the next test
        // starts.
        manager.setDelegate(nullptr);
        MessageCellTest::TearDown();
    }
    // Reloads and settles before returning, so cellAt() can find the new cells straight away.
    void show(const QList<KVMessageItemPtr> &rows)
    {
        chat->rows = rows;
        chat->table->reloadData();
        settle();
    }
    // Moves the manual clock by one second and then drains the event loop. Screen changes and
    // timed work finish here, so checks on top() belong after it.
    void settle()
    {
        clock.advance(1);
        testsupport::drainEvents();
    }
    platform::ViewController *top() const { return nav->topViewController(); }
    static KVMessageItemPtr file(const QString &name)
    {
        auto m = message(KVMessageTypeFile, false);
        m->filename = name;
        // Nothing listens at this address, so a download started from it fails instead of reaching
        // a server.
        m->fileurl = "http://127.0.0.1:1/files/" + name;
        return m;
    }
    static KVMessageItemPtr picture()
    {
        auto m = message(KVMessageTypePicture, false);
        // The size travels inside the content as JSON. The browser test reads it back as the
        // asset's original resolution of 300 by 200.
        m->content = QNMessageUtility::imageJsonDataSizeWithWight(300, 200);
        return m;
    }
};

TEST_F(GestureManager, ATapOpensTheViewerOfItsKind)
{
    auto location = message(KVMessageTypeLocation, false);
    location->content = QStringLiteral("外滩");
    location->filename = QStringLiteral("上海市黄浦区中山东一路");
    location->latitude = 31.24;
    location->longitude = 121.49;
    // The file name decides for file messages: "scan.JPEG" goes to the browser, which shows that
    // the extension's case does not matter, while "map.bmp" and "report.pdf" go to the file
    // screen.
    struct Case {
        KVMessageItemPtr message;
        const char *opens; // the top screen's class after the tap, or "" for none
    } cases[] = {
        {picture(), "QNBrowserContainerController"},
        {message(KVMessageTypeShortVideo, true), "QNBrowserContainerController"},
        {file("scan.JPEG"), "QNBrowserContainerController"},
        {file("report.pdf"), "QNReceivedFilesVC"},
        {file("map.bmp"), "QNReceivedFilesVC"},
        {location, "KVMapNavigateController"},
        {message(KVMessageTypeText, false), ""},
        {message(KVMessageTypeVoice, false), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("type %1 %2").arg(c.message->msgType).arg(c.message->filename).toStdString());
        // Back to the chat first, or the screen opened by the previous case would still be on top
        // and be taken for this one's result.
        nav->popToRootViewControllerAnimated(false);
        // Cleared in every round, so the check after the loop sees the log of the last case alone.
        // The voice must therefore stay last, at index 7.
        chat->events.clear();
        show({c.message});
        ASSERT_TRUE(chat->cellAt(0));
        chat->cellAt(0)->contentTapGes();
        settle();
        if (QString(c.opens).isEmpty()) {
            EXPECT_EQ(top(), chat);
        } else {
            ASSERT_NE(top(), chat);
            EXPECT_STREQ(top()->metaObject()->className(), c.opens);
            EXPECT_TRUE(chat->events.contains("resetInput"));
        }
    }
    // The voice was handed to the screen to play; the text went nowhere.
    EXPECT_EQ(chat->events, QStringList{"play:" + cases[7].message->guid});

    // The location is opened again to check what the map screen was given: the message's content
    // becomes the title and its file name becomes the address.
    nav->popToRootViewControllerAnimated(false);
    show({location});
    chat->cellAt(0)->contentTapGes();
    settle();
    auto *map = qobject_cast<KVMapNavigateController *>(top());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->title(), QStringLiteral("外滩"));
    EXPECT_EQ(map->address(), QStringLiteral("上海市黄浦区中山东一路"));
    EXPECT_DOUBLE_EQ(map->latitude(), 31.24);
    EXPECT_DOUBLE_EQ(map->longitude(), 121.49);
    testsupport::screenshot(&window, "chatinput_gesture_map");

    const auto pdf = file("report.pdf");
    // 2048 bytes divided by 1024 is the "2.00KB" expected in the header below.
    pdf->filesize = 2048;
    nav->popToRootViewControllerAnimated(false);
    show({pdf});
    chat->cellAt(0)->contentTapGes();
    settle();
    auto *files = qobject_cast<QNReceivedFilesVC *>(top());
    ASSERT_TRUE(files);
    EXPECT_EQ(files->item(), pdf);
    // Its header names the file and its size; not downloaded, its bar offers the download.
    EXPECT_EQ(files->fileInfoView()->nameLabel()->text(), QStringLiteral("report.pdf"));
    EXPECT_EQ(files->fileInfoView()->sizeLabel()->text(), QStringLiteral("2.00KB"));
    EXPECT_EQ(files->toolView()->barStatus(), 0);
    EXPECT_TRUE(files->toolView()->downBtn()->isVisible());
    testsupport::screenshot(&window, "chatinput_gesture_file");
}

TEST_F(GestureManager, TheBrowserTakesEveryPictureAndVideoStartingAtTheTappedOne)
{
    const auto first = picture();
    const auto text = message(KVMessageTypeText, false);
    const auto tapped = picture();
    const auto video = message(KVMessageTypeShortVideo, true);
    video->content = QNMessageUtility::imageJsonDataSizeWithWight(720, 1280);
    const auto bmp = file("map.bmp");
    const auto pdf = file("report.pdf");
    // Of these six rows the browser takes four: both pictures, the video and the bmp file. The
    // text and the pdf are left out, so the tapped row 2 becomes asset 1.
    show({first, text, tapped, video, bmp, pdf});

    chat->cellAt(2)->contentTapGes();
    settle();
    auto *browser = qobject_cast<QNBrowserContainerController *>(top());
    ASSERT_TRUE(browser);
    const auto assets = browser->assets();
    ASSERT_EQ(assets.size(), 4);
    QList<qint64> types;
    for (const auto &a : assets)
        types << a->type;
    EXPECT_EQ(types, (QList<qint64>{QNAssetTypePicture, QNAssetTypePicture, QNAssetTypeVideo, QNAssetTypePicture}));
    // A bmp file joins the browser's list as a picture here, although a tap on its own row opens
    // the file screen.
    EXPECT_EQ(assets[3]->fileName, "map.bmp");
    EXPECT_EQ(browser->initialIndex(), 1u);
    EXPECT_EQ(browser->currentIndex(), 1u);
    // The chat type is the 1 that the fake screen answers, and the chat id is the one the
    // fixture's messages carry.
    EXPECT_EQ(browser->chatType(), 1);
    EXPECT_EQ(browser->chatId(), kChat);
    EXPECT_EQ(browser->fromType(), 0);
    // Rows on screen open from their picture views.
    EXPECT_TRUE(assets[1]->fromView);
    EXPECT_EQ(assets[1]->originResolution, QSizeF(300, 200));
}

TEST_F(GestureManager, OnlyTheBrowserOpensWhenAnotherScreenIsOnTop)
{
    const auto pic = picture();
    const auto pdf = file("report.pdf");
    auto location = message(KVMessageTypeLocation, false);
    show({pic, pdf, location});
    // The cells are fetched while the chat is still on top, so that taps can be sent from them
    // after another screen has covered it.
    QNBaseMessageCell *cells[] = {chat->cellAt(0), chat->cellAt(1), chat->cellAt(2)};
    auto *other = new platform::ViewController;
    nav->pushViewController(other, false);
    settle();

    // The two taps that must open nothing come first. The picture's tap changes the top screen, so
    // after it the check against the other screen could no longer hold.
    cells[2]->contentTapGes();
    cells[1]->contentTapGes();
    settle();
    EXPECT_EQ(top(), other);
    cells[0]->contentTapGes();
    settle();
    EXPECT_TRUE(qobject_cast<QNBrowserContainerController *>(top()));
}

TEST_F(GestureManager, RowMethodsStoreTheRowFirstAndOnlyWhenAnswered)
{
    const auto text = message(KVMessageTypeText, true);
    const auto voice = message(KVMessageTypeVoice, false);
    show({text, voice});
    for (bool answered : {true, false}) {
        SCOPED_TRACE(answered);
        chat->answersRowMethods = answered;
        // Each round starts with no stored row. When answered, the selection goes from -1 to 0 and
        // then to 1. When not, it is back at -1 after each call, although the log still shows
        // row0, row1 and row1.
        chat->selected = platform::IndexPath{0, -1};
        chat->events.clear();
        manager.messageCellDidLongPress(chat->cellAt(0), platform::IndexPath{0, 0}, QRectF(0, 0, 120, 40));
        EXPECT_EQ(chat->selected.row, answered ? 0 : -1);
        manager.messageCellDidClickTranslateAudioMessage(voice, platform::IndexPath{0, 1});
        EXPECT_EQ(chat->selected.row, answered ? 1 : -1);
        manager.messageCellDidRetryTranslate(voice, platform::IndexPath{0, 1});
        EXPECT_EQ(chat->selected.row, answered ? 1 : -1);
        // Each was asked with its row already stored.
        EXPECT_EQ(chat->events, (QStringList{"menu:" + text->guid + ":row0:120", "toText:" + voice->guid + ":row1",
                                             "retry:" + voice->guid + ":row1"}));
    }
    chat->events.clear();
    manager.messageCellDidClickResendBtn(text);
    manager.messageCellDidClicCancelBtn(text);
    // The two avatar calls must leave no trace: the expected log holds only the resend and the
    // cancel.
    manager.messageCellDidClickAvatorView(true, 1, text);
    manager.messageCellDidLongPressAvatorView(text, 1);
    EXPECT_EQ(chat->events, (QStringList{"resend:" + text->guid, "cancel:" + text->guid}));
}

TEST_F(GestureManager, AQuoteTapJumpsToTheQuotedIdOrZero)
{
    // The content is a run of JSON pieces separated by ".^|". The id counts only if the first
    // piece has type 9, and it may be a string or a number. In the third case the quote comes
    // second, so the result is 0, as it is for plain or empty text.
    const std::pair<QString, qint32> cases[] = {
        {R"({"type":"9","id":"4242","uid":"7","msg":"hi","time":"1"}.^|{"type":"1","msg":"ok"})", 4242},
        {R"({"type":"9","id":77}.^|)", 77},
        {R"({"type":"1","msg":"ok"}.^|{"type":"9","id":"5"}.^|)", 0},
        {QStringLiteral("plain text"), 0},
        {QString(), 0},
    };
    for (const auto &[content, id] : cases) {
        SCOPED_TRACE(content.toStdString());
        chat->events.clear();
        auto m = message(KVMessageTypeText, false);
        m->content = content;
        manager.messageCellDidSingleTapApplyMessage(m);
        // A jump is reported even when no quote is found, with id 0, so the chat screen has to
        // cope with that value.
        EXPECT_EQ(chat->events, QStringList{QStringLiteral("jump:%1").arg(id)});
    }
}

TEST_F(GestureManager, ADoubleTapOpensTheReaderOrThePlayer)
{
    // No rows are needed, because the double taps are handed to the manager directly with a
    // message and no cell.
    show({});
    for (auto type : {KVMessageTypePicture, KVMessageTypeLocation, KVMessageTypeFile, KVMessageTypeShortVideo}) {
        SCOPED_TRACE(int(type));
        manager.messageCellDidDoubleTap(message(type, false), false);
        settle();
        EXPECT_EQ(top(), chat);
        EXPECT_FALSE(chat->presentedViewController());
    }
    // The text reader is pushed, so it is looked for on top of the navigation stack. The voice
    // player below is presented over it, so it is looked for as the presented screen.
    const auto text = message(KVMessageTypeText, false);
    manager.messageCellDidDoubleTap(text, false);
    settle();
    auto *reader = qobject_cast<KVChatContentReviewController *>(top());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->message(), text);
    nav->popToRootViewControllerAnimated(false);
    settle();

    auto voice = message(KVMessageTypeVoice, false);
    voice->fileurl = "http://127.0.0.1:1/files/v.aac";
    manager.messageCellDidDoubleTap(voice, false);
    settle();
    auto *player = qobject_cast<KVAudioPlayController *>(nav->presentedViewController());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->audio()->fileurl, voice->fileurl);
    // Not on the phone: the screen gives it a place in the voice folder, under the address's name.
    EXPECT_EQ(QFileInfo(player->audio()->filepath).fileName(), QStringLiteral("v.aac"));
    // The download fails (nothing listens there); once its message has gone, the page above the
    // bar closes the screen.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // The message may be split between the HUD's two labels, so both texts are joined before
        // comparing.
        for (platform::ProgressHUD *hud : player->view()->findChildren<platform::ProgressHUD *>())
            if (hud->label()->text() + hud->detailsLabel()->text() == QStringLiteral("语音下载失败，请稍后重试"))
                return true;
        return false;
    }));
    // Two settles give the failure message two seconds of clock time to go away before the tap.
    settle();
    settle();
    testsupport::tap(player->bgView(), QPointF(20, 100));
    settle();
    EXPECT_FALSE(nav->presentedViewController());
}

TEST_F(GestureManager, WithoutADelegateGesturesAreDroppedAndAGoneScreenClearsItself)
{
    const auto pic = picture();
    show({pic});
    // This cell belongs to the fixture's chat, which stays on screen but is no longer the
    // manager's delegate. Its log must stay empty once the replacement has been deleted.
    auto *cell = chat->cellAt(0);
    {
        auto *gone = new FakeChat;
        manager.setDelegate(gone);
        EXPECT_EQ(manager.delegate(), gone);
        // The manager must notice the deletion by itself. If it kept a plain pointer, the calls
        // below would reach a destroyed object.
        delete gone;
    }
    EXPECT_EQ(manager.delegate(), nullptr);
    cell->contentTapGes();
    manager.messageCellDidClickResendBtn(pic);
    manager.messageCellDidDoubleTap(message(KVMessageTypeText, false), false);
    manager.messageCellDidLongPress(cell, platform::IndexPath{0, 0}, QRectF());
    settle();
    EXPECT_EQ(top(), chat);
    EXPECT_TRUE(chat->events.isEmpty());
}

} // namespace

TEST_F(GestureManager, AVideoNotDownloadedWhoseBubbleScrolledAwayOpensOnThePosterItsCellCached)
{
    // The loaders are shared by all assets, so the end of the test sets them back to empty.
    installQNAssetNetworkLoaders();
    const auto tapped = picture();
    auto video = message(KVMessageTypeShortVideo, false);
    video->fileurl = QStringLiteral("http://127.0.0.1:1/files/0123456789abcdef0123456789abcdef.mp4");
    video->filename = QStringLiteral("0123456789abcdef0123456789abcdef.mp4");
    video->content = QNMessageUtility::imageJsonDataSizeWithWight(720, 1280);
    video->width = 720;
    video->height = 1280;
    QList<KVMessageItemPtr> rows{tapped};
    // Thirty text rows fill rows 1 to 30 and push the video to row 31, out of view. It then has no
    // cell, and so no picture view to open from.
    for (int i = 0; i < 30; ++i)
        rows << message(KVMessageTypeText, i % 2);
    rows << video;
    show(rows);
    ASSERT_EQ(chat->table->cellForRowAtIndexPath(platform::IndexPath{0, 31}), nullptr) << "the video's row is off screen";

    // The poster the video cell showed earlier, kept by the shared cache on disk only.
    const QStringList cellSize = QNMessageUtility::calculateCellVideoSizeWithMessage(video);
    // The address is built from the size the cell would use, because the cache key comes from the
    // address. Another size could give a key under which the browser finds nothing.
    const QUrl poster = QNMessageOfVideoCell::posterURL(video, cellSize.value(0).toInt(), cellSize.value(1).toInt());
    QImage picture(90, 160, QImage::Format_RGB32);
    picture.fill(QColor(20, 140, 60));
    KVImageCache &cache = KVImageCache::sharedImageCache();
    cache.storeImage(picture, {}, KVImageCache::cacheKeyForURL(poster), true);
    // The write must reach the disk before the memory copy is dropped, or neither place might hold
    // the poster when the browser looks for it.
    cache.waitForDiskQueue();
    cache.clearMemory();

    chat->cellAt(0)->contentTapGes();
    settle();
    auto *browser = qobject_cast<QNBrowserContainerController *>(top());
    ASSERT_TRUE(browser);
    const auto assets = browser->assets();
    ASSERT_EQ(assets.size(), 2);
    EXPECT_TRUE(assets[0]->fromView) << "the row on screen opens from its picture";
    EXPECT_FALSE(assets[1]->fromView);
    EXPECT_EQ(assets[1]->posterURL(), poster) << "the asset looks for what the cell cached";

    // Turned to the video: its page shows the poster while the video is not there.
    QWidget *surface = browser->pageViewController()->view();
    // A drag from 85 to 15 percent of the width, leftwards, turns from asset 0 to asset 1. The
    // manual clock is passed in so that time moves along with the drag.
    testsupport::drag(surface, QPointF(surface->width() * 0.85, surface->height() / 2),
                      QPointF(surface->width() * 0.15, surface->height() / 2), 12, &clock, 0.05);
    settle();
    auto *page = qobject_cast<QNVideoPreviewController *>(browser->currentPreviewCtl());
    ASSERT_TRUE(page);
    // The poster comes from the disk cache off the main thread, then shows.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !page->placeholder()->image().isNull(); })) << "not black";
    const QImage shown = page->placeholder()->image();
    EXPECT_EQ(shown.size(), picture.size());
    // The middle pixel of the 90 by 160 picture. Together with the size it shows that this very
    // poster came back, not some other image.
    EXPECT_EQ(shown.pixelColor(45, 80), QColor(20, 140, 60));
    testsupport::screenshot(&window, "browser_video_poster");

    // The disk cache would otherwise keep the poster for later tests, which could then find a
    // picture they never stored.
    cache.clearDisk();
    cache.waitForDiskQueue();
    QNAsset::setLoaders({});
}

TEST_F(GestureManager, AVideosPosterIsReadFromTheDiskCacheOffTheMainThread)
{
    installQNAssetNetworkLoaders();
    auto asset = QNAsset::assetWithVideoURL(QUrl(QStringLiteral("http://127.0.0.1:1/files/0123456789abcdef0123456789abcdef.mp4")));
    asset->originResolution = QSizeF(720, 1280);
    QImage picture(90, 160, QImage::Format_RGB32);
    picture.fill(QColor(20, 140, 60));
    KVImageCache &cache = KVImageCache::sharedImageCache();
    cache.storeImage(picture, {}, KVImageCache::cacheKeyForURL(asset->posterURL()), true);
    cache.waitForDiskQueue();
    cache.clearMemory();

    // What the page asks at once reads no disk: the poster is not there yet.
    EXPECT_TRUE(asset->displayPlaceholderImage().isNull());
    QImage found;
    bool onMain = false;
    // The callback writes to the two locals by reference, so the test must not leave its scope
    // normally before the answer has come; the wait below sees to that.
    asset->findPosterImage([&](const QImage &poster) {
        found = poster;
        onMain = platform::isMainThread();
    });
    EXPECT_TRUE(found.isNull()) << "answered before the cache was read elsewhere";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !found.isNull(); }));
    // The read happens elsewhere, but the answer has to arrive on the main thread, where views may
    // be touched.
    EXPECT_TRUE(onMain);
    EXPECT_EQ(found.pixelColor(45, 80), QColor(20, 140, 60));
    EXPECT_EQ(asset->displayPlaceholderImage().pixelColor(45, 80), QColor(20, 140, 60)) << "kept as the placeholder";

    cache.clearDisk();
    cache.waitForDiskQueue();
    QNAsset::setLoaders({});
}

TEST_F(GestureManager, TheViewABrowserOpensFromGivesItsPictureAsPlaceholder)
{
    const QImage red = [] {
        QImage i(8, 8, QImage::Format_RGB32);
        i.fill(Qt::red);
        return i;
    }();
    const struct {
        const char *name;
        // A function and not a ready view, so each round builds its own and the unique_ptr below
        // can own and destroy it.
        std::function<QObject *()> view;
        bool placeholder;
    } rows[] = {
        {"a picture view", [&] { return new platform::ImageView(red); }, true},
        {"a picture view without a picture", [] { return new platform::ImageView; }, false},
        {"another view", [] { return new platform::View; }, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto asset = QNAsset::assetWithVideoURL(QUrl(QStringLiteral("http://127.0.0.1:1/files/a.mp4")));
        std::unique_ptr<QObject> view(row.view());
        asset->setFromView(view.get());
        EXPECT_EQ(asset->fromView.data(), view.get());
        // Only an image view that holds a picture gives a placeholder. An empty image view and a
        // plain view are still remembered as the origin but leave the placeholder null.
        EXPECT_EQ(asset->placeholderImage.isNull(), !row.placeholder);
        if (row.placeholder) {
            EXPECT_EQ(asset->displayPlaceholderImage().pixelColor(1, 1), QColor(Qt::red));
        }
        // Destroying the view here must clear the asset's reference to it.
        view.reset();
        EXPECT_FALSE(asset->fromView) << "held weakly";
    }
}
