// The media browser end to end with the in-process server: the service sends the demo's media
// (a large photo, an animated picture, a clip) into the customer-service chat; a tap on the
// photo's bubble opens the browser, which shows the server's thumbnail, fetches the full-size
// picture when asked and saves its original bytes; drags turn to the animated picture and the
// clip, which plays; closing goes back to the chat. A picture that arrives in parts fills the
// page's ring, for its thumbnail and for its full-size picture.
#include "../Chat/ServerChatFixture.h"

#include "FakeMediaPlayer.h"

#include "FileVariantService.h"
#include "KVChatListController.h"
#include "KVImageCache.h"
#include "KVImageDisplayMenuView.h"
#include "KVPhotoPickerHelper.h"
#include "QNAssetNetworkLoaders.h"
#include "QNBrowserContainerController.h"
#include "QNGifPreviewController.h"
#include "QNImagePreviewController.h"
#include "QNRingProgressView.h"
#include "QNZoomingScrollView.h"
#include "QNVideoPreviewController.h"

#include <DemoSeed.h>
#include <platform/AudioSession.h>
#include <platform/MediaAuthorization.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/AnimatedImageView.h>
#include <platform/ui/Animation.h>
#include <platform/ui/Button.h>
#include <platform/ui/PageViewController.h>

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>

using testsupport::FakeMediaPlayer;
using testsupport::waitUntil;

namespace {

class BrowserServer : public ServerChatTest {
protected:
    void SetUp() override
    {
        ServerChatTest::SetUp();
        installQNAssetNetworkLoaders();
        platform::MediaAuthorization::setAuthorizationStatus(platform::MediaType::Photos,
                                                             platform::AuthorizationStatus::Authorized);
        platform::Animation::setAnimationsEnabled(true);
    }
    void TearDown() override
    {
        closeScreen();
        KVImageCache::sharedImageCache().clearMemory();
        KVImageCache::sharedImageCache().clearDisk();
        KVImageCache::sharedImageCache().waitForDiskQueue();
        QNAsset::setLoaders({});
        ServerChatTest::TearDown();
    }
    // Waits for the network and the background decodes without moving the clock (the downloads'
    // time-outs run on it); then what the end of a load posts for the next turn is delivered.
    bool arrives(const std::function<bool()> &condition)
    {
        const bool met = waitUntil([&] {
            testsupport::drainEvents();
            return condition();
        }, 20000);
        testsupport::drainEvents();
        return met;
    }
    // The customer-service conversation opened from the conversation list.
    // The path a file of the server is fetched under, and how often it was.
    qsizetype fetches(const QString &url) { return server->httpLog().requestsFor(QUrl(url).path()).size(); }
    void swipeToNext(QNBrowserContainerController *browser)
    {
        QWidget *surface = browser->pageViewController()->view();
        const double w = surface->width(), y = surface->height() / 2;
        testsupport::drag(surface, QPointF(w * 0.85, y), QPointF(w * 0.15, y), 12, &clock, 0.05);
        settle(2.0);
    }
    static QStringList albumFiles()
    {
        QStringList files;
        for (const auto &asset : KVPhotoPickerHelper::fetchAllAssets())
            files << asset.localIdentifier;
        return files;
    }

    FakeMediaPlayer::Install players;
    lumora::FileVariantService variants{server.server()};
};

} // namespace

