// Personal information against the in-process server: gender and avatar saved and shown, the
// nickname editor's limits, failures and late replies, and the bounded sign-out.
#include "KVApp.h"
#include "MineFixture.h"
#include "KVAppComposition.h"

#include "KVBoundedRequest.h"
#include "KVImageCache.h"
#include "KVMineAvatar.h"
#include "KVProgressHUD.h"
#include "UserInfo/KVEditTextController.h"
#include "UserInfo/KVUserInfoSetHeadCell.h"
#include "UserInfo/KVUserInfoSetNameCell.h"
#include "UserInfo/KVUserInfoUpdate.h"
#include "QNShortVideoController.h"
#include "QNShortVideoView.h"

#include <platform/NotificationCenter.h>
#include <platform/ui/Button.h>
#include <platform/ui/CaptureVideoPreviewView.h>
#include <platform/ui/TextView.h>

#include <QImageReader>
#include <QTextEdit>

using namespace platform;

namespace {

// Each test starts from one known state: a signed-in male account named 小明 with a fixed avatar
// address, the same in memory, in the database and on screen. The tests act through the screen's
// own sheets, rows and editor, then compare the places a change can reach: the request body, the
// server's user, the current account, the stored row and the visible cell. Requests are counted as
// running totals, so a later step expects 2 or 3, and updates counts the screen's callback in the
// same way. Replies come later, so each check follows a wait for its effect.
class UserInfo : public MineFixture {
protected:
    void SetUp() override
    {
        // Has to come first: the lines after it use the server and dereference the current
        // account.
        MineFixture::SetUp();
        setServerProfile(QStringLiteral("小明"), 1, 0);
        // A copy is edited and then handed over with setAccount, and the same values go into the
        // database, so memory and stored row agree when a test begins.
        auto account = std::make_shared<KVAccount>(*KVAccountManager::currentAccount());
        account->gender = KVAccountGenderMale;
        // The avatar tests look for this address again: it shows that an address was not replaced.
        account->avatarUrl = QStringLiteral("https://server/at-sign-in.png");
        KVAccountManager::sharedManager().setAccount(account);
        ASSERT_TRUE(KVAccountDBHelper::insertOrReplaceAccount(account));
        screen = new KVUserInfoSetController(KVAppComposition::screenLinks());
        // A save that succeeds raises this count and a failed one leaves it, so the tests both
        // wait on it and use it to show that nothing was applied.
        screen->updateUserInfoBlock = [this] { ++updates; };
        nav = show(screen);
    }

    KVUserInfoSetNameCell *nameCell(int row) const
    {
        // Row 1 is the nickname and row 2 the gender; row 0 holds the avatar and is read through
        // headCell. The cast gives null for a cell of another class.
        return qobject_cast<KVUserInfoSetNameCell *>(screen->listTableView()->cellForRowAtIndexPath(IndexPath{0, row}));
    }
    KVUserInfoSetHeadCell *headCell() const
    {
        return qobject_cast<KVUserInfoSetHeadCell *>(screen->listTableView()->cellForRowAtIndexPath(IndexPath{0, 0}));
    }
    // Finds a button of the sheet on show by its title, and gives null when there is no sheet or
    // no such button. Callers use the result unchecked, so they wait for popup() first.
    AlertAction *sheetAction(const QString &title) const
    {
        // Without a popup the loop runs over an empty list, so the null pointer is not followed.
        for (AlertAction *a : popup() ? popup()->actions() : QList<AlertAction *>())
            if (a->title() == title)
                return a;
        return nullptr;
    }
    // Asks the database again at each call, so it shows what was really written and not what the
    // account in memory says.
    KVAccountPtr storedRow() const { return KVAccountDBHelper::selectLastLoginAccount(); }
    // Counts what the server has received since the test began; it does not start again between
    // the steps of a test.
    int setRequests() { return bodiesOf(lumora::wire::method::kSetUserInfo).size(); }
    bool settledSet(int count) { return settled(lumora::wire::method::kSetUserInfo, count); }

