// Sticker pages against the in-process server's HTTP side: a sticker takes touches only once its
// picture came, and one the server does not have never does.
#include "EmojiPanelTestSupport.h"

#include "KVAppSettings.h"
#include "KVImageCache.h"
#include "KVLocalizedHelper.h"
#include "KVWebImageManager.h"
#include "QNEmojiPages.h"

#include <ServerHttp.h>
#include <TestServer.h>
#include <TestSupport.h>
#include <platform/Device.h>
#include <platform/ui/ImageView.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <atomic>
#include <future>

using testsupport::waitUntil;

namespace {

// What reached the panel's delegate: the stickers chosen, by name.
struct StickerKeys : QNEmojiMenuViewDelegate {
    QStringList chosen;
    void emojiKeyboardDidSelectedEmojiItem(QNEmojiMenuView *, const QNEmojiPtr &emoji) override { chosen << emoji->emojiName; }
};

QByteArray stickerPng(const QColor &colour)
{
    QImage image(120, 120, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

class EmojiStickerServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isStarted());
        writeSettings(true);
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        savedScreen = platform::Device::current().screen();
        panel = std::make_unique<QNEmojiMenuView>();
        panel->setDelegate(&keys);
        panel->setFrame(QRectF(0, 0, savedScreen.size.width(), 240));
        panel->show();
    }
    void TearDown() override
    {
        panel.reset();
        release.set_value();
        server->http().setHandler(heldPath, {});
        writeSettings(false);
        KVImageCache::sharedImageCache().clearMemory();
        KVImageCache::sharedImageCache().waitForDiskQueue();
    }
    void writeSettings(bool on)
    {
        const QString path = KVAppSettings::settingsPath();
        if (on) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(server.appSettings()).toJson());
        } else {
            QFile::remove(path);
        }
        KVAppSettings::shared().reload();
    }
    // A file name of the server's kind (a hash and the extension), of this test's own, so no
    // cache of an earlier test holds its picture.
    static QString fileName(const char *seed)
    {
        const QString test = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        return QString::fromLatin1(QCryptographicHash::hash((test + QLatin1String(seed)).toUtf8(), QCryptographicHash::Md5).toHex()) +
               QStringLiteral(".png");
    }
    static QNEmojiPtr sticker(const QString &name, const QString &url)
    {
        auto e = std::make_shared<QNEmoji>();
        e->emojiName = name;
        e->type = QNEmojiTypeFunSticker;
        e->emojiURL = url;
        return e;
    }
    // The panel on a sticker group (type 3: pictures without captions) after a face group; the
    // sticker page's grid.
    platform::CollectionView *showStickers(const QNEmojiList &items)
    {
        auto faces = std::make_shared<QNEmojiGroup>();
        faces->type = 0;
        faces->groupID = QStringLiteral("0");
        auto stickers = std::make_shared<QNEmojiGroup>();
        stickers->type = 3;
        stickers->groupID = QStringLiteral("3");
        stickers->groupIcon = stickers->groupIconHigh = QStringLiteral("icon_chat_input_emoji_bar_fun");
        stickers->data = items;
        panel->setEmojiGroupData({faces, stickers});
        panel->emojiMenuBottomBar()->setCurIndexPath({0, 1});
        panel->layoutIfNeeded();
        panel->collectionView()->layoutIfNeeded();
        auto *page = qobject_cast<QNEmojiScrollImageCell *>(panel->collectionView()->cellForItemAtIndexPath({1, 0}));
        return page ? page->collectionView() : nullptr;
    }
    QNEmojiImageItemCell *itemCell(platform::CollectionView *grid, qint64 row)
    {
        grid->layoutIfNeeded();
        return qobject_cast<QNEmojiImageItemCell *>(grid->cellForItemAtIndexPath({0, row}));
    }

    testsupport::ManualClock clock;
    testsupport::TestServer server;
    platform::ScreenMetrics savedScreen;
    std::unique_ptr<QNEmojiMenuView> panel;
    StickerKeys keys;
    // A path whose answer waits on the HTTP side's worker until the test lets it go.
    QString heldPath = QStringLiteral("/none");
    std::promise<void> release;
};

} // namespace