TEST_F(BrowserServer, FromTheServicesPhotoThroughTheAnimatedPictureToThePlayingClipAndBack)
{
    openFromList();
    const QList<lumora::DemoSeed::DemoMedia> media = lumora::DemoSeed::demoMedia();
    ASSERT_EQ(media.size(), 3);
    QStringList urls, guids;
    for (const auto &m : media) {
        ASSERT_FALSE(m.bytes.isEmpty()) << m.extension.toStdString();
        const QString name = QString::fromLatin1(QCryptographicHash::hash(m.bytes, QCryptographicHash::Md5).toHex()) +
                             QLatin1Char('.') + m.extension;
        ASSERT_TRUE(server.server().addServerFile(name, m.bytes));
        urls << server.server().fileUrl(name);
        const auto sent = service.serviceSend(uid, m.content(urls.last()));
        guids << sent.guid;
        ASSERT_TRUE(until([&] { return this->guids().contains(sent.guid); }));
    }
    settle();

    // A tap on the photo's bubble: the browser over the chat's three media, on the photo.
    QNBaseMessageCell *bubble = cellOf(guids[0]);
    ASSERT_TRUE(bubble);
    bubble->contentTapGes();
    settle(1.0);
    QPointer<QNBrowserContainerController> browser = qobject_cast<QNBrowserContainerController *>(navigation->topViewController());
    ASSERT_TRUE(browser);
    const auto assets = browser->assets();
    ASSERT_EQ(assets.size(), 3);
    EXPECT_EQ(browser->currentIndex(), 0u);
    QList<qint64> types;
    for (const auto &a : assets)
        types << a->type;
    EXPECT_EQ(types, (QList<qint64>{QNAssetTypePicture, QNAssetTypeAnimatedPicture, QNAssetTypeVideo}));

    // The photo first shows the server's thumbnail; the full-size picture waits to be asked for.
    const auto photo = assets[0];
    ASSERT_TRUE(arrives([&] { return photo->hasUnderlyingAsset() && !photo->loadingInProgress(); }));
    EXPECT_EQ(fetches(QNAsset::thumbnailURLString(urls[0])), 1);
    EXPECT_EQ(fetches(urls[0]), 0);
    EXPECT_TRUE(photo->originImage.isNull());
    auto *picturePage = qobject_cast<QNImagePreviewController *>(browser->currentPreviewCtl());
    ASSERT_TRUE(picturePage);
    platform::Button *download = picturePage->menuControl()->downloadBtn();
    ASSERT_TRUE(download->isVisible());
    testsupport::screenshot(window.get(), QStringLiteral("browser_server_photo_thumbnail"));
    testsupport::tap(download);
    ASSERT_TRUE(arrives([&] { return !photo->originImage.isNull() && !photo->loadingInProgress(); }));
    EXPECT_EQ(fetches(urls[0]), 1);
    EXPECT_EQ(photo->originImage.size(), QSize(4000, 3000));
    EXPECT_EQ(picturePage->zoomScrollView()->assetImageView()->image().size(), QSize(4000, 3000));
    testsupport::screenshot(window.get(), QStringLiteral("browser_server_photo"));

    // Saved: the album gains the photo's original bytes.
    const QStringList before = albumFiles();
    testsupport::tap(picturePage->menuControl()->saveBtn());
    ASSERT_TRUE(arrives([&] { return albumFiles().size() == before.size() + 1; }));
    QString added;
    for (const QString &f : albumFiles())
        if (!before.contains(f))
            added = f;
    QFile saved(added);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), media[0].bytes);

    // On to the animated picture: its twelve frames play.
    swipeToNext(browser);
    ASSERT_EQ(browser->currentIndex(), 1u);
    auto *gifPage = qobject_cast<QNGifPreviewController *>(browser->currentPreviewCtl());
    ASSERT_TRUE(gifPage);
    ASSERT_TRUE(arrives([&] { return assets[1]->hasUnderlyingAsset() && !assets[1]->loadingInProgress(); }));
    settle();
    auto *gifView = qobject_cast<platform::AnimatedImageView *>(gifPage->zoomScrollView()->assetImageView());
    ASSERT_TRUE(gifView);
    ASSERT_TRUE(gifView->animatedImage());
    EXPECT_EQ(gifView->animatedImage()->frameCount(), 12);
    EXPECT_TRUE(gifView->isAnimating());
    testsupport::screenshot(window.get(), QStringLiteral("browser_animated_picture"));
    EXPECT_EQ(fetches(urls[1]), 1);

    // On to the clip: it plays from the server while it downloads, in the playback session.
    swipeToNext(browser);
    ASSERT_EQ(browser->currentIndex(), 2u);
    auto *videoPage = qobject_cast<QNVideoPreviewController *>(browser->currentPreviewCtl());
    ASSERT_TRUE(videoPage);
    ASSERT_TRUE(arrives([&] { return videoPage->player() != nullptr; }));
    auto *player = static_cast<FakeMediaPlayer *>(videoPage->player());
    EXPECT_TRUE(player->calls().contains(QStringLiteral("play")));
    const QUrl source = player->source();
    EXPECT_TRUE(source == QUrl(urls[2]) || source.isLocalFile()) << source.toString().toStdString();
    EXPECT_EQ(platform::AudioSession::sharedInstance().category(), platform::AudioSession::Category::Playback);
    ASSERT_TRUE(arrives([&] { return fetches(urls[2]) >= 1; }));
    EXPECT_EQ(browser->currentIndex(), 2u);

    // Closing returns to the chat and the audio session as it was.
    navigation->popViewControllerAnimated(true);
    settle(1.0);
    EXPECT_EQ(navigation->topViewController(), chat.data());
    EXPECT_TRUE(browser.isNull());
    EXPECT_NE(platform::AudioSession::sharedInstance().category(), platform::AudioSession::Category::Playback);
}