    KVUserInfoSetController *screen = nullptr;
    NavigationController *nav = nullptr;
    int updates = 0;
};

TEST_F(UserInfo, RowsShowTheAccountAndTheGenderSheetMarksTheCurrentOne)
{
    EXPECT_EQ(nameCell(1)->titleLabel()->text(), QStringLiteral("姓名"));
    EXPECT_EQ(nameCell(1)->contentLabel()->text(), QStringLiteral("小明"));
    // The destructive style marks the present choice. Value 0 and the unknown value 7 both read as
    // 未设置 and mark neither button.
    struct Case {
        quint64 gender;
        QString text;
        AlertAction::Style male, female;
    } cases[] = {{0, "未设置", AlertAction::Style::Default, AlertAction::Style::Default},
                 {1, "男", AlertAction::Style::Destructive, AlertAction::Style::Default},
                 {2, "女", AlertAction::Style::Default, AlertAction::Style::Destructive},
                 {7, "未设置", AlertAction::Style::Default, AlertAction::Style::Default}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gender);
        // The account is swapped through an edited copy, and the screen is then refreshed by hand,
        // so the label and the sheet are both read after the change.
        auto account = std::make_shared<KVAccount>(*KVAccountManager::currentAccount());
        account->gender = KVAccountGender(c.gender);
        KVAccountManager::sharedManager().setAccount(account);
        screen->updateBindInfo();
        EXPECT_EQ(nameCell(2)->contentLabel()->text(), c.text);
        screen->showGenderSheet();
        ASSERT_TRUE(testsupport::waitUntil([&] { return popup() != nullptr; }, kMineWaitMs));
        // The two genders and the cancel button; with the count fixed, the three looks by title
        // below cover the whole sheet.
        ASSERT_EQ(popup()->actions().size(), 3);
        EXPECT_EQ(sheetAction("男")->style(), c.male);
        EXPECT_EQ(sheetAction("女")->style(), c.female);
        EXPECT_EQ(sheetAction("取消")->style(), AlertAction::Style::Cancel);
        // The sheet has to be gone before the next round, or that round's wait would be met at
        // once by this one and read the old styles.
        popup()->tapAction(sheetAction("取消"));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !presented(); }, kMineWaitMs));
    }
    // Four sheets were opened and cancelled, and none of them sent a request.
    EXPECT_EQ(setRequests(), 0);
}

TEST_F(UserInfo, GenderIsSavedEvenWhenUnchangedAndAFailureChangesNothing)
{
    // The present gender is sent too.
    screen->showGenderSheet();
    ASSERT_TRUE(testsupport::waitUntil([&] { return popup() != nullptr; }, kMineWaitMs));
    popup()->tapAction(sheetAction("男"));
    // Waits for the request and for the callback: with the request alone, the checks could run
    // before the reply was applied.
    ASSERT_TRUE(testsupport::waitUntil([&] { return settledSet(1) && updates == 1; }, kMineWaitMs));
    EXPECT_EQ(bodiesOf(lumora::wire::method::kSetUserInfo).last().value("sex").toString(), QStringLiteral("1"));

    screen->showGenderSheet();
    ASSERT_TRUE(testsupport::waitUntil([&] { return popup() != nullptr; }, kMineWaitMs));
    // Now a real change, from 1 to 2, which has to reach the server, the account, the stored row
    // and the cell.
    popup()->tapAction(sheetAction("女"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return settledSet(2) && updates == 2; }, kMineWaitMs));
    EXPECT_EQ(serverUser().sex, 2);
    EXPECT_EQ(KVAccountManager::currentAccount()->gender, KVAccountGenderFemale);
    EXPECT_EQ(storedRow()->gender, KVAccountGenderFemale);
    EXPECT_EQ(nameCell(2)->contentLabel()->text(), QStringLiteral("女"));
    EXPECT_EQ(hudText(screen->view()), QStringLiteral("已更新"));

    // From here on each save is answered with an error, so the third request tests the failure
    // path.
    server->registerMethod(lumora::wire::method::kSetUserInfo, [](const lumora::ServerRequest &) {
        return lumora::ServerReply::error(1001, QStringLiteral("服务器繁忙"));
    });
    // Sends directly, without the sheet. The account holds 2 by now, so asking for 1 would show if
    // a refused value were applied all the same.
    screen->reqSaveGender(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return settledSet(3); }, kMineWaitMs));
    EXPECT_TRUE(testsupport::waitUntil([&] { return hudText(screen->view()) == QStringLiteral("服务器繁忙"); }, kMineWaitMs));
    // Read after the error text is on screen, so the failure has already been handled when the old
    // values are confirmed.
    EXPECT_EQ(KVAccountManager::currentAccount()->gender, KVAccountGenderFemale);
    EXPECT_EQ(storedRow()->gender, KVAccountGenderFemale);
    EXPECT_EQ(updates, 2);
}