TEST_F(EmojiStickerServer, AStickerTakesATapOnlyOnceItsPictureCameAndAMissingOneNever)
{
    // The first sticker's picture is held on the server until the test lets it go; the second
    // is answered at once; the third the server does not have.
    const QString heldName = fileName("held");
    const QString readyName = fileName("ready");
    const QString missingName = fileName("missing");
    heldPath = QStringLiteral("/files/") + heldName;
    const QByteArray heldPicture = stickerPng(QColor(250, 180, 40));
    std::shared_future<void> gate = release.get_future().share();
    auto arrived = std::make_shared<std::atomic<bool>>(false);
    server->http().setWorkerHandler(
        heldPath,
        [gate, heldPicture, arrived](const lumora::ServerHttp::Request &) {
            arrived->store(true);
            gate.wait();
            lumora::ServerHttp::Answer answer;
            answer.addHeader("Content-Type", "image/png");
            answer.body = heldPicture;
            return answer;
        },
        1, 4);
    ASSERT_TRUE(server->addServerFile(readyName, stickerPng(QColor(60, 170, 90))));
    const QString missingUrl = server->fileUrl(missingName);
    platform::CollectionView *grid = showStickers({sticker(QStringLiteral("held"), server->fileUrl(heldName)),
                                                   sticker(QStringLiteral("ready"), server->fileUrl(readyName)),
                                                   sticker(QStringLiteral("missing"), missingUrl)});
    ASSERT_TRUE(grid);

    // The held one has reached the server and waits there: it takes no tap.
    ASSERT_TRUE(waitUntil([&] { return arrived->load(); }));
    ASSERT_TRUE(waitUntil([&] {
        return itemCell(grid, 1) && !itemCell(grid, 1)->imageView()->image().isNull() && itemCell(grid, 1)->isUserInteractionEnabled();
    }));
    QNEmojiImageItemCell *held = itemCell(grid, 0);
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->imageView()->image().isNull());
    EXPECT_FALSE(held->isUserInteractionEnabled());
    testsupport::tap(held);
    EXPECT_TRUE(keys.chosen.isEmpty());

    // The answered one shows its picture and takes the tap.
    testsupport::tap(itemCell(grid, 1));
    EXPECT_EQ(keys.chosen, QStringList{QStringLiteral("ready")});

    // The missing one, once the downloader has given it up (the server answered 404), stays
    // without a picture and takes no tap.
    ASSERT_TRUE(waitUntil([&] { return KVWebImageManager::sharedManager().isFailedURL(QUrl(missingUrl)); }));
    testsupport::drainEvents();
    EXPECT_EQ(server->httpLog().requestsFor(QStringLiteral("/files/") + missingName).value(0).status, 404);
    QNEmojiImageItemCell *missing = itemCell(grid, 2);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->imageView()->image().isNull());
    EXPECT_FALSE(missing->isUserInteractionEnabled());
    testsupport::tap(missing);
    EXPECT_EQ(keys.chosen, QStringList{QStringLiteral("ready")});

    // Let go, the held picture comes and the sticker takes its tap.
    release.set_value();
    release = std::promise<void>(); // TearDown lets go of a fresh one
    ASSERT_TRUE(waitUntil([&] { return itemCell(grid, 0) && itemCell(grid, 0)->isUserInteractionEnabled(); }));
    EXPECT_FALSE(itemCell(grid, 0)->imageView()->image().isNull());
    testsupport::tap(itemCell(grid, 0));
    EXPECT_EQ(keys.chosen, (QStringList{QStringLiteral("ready"), QStringLiteral("held")}));
    testsupport::screenshot(panel.get(), QStringLiteral("emoji_sticker_page_loaded"));
}
