#pragma once

// A signed-in user of the in-process server (users, feedback, uploads) with the account row
// stored, and the account screens shown in a phone window inside a navigation controller.
#include "../../Calls/SignedInFixture.h"

#include "KVAccountDBHelper.h"
#include "KVMineUpload.h"
#include "KVNavigationController.h"
#include "KVPhotoPickerHelper.h"
#include "KVPhotoPickerPicListCell.h"
#include "KVPhotoPickerPicListVC.h"
#include "UserInfo/KVUserInfoSetController.h"

#include <FeedbackService.h>

#include <platform/Application.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/ImagePickerController.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>

// The bound of every wait on the server or the event loop: generous for a loaded machine (a
// wait that is met returns at once).
constexpr int kMineWaitMs = 30000;

class MineFixture : public SignedInFixture {
protected:
    void SetUp() override
    {
        SignedInFixture::SetUp();
        // Signed in last of all the rows the common database holds.
        auto account = std::make_shared<KVAccount>(*KVAccountManager::currentAccount());
        account->loginTime = QDateTime::currentSecsSinceEpoch() + uid;
        KVAccountManager::sharedManager().setAccount(account);
        ASSERT_TRUE(KVAccountDBHelper::insertOrReplaceAccount(account));
        platform::CameraSource::clearCaptures();
        platform::Application::shared().setOpenURLHandler([](const QUrl &) { return true; });
    }
    void TearDown() override
    {
        KVMineUpload::setUploader({});
        KVUserInfoSetController::setSignOutRequest({});
        platform::CameraSource::clearCaptures();
        platform::Application::shared().setOpenURLHandler({});
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        SignedInFixture::TearDown();
    }

    // A picture file of the test's own (not under the app's picture folders).
    QString pictureFile(const QString &name, QSize size = QSize(40, 30), QColor colour = Qt::red)
    {
        QDir().mkpath(testsupport::testHome() + "/picked");
        const QString path = testsupport::testHome() + "/picked/" + name;
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Shows the screen as the mine tab does: pushed in the app's navigation controller over the
    // tab's first screen, so its bar carries the app's own back item.
    platform::NavigationController *showPushed(platform::ViewController *screen)
    {
        auto *nav = new KVNavigationController(new platform::ViewController);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        nav->pushViewController(screen, false);
        testsupport::drainEvents();
        return nav;
    }
    // Picks pictures in the gallery as a user does: the files go into the photo library (which
    // holds nothing else), `open` brings up the picture list, the files' ticks are tapped in their
    // order and the list's button sends (or, nothing picked, its cancel closes it). Answers the
    // list's maximum, and the library copies in pickedPaths; -1 when no list came up.
    qint64 pickInGallery(const QStringList &files, const std::function<void()> &open, QStringList *pickedPaths = nullptr)
    {
        const QString library = KVPhotoPickerHelper::photoLibraryFolder();
        QDir(library).removeRecursively();
        QDir().mkpath(library);
        QStringList copies;
        for (const QString &f : files) {
            const QString to = QFileInfo(library + "/" + QFileInfo(f).fileName()).absoluteFilePath();
            EXPECT_TRUE(QFile::copy(f, to));
            copies << to;
        }
        if (pickedPaths)
            *pickedPaths = copies;
        open();
        KVPhotoPickerPicListVC *list = nullptr;
        const bool shown = testsupport::waitUntil(
            [&] {
                auto *nav = qobject_cast<platform::NavigationController *>(presented());
                list = nav ? qobject_cast<KVPhotoPickerPicListVC *>(nav->topViewController()) : nullptr;
                return list && list->isViewLoaded() && list->collectionView()->isVisible() && list->isLoaded();
            },
            kMineWaitMs);
        if (!shown)
            return -1;
        testsupport::drainEvents();
        for (const QString &path : copies)
            if (KVPhotoPickerPicListCell *cell = list->cellForAsset(path))
                testsupport::tap(cell->tickView());
        const qint64 max = list->config().maxNum;
        if (list->sendButton()->isEnabled())
            testsupport::tap(list->sendButton());
        else
            list->cancel();
        EXPECT_TRUE(testsupport::waitUntil([&] { return !presented(); }, kMineWaitMs));
        testsupport::drainEvents();
        return max;
    }
    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Every text of the overlay on a view, loading panels with a picture included (none: empty).
    static QString overlayText(QWidget *view)
    {
        platform::ProgressHUD *hud = platform::ProgressHUD::HUDForView(view);
        if (!hud || !hud->isVisible())
            return {};
        QStringList texts;
        for (platform::Label *label : hud->findChildren<platform::Label *>())
            if (!label->text().isEmpty() && label->isVisibleTo(hud))
                texts << label->text();
        return texts.join(QLatin1Char(' '));
    }

    lumora::UserService::User serverUser() { return *methods.users().user(uid); }

    // The server's account reply changes through the stored profile and balance.
    void setServerProfile(const QString &nickname, qint32 sex, qint64 balanceCents)
    {
        ASSERT_TRUE(methods.users().updateProfile(uid, {nickname, sex, std::nullopt}));
        ASSERT_TRUE(methods.users().setBalance(uid, balanceCents));
    }
};