TEST_F(UserInfo, AvatarFromAPickedFileIsSentUnchangedAndShownWithoutDownload)
{
    // An uneven size that is not square: scaling or cropping on the way would show in the sizes
    // compared below.
    const QString picked = pictureFile("holiday.png", QSize(33, 21), Qt::blue);
    const QByteArray original = fileBytes(picked);
    QStringList inLibrary;
    // The second argument opens the picker by way of the avatar sheet, inLibrary receives the
    // paths of the pictures there, and the result is how many pictures the picker allows.
    const qint64 max = pickInGallery(
        {picked},
        [&] {
            screen->showAvatarSheet();
            // A failed ASSERT inside this lambda leaves only the lambda; the test itself goes on
            // to the checks below.
            ASSERT_TRUE(testsupport::waitUntil([&] { return popup() != nullptr; }, kMineWaitMs));
            EXPECT_EQ(sheetAction("拍照")->style(), AlertAction::Style::Default);
            popup()->tapAction(sheetAction("从相册选择"));
        },
        &inLibrary);
    EXPECT_EQ(max, 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return settledSet(1) && updates == 1; }, kMineWaitMs));

    // The address is taken from the request and serves below as the expected account value and as
    // the cache key, so the test needs no knowledge of how it is formed.
    const QString url = bodiesOf(lumora::wire::method::kSetUserInfo).last().value("profile_photo").toString();
    ASSERT_FALSE(url.isEmpty());
    // The server keeps the very bytes of the picked file, which stays where it was.
    ASSERT_EQ(inLibrary.size(), 1);
    EXPECT_EQ(fileBytes(inLibrary.first()), original);
    // The server's user holds a bare file name, which is joined to the files folder to reach the
    // bytes, while the account holds the full address.
    const auto name = serverUser().photo;
    ASSERT_FALSE(name.isEmpty());
    EXPECT_EQ(fileBytes(server->config().filesFolder + "/" + name), original);
    EXPECT_EQ(fileBytes(picked), original);
    // The account carries the new address; the stored row keeps the one of the sign-in.
    EXPECT_EQ(KVAccountManager::currentAccount()->avatarUrl, url);
    EXPECT_EQ(storedRow()->avatarUrl, QStringLiteral("https://server/at-sign-in.png"));
    // The picture is in the image cache under its address, and the row shows it from there.
    const QImage cached = KVImageCache::sharedImageCache().imageFromMemoryCacheForKey(KVImageCache::cacheKeyForURL(QUrl(url)));
    EXPECT_EQ(cached.size(), QSize(33, 21));
    // Disk writes are queued, so the queue has to run empty before the file's existence means
    // anything.
    KVImageCache::sharedImageCache().waitForDiskQueue();
    EXPECT_TRUE(KVImageCache::sharedImageCache().diskImageDataExistsWithKey(KVImageCache::cacheKeyForURL(QUrl(url))));
    // Size and colour together show that the row has the picked picture and not a placeholder;
    // pixel (5, 5) lies well inside 33 by 21.
    const QImage shown = headCell()->avatarView()->image();
    EXPECT_EQ(shown.size(), QSize(33, 21));
    EXPECT_EQ(QColor(shown.pixel(5, 5)), QColor(Qt::blue));
}