TEST_F(BrowserServer, TheRingFillsAsAPictureArrivesInPartsForItsThumbnailAndItsFullSizePicture)
{
    openFromList();
    const lumora::DemoSeed::DemoMedia photoMedia = lumora::DemoSeed::demoMedia().value(0);
    ASSERT_FALSE(photoMedia.bytes.isEmpty());
    const QString name = QString::fromLatin1(QCryptographicHash::hash(photoMedia.bytes, QCryptographicHash::Md5).toHex()) +
                         QLatin1Char('.') + photoMedia.extension;
    ASSERT_TRUE(server.server().addServerFile(name, photoMedia.bytes));
    const QString address = server.server().fileUrl(name);
    const QString thumbnail = QNAsset::thumbnailURLString(address);
    // Both bodies stop after their first kilobyte until they are let go.
    constexpr qint64 kFirstPart = 1024;
    server->setHttpFault(QUrl(thumbnail).path(), {.holdAfter = kFirstPart});
    server->setHttpFault(QUrl(address).path(), {.holdAfter = kFirstPart});
    const auto sent = service.serviceSend(uid, photoMedia.content(address));
    ASSERT_TRUE(until([&] { return this->guids().contains(sent.guid); }));
    settle();

    QNBaseMessageCell *bubble = cellOf(sent.guid);
    ASSERT_TRUE(bubble);
    bubble->contentTapGes();
    settle(1.0);
    auto *browser = qobject_cast<QNBrowserContainerController *>(navigation->topViewController());
    ASSERT_TRUE(browser);
    const auto photo = browser->assets().value(int(browser->currentIndex()));
    ASSERT_TRUE(photo);
    auto *page = qobject_cast<QNImagePreviewController *>(browser->currentPreviewCtl());
    ASSERT_TRUE(page);
    QNRingProgressView *ring = page->zoomScrollView()->loadingIndicator();

    // What the asset reports, in order.
    QList<double> fractions;
    const quintptr me = quintptr(photo.get());
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        QNAssetLoadingPregressNotification, [&](const platform::Notification &n) {
            const QVariantMap info = n.object.toMap();
            if (info.value(kLoadingAssetKey).value<quintptr>() == me)
                fractions << info.value(kAssetLoadedProgressKey).toDouble();
        });
    const auto rises = [&] {
        for (qsizetype i = 1; i < fractions.size(); ++i)
            if (fractions[i] < fractions[i - 1])
                return false;
        return !fractions.isEmpty() && fractions.last() == 1.0;
    };

    struct Step {
        const char *what;
        QString fetched;
        std::function<void()> start;
        std::function<bool()> loaded;
    } steps[] = {
        {"the thumbnail, as the page opens", thumbnail, [] {},
         [&] { return photo->hasUnderlyingAsset() && !photo->loadingInProgress(); }},
        {"the full-size picture, behind its button", address, [&] { testsupport::tap(page->menuControl()->downloadBtn()); },
         [&] { return !photo->originImage.isNull() && !photo->loadingInProgress(); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        fractions.clear();
        step.start();
        // The first part is in: the ring shows part of the whole, not nothing and not all.
        ASSERT_TRUE(arrives([&] { return server->heldBodyCount() == 1 && ring->progress() > 0; }));
        EXPECT_TRUE(ring->isVisibleTo(page->view()));
        EXPECT_LT(ring->progress(), 1.0);
        ASSERT_FALSE(fractions.isEmpty());
        EXPECT_DOUBLE_EQ(ring->progress(), fractions.last());
        testsupport::screenshot(window.get(), QStringLiteral("browser_ring_part_") + QString::number(&step - steps));
        server->releaseHeldBodies();
        ASSERT_TRUE(arrives(step.loaded));
        EXPECT_TRUE(rises()) << QDebug::toString(fractions).toStdString();
        EXPECT_GE(fractions.size(), 2);
        EXPECT_FALSE(ring->isVisibleTo(page->view())) << "loaded";
        EXPECT_EQ(fetches(step.fetched), 1);
    }
    EXPECT_EQ(photo->originImage.size(), QSize(4000, 3000));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// "查看原图", then the browser closed while the picture is still on its way: the download runs to
// its end, the picture lands in the cache, and the next look shows it without asking the server.
TEST_F(BrowserServer, AFullSizePictureAskedForArrivesInTheCacheThoughTheBrowserClosedMeanwhile)
{
    openFromList();
    const lumora::DemoSeed::DemoMedia photoMedia = lumora::DemoSeed::demoMedia().value(0);
    ASSERT_FALSE(photoMedia.bytes.isEmpty());
    const QString name = QString::fromLatin1(QCryptographicHash::hash(photoMedia.bytes, QCryptographicHash::Md5).toHex()) +
                         QLatin1Char('.') + photoMedia.extension;
    ASSERT_TRUE(server.server().addServerFile(name, photoMedia.bytes));
    const QString address = server.server().fileUrl(name);
    const QString thumbnail = QNAsset::thumbnailURLString(address);
    // The full-size picture's answer stops after its first kilobyte until it is let go.
    server->setHttpFault(QUrl(address).path(), {.holdAfter = 1024});
    const auto sent = service.serviceSend(uid, photoMedia.content(address));
    ASSERT_TRUE(until([&] { return this->guids().contains(sent.guid); }));
    settle();

    const auto openBrowser = [&]() -> QNBrowserContainerController * {
        QNBaseMessageCell *bubble = cellOf(sent.guid);
        if (!bubble)
            return nullptr;
        bubble->contentTapGes();
        settle(1.0);
        return qobject_cast<QNBrowserContainerController *>(navigation->topViewController());
    };
    QPointer<QNBrowserContainerController> browser = openBrowser();
    ASSERT_TRUE(browser);
    std::weak_ptr<QNAsset> photo = browser->assets().value(int(browser->currentIndex()));
    ASSERT_TRUE(arrives([&] {
        const auto p = photo.lock();
        return p && p->hasUnderlyingAsset() && !p->loadingInProgress();
    }));
    auto *page = qobject_cast<QNImagePreviewController *>(browser->currentPreviewCtl());
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->menuControl()->downloadBtn()->isVisible());
    testsupport::tap(page->menuControl()->downloadBtn());
    ASSERT_TRUE(arrives([&] { return server->heldBodyCount() == 1; }));

    // Closed: nothing holds the picture's asset any more.
    navigation->popViewControllerAnimated(true);
    settle(1.0);
    ASSERT_TRUE(browser.isNull());
    ASSERT_TRUE(photo.expired());

    // The answer let go: the whole picture reaches the cache.
    server->releaseHeldBodies();
    const QString key = KVImageCache::cacheKeyForURL(QUrl(address));
    ASSERT_TRUE(arrives([&] { return KVImageCache::sharedImageCache().diskImageDataExistsWithKey(key); }));
    EXPECT_EQ(fetches(address), 1);
    EXPECT_EQ(fetches(thumbnail), 1);

    // Opened again: the full-size picture, from the cache; the server is asked for nothing.
    browser = openBrowser();
    ASSERT_TRUE(browser);
    const auto again = browser->assets().value(int(browser->currentIndex()));
    ASSERT_TRUE(again);
    ASSERT_TRUE(arrives([&] { return again->hasUnderlyingAsset() && !again->loadingInProgress(); }));
    EXPECT_EQ(again->originImage.size(), QSize(4000, 3000));
    page = qobject_cast<QNImagePreviewController *>(browser->currentPreviewCtl());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->zoomScrollView()->assetImageView()->image().size(), QSize(4000, 3000));
    EXPECT_FALSE(page->menuControl()->downloadBtn()->isVisible()) << "no \"查看原图\" for a picture already whole";
    testsupport::screenshot(window.get(), QStringLiteral("browser_reopened_from_cache"));
    EXPECT_EQ(fetches(address), 1);
    EXPECT_EQ(fetches(thumbnail), 1);
}