TEST_F(UserInfo, AvatarFromTheCameraIsA600SquarePngAndClosingTheCameraSendsNothing)
{
    // Goes through the sheet to the camera and returns once the preview has shown a frame. It
    // checks with EXPECT because ASSERT needs a function without a result, so callers test the
    // pointer themselves.
    const auto openCamera = [&]() -> QPointer<QNShortVideoController> {
        // A QPointer turns null when its controller is destroyed, so it can be held and tested
        // while the camera closes.
        QPointer<QNShortVideoController> camera;
        screen->showAvatarSheet();
        EXPECT_TRUE(testsupport::waitUntil([&] { return popup() != nullptr; }, kMineWaitMs));
        popup()->tapAction(sheetAction("拍照"));
        // The predicate also sets camera, on each try, because the presented controller may not be
        // there yet when the wait begins.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            camera = qobject_cast<QNShortVideoController *>(presented());
            return camera && camera->previewLayer() && camera->previewLayer()->framesShown() > 0;
        }, kMineWaitMs));
        return camera;
    };
    // Closed without a photo: nothing is sent.
    QPointer<QNShortVideoController> camera = openCamera();
    ASSERT_TRUE(camera);
    EXPECT_TRUE(camera->onlyTakePhoto);
    testsupport::tap(camera->shortVideoView()->backBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !presented(); }, kMineWaitMs));
    // Pending events run before the count, so a request that was about to be sent would be seen.
    testsupport::drainEvents();
    EXPECT_EQ(setRequests(), 0);

    // A photo of the pattern, confirmed.
    camera = openCamera();
    ASSERT_TRUE(camera);
    testsupport::tap(camera->shortVideoView()->controlView());
    // The captured picture and the confirm mode are both needed: the first is read on the next
    // line, and the confirm button belongs to the second.
    ASSERT_TRUE(testsupport::waitUntil([&] { return camera->currentCaptureItem() && camera->shortVideoView()->isConfirmMode(); }, kMineWaitMs));
    // Taken before the confirm tap. QImage shares its pixels by reference count, so this copy
    // stays valid whatever becomes of the camera.
    const QImage photo = camera->currentCaptureItem()->captureImage;
    testsupport::tap(camera->shortVideoView()->confirmBtn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return settledSet(1) && updates == 1; }, kMineWaitMs));
    const QByteArray sent = fileBytes(server->config().filesFolder + "/" + serverUser().photo);
    // These are the opening bytes of a PNG file, checked before decoding, so a picture in another
    // format fails here with a clear cause.
    ASSERT_TRUE(sent.startsWith("\x89PNG"));
    const QImage uploaded = QImage::fromData(sent, "PNG");
    EXPECT_EQ(uploaded.size(), QSize(600, 600));
    // The photo's middle stays in the middle.
    const QColor middle = photo.pixelColor(photo.width() / 2, photo.height() / 2), got = uploaded.pixelColor(300, 300);
    // The three channel differences are added up: 20 + 20 + 19 = 59 passes and 60 does not. The
    // slack is for scaling, which may blend neighbouring pixels.
    EXPECT_LT(std::abs(middle.red() - got.red()) + std::abs(middle.green() - got.green()) + std::abs(middle.blue() - got.blue()), 60);
    // Stored under a fresh name in the user's picture folder.
    const QStringList stored = QDir(KVPhotoPickerHelper::userFolder()).entryList({"*.test"}, QDir::Files);
    // One file after two camera visits: the visit closed without a photo left nothing behind.
    ASSERT_EQ(stored.size(), 1);
    // Twelve lowercase hexadecimal digits and the ending, with both ends anchored so nothing may
    // stand before or after them.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{12}\\.test$").match(stored.first()).hasMatch());
}

TEST_F(UserInfo, AFailedUploadSendsNothing)
{
    server->setUploadFailure(5);
    // Starts at the upload step itself, without sheet or picker. The save depends on the address
    // an upload gives, so a failed upload must not lead to one.
    screen->reqUploadAvatar(pictureFile("a.png"), QByteArray());
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return hudText(screen->view()) == QStringLiteral("文件上传失败，请稍后重试"); }, kMineWaitMs));
    // Uploads work again before the events are drained, so a save still under way would have its
    // chance to appear in the count.
    server->setUploadFailure(std::nullopt);
    testsupport::drainEvents();
    EXPECT_EQ(setRequests(), 0);
    EXPECT_EQ(KVAccountManager::currentAccount()->avatarUrl, QStringLiteral("https://server/at-sign-in.png"));
}

TEST_F(UserInfo, LateRepliesChangeNoOtherAccount)
{
    // The change to make on the account once the save succeeds. In both cases below it must not be
    // made, so 迟到 may turn up nowhere.
    const auto nickname = [](KVAccount &a) { a.nickname = QStringLiteral("迟到"); };
    // meanwhile runs between sending the request and waiting for its reply: once it leaves nobody
    // signed in, once somebody else.
    struct Case {
        const char *name;
        std::function<void()> meanwhile;
    } cases[] = {
        {"signed out", [] { KVAccountManager::sharedManager().setAccount(nullptr); }},
        {"another account", [] {
             auto other = std::make_shared<KVAccount>();
             other->uid = 99001;
             other->nickname = QStringLiteral("别人");
             KVAccountManager::sharedManager().setAccount(other);
         }},
    };
    // Kept so that each case can begin with the sender signed in, and so that it can be put back
    // at the end.
    const KVAccountPtr mine = KVAccountManager::currentAccount();
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVAccountManager::sharedManager().setAccount(mine);
        // Empty means not answered yet, which a plain bool could not tell from answered but not
        // applied. The wait below relies on that difference.
        std::optional<bool> applied;
        // The callback gets the request's success and, separately, whether the change was applied;
        // their conjunction has to be false once the sender is no longer the current account.
        KVUserInfoUpdate::send(KVApp::shared().services.requests, QJsonObject{{"nickname", "迟到"}}, nickname,
                               [&](bool ok, bool a, const QString &) { applied = ok && a; });
        c.meanwhile();
        ASSERT_TRUE(testsupport::waitUntil([&] { return applied.has_value(); }, kMineWaitMs));
        ++n;
        EXPECT_FALSE(*applied);
        const KVAccountPtr now = KVAccountManager::currentAccount();
        // No account after the sign-out, or the other one with its own name untouched.
        EXPECT_TRUE(!now || now->nickname == QStringLiteral("别人"));
        // The sender's stored row is not changed by the late reply either.
        EXPECT_EQ(storedRow()->nickname, QStringLiteral("小明"));
    }
    // One request went out for each case, so the results above come from real replies and not from
    // saves that were never sent.
    EXPECT_EQ(setRequests(), n);
    KVAccountManager::sharedManager().setAccount(mine);
}

TEST_F(UserInfo, NicknameCutsAtWholeCharactersAndWaitsForComposition)
{
    const QString emoji = QString::fromUtf8("😀"); // two units
    const QString accented = QStringLiteral("e\u0301"); // a letter and its combining mark
    // The row opens the editor with the account's nickname, here one over the limit.
    auto account = std::make_shared<KVAccount>(*KVAccountManager::currentAccount());
    // 22 units against a limit of 20, which gives the counter its -2 below.
    account->nickname = QString(22, 'x');
    KVAccountManager::sharedManager().setAccount(account);
    testsupport::tap(nameCell(1), QPointF(30, 30));
    ASSERT_TRUE(testsupport::waitUntil([&] { return nav->viewControllers().size() == 2; }, kMineWaitMs));
    auto *editor = qobject_cast<KVEditTextController *>(nav->topViewController());
    ASSERT_NE(editor, nullptr);
    // Waits for the keyboard focus as well as the view, since the opening ends only when the text
    // can be typed into.
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor->isViewLoaded() && editor->textView()->isFirstResponder(); }, kMineWaitMs));
    // A starting text over the limit counts below zero, in grey, until the first change.
    EXPECT_EQ(editor->countLabel()->text(), QStringLiteral("-2/20"));
    EXPECT_EQ(editor->countLabel()->textColor(), QColor(Qt::gray));
    editor->navRightClick();
    ASSERT_TRUE(testsupport::waitUntil([&] { return alert() != nullptr || editor->presentedViewController(); }, kMineWaitMs));
    auto *tooLong = qobject_cast<AlertController *>(editor->presentedViewController());
    ASSERT_NE(tooLong, nullptr);
    EXPECT_EQ(tooLong->message(), QStringLiteral("超出最大字数限制"));
    // The alert is closed and waited for before the next step; the next alert is recognised by the
    // same presentedViewController.
    tooLong->tapAction(tooLong->actions().first());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !editor->presentedViewController(); }, kMineWaitMs));

    // Clearing, then finishing: the empty-name alert, nothing sent.
    editor->didClickCleanBtn();
    // The counter shows what is left and not what is used, so an empty text reads 20/20.
    EXPECT_EQ(editor->countLabel()->text(), QStringLiteral("20/20"));
    editor->navRightClick();
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor->presentedViewController() != nullptr; }, kMineWaitMs));
    auto *empty = qobject_cast<AlertController *>(editor->presentedViewController());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->message(), QStringLiteral("名称不能为空"));
    empty->tapAction(empty->actions().first());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !editor->presentedViewController(); }, kMineWaitMs));
    EXPECT_EQ(setRequests(), 0);

    // What goes over the limit comes off what was just put in, at a whole character, and the
    // text after the caret stays.
    ASSERT_TRUE(editor->textView()->becomeFirstResponder());
    // Typed, composed and committed text goes to the widget that really has the focus, which the
    // text view names as its focus proxy.
    QWidget *input = editor->textView()->focusProxy();
    // Lengths are in UTF-16 units. In "surrogate across the limit", 19 + 2 = 21 is one too many,
    // but half an emoji cannot stay, so both units go and 19 remain. In "put in the middle of a
    // long name", 18 + 3 = 21, so only the d goes and the caret stops at 5 + 2 = 7. In a full name
    // nothing fits, and the caret stays at 3.
    struct Case {
        const char *name;
        QString before; // the caret after its first `at` units
        qsizetype at;
        QString put;
        QString after;
        qsizetype caret;
    } cases[] = {
        {"within", {}, 0, QString(20, 'a'), QString(20, 'a'), 20},
        {"plain", {}, 0, QString(25, 'a'), QString(20, 'a'), 20},
        {"surrogate across the limit", {}, 0, QString(19, 'a') + emoji, QString(19, 'a'), 19},
        {"surrogate inside", {}, 0, QString(18, 'a') + emoji + "b", QString(18, 'a') + emoji, 20},
        {"combining mark across the limit", {}, 0, QString(19, 'a') + accented, QString(19, 'a'), 19},
        {"combining mark inside", {}, 0, QString(17, 'a') + accented + "bc", QString(17, 'a') + accented + "b", 20},
        {"put in the middle of a long name", QString(16, 'a') + "yz", 5, "bcd", QString(5, 'a') + "bc" + QString(11, 'a') + "yz", 7},
        {"put in the middle of a full name", QString(19, 'a') + "z", 3, "b", QString(19, 'a') + "z", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty text, so the room left is again 20.
        editor->didClickCleanBtn();
        if (!c.before.isEmpty()) {
            testsupport::commitText(input, c.before);
            // Committing leaves the caret at the end, so it is moved back to the place the case
            // names. An empty start needs no move.
            editor->textView()->setSelectedRange(TextRange{c.at, 0});
        }
        testsupport::commitText(input, c.put);
        EXPECT_EQ(editor->textView()->text(), c.after);
        EXPECT_EQ(editor->textView()->selectedRange().location, c.caret);
        // The counter follows the text after the cut: 19 units left in place read 1/20.
        EXPECT_EQ(editor->countLabel()->text(), QStringLiteral("%1/20").arg(20 - c.after.size()));
    }
    editor->didClickCleanBtn();

    // Composition leaves text and counter alone; the commit is cut at a whole character.
    testsupport::typeText(input, QString(18, 'n'));
    EXPECT_EQ(editor->countLabel()->text(), QStringLiteral("2/20"));
    // Eight letters on top of 18 would pass the limit if they counted, but text being composed is
    // not yet part of the text.
    testsupport::preedit(input, QStringLiteral("zhongwen"));
    EXPECT_EQ(editor->textView()->text(), QString(18, 'n'));
    EXPECT_EQ(editor->countLabel()->text(), QStringLiteral("2/20"));
    // 18 + 1 + 2 = 21 is one too many, so the emoji goes as a whole and 19 units remain.
    testsupport::commitText(input, QStringLiteral("中") + emoji);
    EXPECT_EQ(editor->textView()->text(), QString(18, 'n') + QStringLiteral("中"));
    EXPECT_EQ(editor->countLabel()->text(), QStringLiteral("1/20"));

    // Saved: the account, its row, the list and the mine screen's callback; then back.
    editor->navRightClick();
    // Waits for the way back to the list too, since leaving the editor is the last visible step of
    // a successful save.
    ASSERT_TRUE(testsupport::waitUntil([&] { return settledSet(1) && nav->viewControllers().size() == 1; }, kMineWaitMs));
    const QString saved = QString(18, 'n') + QStringLiteral("中");
    EXPECT_EQ(bodiesOf(lumora::wire::method::kSetUserInfo).last().value("nickname").toString(), saved);
    EXPECT_EQ(serverUser().nickname, saved);
    EXPECT_EQ(KVAccountManager::currentAccount()->nickname, saved);
    EXPECT_EQ(storedRow()->nickname, saved);
    // The test calls no refresh here: the row has taken the new name from the save itself.
    EXPECT_EQ(nameCell(1)->contentLabel()->text(), saved);
    EXPECT_EQ(updates, 1);
}

TEST_F(UserInfo, ANameOfSpacesPassesAndAFailedSaveKeepsTheEditor)
{
    // Each save is refused from the start, so both attempts below go through the failure path.
    server->registerMethod(lumora::wire::method::kSetUserInfo, [](const lumora::ServerRequest &) {
        return lumora::ServerReply::error(1001, QStringLiteral("昵称不可用"));
    });
    auto *editor = new KVEditTextController(KVApp::shared().screenLinks());
    // Three spaces are a name to the editor: they are not trimmed, raise no empty-name alert and
    // reach the server as they are.
    editor->lastText = QStringLiteral("   ");
    nav->pushViewController(editor, false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor->isViewLoaded(); }, kMineWaitMs));
    editor->navRightClick();
    ASSERT_TRUE(testsupport::waitUntil([&] { return settledSet(1); }, kMineWaitMs));
    EXPECT_EQ(bodiesOf(lumora::wire::method::kSetUserInfo).last().value("nickname").toString(), QStringLiteral("   "));
    EXPECT_TRUE(testsupport::waitUntil([&] { return hudText(editor->view()) == QStringLiteral("昵称不可用"); }, kMineWaitMs));
    // A refused name leaves the editor on top, so the user can correct it; going back is for a
    // successful save.
    EXPECT_EQ(nav->topViewController(), editor);
    EXPECT_EQ(KVAccountManager::currentAccount()->nickname, QStringLiteral("小明"));
    // Finishing again sends again.
    editor->navRightClick();
    EXPECT_TRUE(testsupport::waitUntil([&] { return settledSet(2); }, kMineWaitMs));
}

TEST_F(UserInfo, SignOutSucceedsFailsOrEndsAtTheBound)
{
    // Time moves only when the test moves it, so the bound can be approached and met exactly
    // without waiting for it.
    testsupport::ManualClock clock;
    int asked = 0;
    // A counter takes the place of the sign-out request, so the only answers are those the cases
    // give.
    KVUserInfoSetController::setSignOutRequest([&] { ++asked; });
    // The overlay is looked for on the navigation controller's view, not on the screen's own.
    QWidget *host = nav->view();
    // answer is how the wait ends: by one of two notifications, or by the clock reaching the
    // bound. An empty overlay means no message remains after success.
    struct Case {
        const char *name;
        std::function<void()> answer;
        QString overlay;
    } cases[] = {
        {"signed out", [] { NotificationCenter::defaultCenter().post(KVUserDidUDPExistSuccessNotification); }, {}},
        {"refused", [] { NotificationCenter::defaultCenter().post(KVUserDidUDPExistFailNotification); }, "退出失败，请稍后重试"},
        // The bound reached (10 ms after the look just before it), not passed by the failure's
        // own time on screen.
        {"no answer", [&] { clock.advanceMs(10); }, "退出失败，请稍后重试"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left on screen and lets its time run out, so no old message
        // is read as the new one.
        kv_hideHUD(host);
        clock.advance(5);
        testsupport::drainEvents();
        asked = 0;
        testsupport::tap(screen->signOutButton());
        // Checked with no wait in between: the tap itself sends the request, once.
        EXPECT_EQ(asked, 1);
        // Going back by swipe is off while the sign-out is under way and has to be on again after
        // each kind of ending.
        EXPECT_TRUE(screen->isInteractivePopDisabled());
        EXPECT_EQ(overlayText(host), QStringLiteral("正在退出"));
        // Still waiting just before the bound.
        clock.advanceMs(KVBoundedRequest::boundMs() - 10);
        testsupport::drainEvents();
        EXPECT_EQ(overlayText(host), QStringLiteral("正在退出"));
        c.answer();
        testsupport::drainEvents();
        // The clock moves on after the answer as well, so what is read below is the settled state
        // and not a passing one.
        clock.advance(1);
        testsupport::drainEvents();
        EXPECT_FALSE(screen->isInteractivePopDisabled());
        EXPECT_EQ(overlayText(host), c.overlay);
        // The account stays signed in here: the tab bar alone signs it out.
        EXPECT_EQ(KVAccountManager::currentUid(), uid);
    }
}

} // namespace
