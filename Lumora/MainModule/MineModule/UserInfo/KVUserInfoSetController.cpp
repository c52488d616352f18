/*
 * Builds a three-row profile screen with a sign-out button below it, and carries each edit from
 * the tap to the redraw. Row codes held as strings choose both the cell and the tap action. A
 * photo from the camera or the library becomes a file, then an uploaded URL, then a saved profile
 * field; gender goes straight to the save step, and both end in finishChange. Sign-out is a
 * separate flow: a flag, a timer and two notifications decide when the screen unlocks.
 * Asynchronous callbacks hold a QPointer, because the screen may be closed before they run.
 */
#include "KVUserInfoSetController.h"

#include "../KVMineAvatar.h"
#include "../KVMinePhotos.h"
#include "KVAccountManager.h"
#include "KVBoundedRequest.h"
#include "KVColorImage.h"
#include "KVEditTextController.h"
#include "KVFixOrientation.h"
#include "KVHasBottomSafeAreaInset.h"
#include "KVHexString.h"
#include "KVIMClientManager.h"
#include "KVLocalizedHelper.h"
#include "KVLog.h"
#include "KVNavigationController.h"
#include "KVPhotoPickerHelper.h"
#include "KVProgressHUD.h"
#include "../KVMineUpload.h"
#include "KVUserInfoSetHeadCell.h"
#include "KVUserInfoSetNameCell.h"
#include "KVUserInfoUpdate.h"
#include "QNMessageUtility.h"
#include "QNShortVideoController.h"
#include "Theme.h"

#include <platform/Device.h>
#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Style.h>

#include <QBuffer>
#include <QFile>
#include <QJsonObject>

using namespace platform;

namespace {
constexpr double kUserInfoSetButtonSide = 20;
constexpr double kUserInfoSetButtonHeight = 48;
constexpr double kAvatarPixels = 600;

// The function-local static is shared by all instances of the screen, so a replacement stays in
// force until it is set again. An empty function selects the real channel in clickSignOut.
std::function<void()> &signOutRequest()
{
    static std::function<void()> request;
    return request;
}

QString signOutColorHex() { return QStringLiteral("#DA4A4A"); }

// The sheets of this screen round their corners by 12.
PopupAlertController *makeSheet()
{
    PopupAlertController *sheet = kv_plainActionSheet();
    sheet->setCornerRadius(12);
    return sheet;
}
} // namespace

KVUserInfoSetController::KVUserInfoSetController(KVScreenLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
    setHidesBottomBarWhenPushed(true);
}

KVUserInfoSetController::~KVUserInfoSetController()
{
    // The pending time-out is dropped first. The table is then detached, if it still exists, so
    // that it cannot ask a partly destroyed object for rows.
    m_signOutBound.cancel();
    if (m_tableView) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    }
}

void KVUserInfoSetController::viewDidLoad()
{
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    setTitle(KVLocalizedString("个人信息"));
    // These strings are row codes: 0 is the avatar, 1 the nickname and 2 the gender.
    // cellForRowAtIndexPath and didSelectRowAtIndexPath both decode them, so a new code needs a
    // branch in each.
    m_dataList = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")};

    m_tableView = new TableView(TableView::Style::Plain, view());
    m_tableView->setBackgroundColor(Qt::white);
    m_tableView->setSeparatorStyle(TableView::SeparatorStyle::SingleLine);
    m_tableView->setSeparatorColor(tableViewSeparatorColor());
    m_tableView->setSeparatorInset(EdgeInsets{0, 20, 0, 0});
    m_tableView->setEstimatedRowHeight(60);
    // Row heights come from the cells' own sizeThatFits, 90 for the avatar row and 66 for the text
    // rows; the 60 above is only an estimate.
    m_tableView->setRowHeight(TableView::AutomaticDimension);
    m_tableView->setTableFooterView(new View);
    m_tableView->registerClass<KVUserInfoSetHeadCell>(QStringLiteral("KVUserInfoSetHeadCell"));
    m_tableView->registerClass<KVUserInfoSetNameCell>(QStringLiteral("KVUserInfoSetNameCell"));
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);

    m_signOutButton = new Button(Button::Type::Custom, view());
    m_signOutButton->setTitle(KVLocalizedString("退出登录"));
    m_signOutButton->setTitleColor(colorWithHexString(signOutColorHex()));
    m_signOutButton->titleLabel()->setFont(systemFont(17));
    m_signOutButton->setBackgroundColor(colorWithHexString(signOutColorHex(), 0.1));
    // Half of the 48 button height, which gives fully rounded ends. Change the two together.
    m_signOutButton->setCornerRadius(24);
    m_signOutButton->setClipsToBounds(true);
    m_signOutButton->addAction(ControlEvent::TouchUpInside, [this](Control *) { clickSignOut(); });

    auto &center = m_links.center;
    // The result of a sign-out arrives through these notifications and not as a return value, so
    // clickSignOut depends on both being observed from here on.
    center.addObserver(KVUserDidUDPExistSuccessNotification, [this](const Notification &) { didExistAccountFinish(); }, this);
    center.addObserver(KVUserDidUDPExistFailNotification, [this](const Notification &) { didExistAccountFail(); }, this);
}

void KVUserInfoSetController::viewDidLayoutSubviews()
{
    const double w = view()->width(), h = view()->height();
    const EdgeInsets safe = safeAreaInsets();
    // The table runs down to the bottom edge, behind the button. That is why the button is raised
    // at the end of the layout.
    m_tableView->setFrame(QRectF(0, safe.top, w, qMax(0.0, h - safe.top)));
    const bool phone = Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Phone;
    const double bottom = phone && KVHasBottomSafeAreaInset() ? 46 : 12;
    // The frame is measured up from the bottom edge. In a view 800 high with a bottom gap of 46,
    // the button starts at 800 - 46 - 48 = 706.
    m_signOutButton->setFrame(QRectF(kUserInfoSetButtonSide, h - bottom - kUserInfoSetButtonHeight, qMax(0.0, w - 2 * kUserInfoSetButtonSide), kUserInfoSetButtonHeight));
    m_signOutButton->raise();
}

void KVUserInfoSetController::updateBindInfo()
{
    // The table is created in viewDidLoad, so a call made before the view loads has nothing to
    // redraw and does nothing.
    if (m_tableView)
        m_tableView->reloadData();
}

// Runs after the nickname editor reports a change. The editor has done its own saving, so unlike
// finishChange this shows no message and only refreshes the rows and tells the opener.
void KVUserInfoSetController::changed()
{
    updateBindInfo();
    if (updateUserInfoBlock)
        updateUserInfoBlock();
}

qint64 KVUserInfoSetController::numberOfRowsInSection(TableView *, qint64) { return m_dataList.size(); }

TableViewCell *KVUserInfoSetController::cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    const qint64 code = m_dataList.value(indexPath.row).toLongLong();
    if (code == 0) {
        // The cast relies on viewDidLoad having registered this class under the same identifier.
        // Changing one of them alone would make the cast wrong.
        auto *cell = static_cast<KVUserInfoSetHeadCell *>(
            tableView->dequeueReusableCellWithIdentifier(QStringLiteral("KVUserInfoSetHeadCell"), indexPath));
        cell->configAvatarCell();
        return cell;
    }
    auto *cell = static_cast<KVUserInfoSetNameCell *>(
        tableView->dequeueReusableCellWithIdentifier(QStringLiteral("KVUserInfoSetNameCell"), indexPath));
    cell->configCell(code);
    return cell;
}

void KVUserInfoSetController::didSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, true);
    // A row outside the list becomes -1 and matches no case. Without that default the text would
    // convert to 0 and open the avatar sheet.
    switch (m_dataList.value(indexPath.row, QStringLiteral("-1")).toLongLong()) {
    case 0:
        showAvatarSheet();
        break;
    case 1:
        openNicknameEditor();
        break;
    case 2:
        showGenderSheet();
        break;
    default:
        break;
    }
}

void KVUserInfoSetController::showAvatarSheet()
{
    PopupAlertController *sheet = makeSheet();
    QPointer<KVUserInfoSetController> self(this);
    sheet->addAction(new AlertAction(KVLocalizedString("拍照"), AlertAction::Style::Default, [self](AlertAction *) {
        if (self)
            self->openCamera();
    }));
    sheet->addAction(new AlertAction(KVLocalizedString("从相册选择"), AlertAction::Style::Default, [self](AlertAction *) {
        if (self)
            self->openLibrary();
    }));
    sheet->addAction(new AlertAction(KVLocalizedString("取消"), AlertAction::Style::Cancel));
    m_sheet = sheet;
    presentViewController(sheet, true);
}

void KVUserInfoSetController::showGenderSheet()
{
    const KVAccountPtr account = KVAccountManager::currentAccount();
    // Without an account the gender counts as unknown, so neither choice is highlighted as the
    // present one.
    const quint64 current = account ? account->gender : KVAccountGenderUnknown;
    PopupAlertController *sheet = makeSheet();
    QPointer<KVUserInfoSetController> self(this);
    for (quint64 gender : {quint64(KVAccountGenderMale), quint64(KVAccountGenderFemale)}) {
        // The destructive style serves here only to mark the present choice; picking it deletes
        // nothing.
        const auto style = gender == current ? AlertAction::Style::Destructive : AlertAction::Style::Default;
        sheet->addAction(new AlertAction(gender == KVAccountGenderMale ? KVLocalizedString("男") : KVLocalizedString("女"),
                                         style, [self, gender](AlertAction *) {
                                             // Sent also when it is the present gender.
                                             if (self)
                                                 self->reqSaveGender(gender);
                                         }));
    }
    sheet->addAction(new AlertAction(KVLocalizedString("取消"), AlertAction::Style::Cancel));
    m_sheet = sheet;
    presentViewController(sheet, true);
}

void KVUserInfoSetController::openNicknameEditor()
{
    auto *editor = new KVEditTextController(m_links);
    editor->editType = 0;
    const KVAccountPtr account = KVAccountManager::currentAccount();
    editor->lastText = account ? account->nickname : QString();
    QPointer<KVUserInfoSetController> self(this);
    // The handler ignores the text it is given, because the rows are read again from the current
    // account.
    editor->editComplicationHandle = [self](const QString &, QObject *) {
        if (self)
            self->changed();
    };
    // The editor has no parent yet, so it is deleted here when there is no navigation stack to
    // push it on.
    if (NavigationController *nav = navigationController())
        nav->pushViewController(editor, true);
    else
        delete editor;
}

void KVUserInfoSetController::openCamera()
{
    auto *camera = new QNShortVideoController(m_links);
    camera->onlyTakePhoto = true;
    QPointer<KVUserInfoSetController> self(this);
    // Both the screen and the item are checked, since the screen may have closed while the camera
    // was up and an item may be null.
    camera->sendHandler = [self](const QNCaptureMediaItemPtr &item) {
        if (self && item)
            self->didCapturePhoto(item->captureImage);
    };
    presentViewController(camera, true);
}

void KVUserInfoSetController::openLibrary()
{
    auto *list = new KVPhotoPickerPicListVC;
    list->setConfig(kv_picturePickerConfig(1));
    list->setDelegate(this);
    presentViewController(new KVNavigationController(list), true);
}

void KVUserInfoSetController::photoPickerFinishSelectPhotos(const QList<KVPhotoItem> &photos)
{
    if (photos.isEmpty())
        return;
    // The picker is configured for one picture, so only the first is used. Its path feeds the
    // upload, while the bytes travel along to be stored locally once the save succeeds.
    const QString path = photos.first().filepath;
    QFile file(path);
    QByteArray data;
    if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    // The picked file is sent as it is.
    reqUploadAvatar(path, data);
}

QByteArray KVUserInfoSetController::avatarPngForPhoto(const QImage &photo)
{
    // The rotation is applied to the pixels before scaling, so that the crop is taken from the
    // upright picture.
    QImage upright = kv_fixOrientation(photo, KVImageOrientation::Up);
    // With a ratio of 1 the size below counts real pixels. A photo of 1200 × 800 is then scaled by
    // 0.75 to 900 × 600, and 300 columns fall outside the square.
    upright.setDevicePixelRatio(1.0);
    const QImage sized = kv_imageByResizeToSize(upright, QSizeF(kAvatarPixels, kAvatarPixels), KVViewContentMode::ScaleAspectFill);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    sized.save(&buffer, "PNG");
    return png;
}

void KVUserInfoSetController::didCapturePhoto(const QImage &photo)
{
    kv_showActivityMessage(view(), KVLocalizedString("文件上传中"));
    const QByteArray png = avatarPngForPhoto(photo);
    // The upload takes a file path, so the encoded photo has to be written to disk first. An empty
    // path means the write failed and ends the flow before any request.
    const QString path = KVPhotoPickerHelper::saveImageData(png, QNMessageUtility::createHashName(QStringLiteral("test")));
    if (path.isEmpty()) {
        KVLogError(QStringLiteral("the camera photo could not be stored for the avatar upload"));
        kv_showError(view(), KVLocalizedString("文件上传失败，请稍后重试"), 1.2);
        return;
    }
    reqUploadAvatar(path, png);
}

void KVUserInfoSetController::reqUploadAvatar(const QString &filepath, const QByteArray &data)
{
    // Shown here as well because a library picture enters at this step, without passing through
    // didCapturePhoto.
    kv_showActivityMessage(view(), KVLocalizedString("文件上传中"));
    QPointer<KVUserInfoSetController> self(this);
    // The progress callback is empty, as the message on screen shows no percentage. The bytes are
    // captured by value, so they outlive this call.
    KVMineUpload::uploadFileWithType(
        0, filepath, KVAccountManager::currentUid(), [](qint64, float) {},
        [self, data](quint64 code, const QString &url, const QString &message) {
            // The upload finishes on the framework's thread; the screen answers on the main one.
            mainQueue().async([self, data, code, url, message] {
                // The pointer is tested inside the main-queue block, where the screen lives, and
                // not on the upload's thread. If the screen has gone, the new URL is not saved to
                // the profile.
                if (!self)
                    return;
                // An empty URL counts as a failure even with code 0, because the next step would
                // save it as the avatar.
                if (code != 0 || url.isEmpty()) {
                    KVLogWarn(QStringLiteral("avatar upload failed: %1 %2").arg(code).arg(message));
                    kv_showError(self->view(), KVLocalizedString("文件上传失败，请稍后重试"), 1.2);
                    return;
                }
                self->reqSaveAvatar(url, data);
            });
        });
}

void KVUserInfoSetController::reqSaveAvatar(const QString &url, const QByteArray &data)
{
    kv_showActivityMessage(view(), KVLocalizedString("更新中"));
    QPointer<KVUserInfoSetController> self(this);
    KVUserInfoUpdate::send(m_links.requests, QJsonObject{{QStringLiteral("profile_photo"), url}}, [url](KVAccount &account) { account.avatarUrl = url; },
        [self, url, data](bool succeeded, bool applied, const QString &msg) {
            // The picture is stored under its new URL before finishChange redraws the avatar row.
            // This sits outside the screen check, so the bytes are kept even when the screen has
            // closed.
            if (succeeded && applied)
                kv_storeAvatar(url, QImage::fromData(data), data);
            if (self)
                self->finishChange(succeeded, applied, msg);
        });
}

void KVUserInfoSetController::reqSaveGender(quint64 gender)
{
    kv_showActivityMessage(view(), KVLocalizedString("更新中"));
    QPointer<KVUserInfoSetController> self(this);
    // The gender is sent as decimal text. The second function changes the account only after the
    // server accepts, so a refused change leaves the row as it was.
    KVUserInfoUpdate::send(m_links.requests, QJsonObject{{QStringLiteral("sex"), QString::number(gender)}},
        [gender](KVAccount &account) { account.gender = KVAccountGender(gender); },
        [self](bool succeeded, bool applied, const QString &msg) {
            if (self)
                self->finishChange(succeeded, applied, msg);
        });
}

void KVUserInfoSetController::finishChange(bool succeeded, bool applied, const QString &msg)
{
    // There are three endings: refused shows the server's message, accepted but not applied only
    // removes the progress message, and applied redraws, confirms and informs the opener.
    if (!succeeded) {
        kv_showError(view(), msg, 1.2);
        return;
    }
    // A reply for an account that has gone changes nothing here.
    if (!applied) {
        kv_hideHUD(view());
        return;
    }
    updateBindInfo();
    kv_showSuccess(view(), KVLocalizedString("已更新"), 1.2);
    if (updateUserInfoBlock)
        updateUserInfoBlock();
}

QWidget *KVUserInfoSetController::overlayHost()
{
    NavigationController *nav = navigationController();
    // The navigation view also holds the bar, so the sign-out message covers more than this
    // screen's own view. Showing and hiding must use the same host.
    return nav ? nav->view() : view();
}

void KVUserInfoSetController::clickSignOut()
{
    // A second tap while an answer is pending sends no further request.
    if (m_signingOut)
        return;
    m_signingOut = true;
    // The back swipe stays off until endSignOutWait, so the user cannot leave the screen halfway
    // through the sign-out.
    setInteractivePopDisabled(true);
    kv_showQZJMessage(overlayHost(), KVLocalizedString("正在退出"));
    // The channel answers with one of the two notifications; a channel that never answers
    // must not leave the screen locked, so the wait is bounded like a request's.
    QPointer<KVUserInfoSetController> self(this);
    // The bound is in milliseconds and the timer takes seconds: 5000 would become 5.0. The timer
    // is set before the request goes out, so an immediate answer finds it in place and can cancel
    // it.
    m_signOutBound = mainQueue().after(double(KVBoundedRequest::boundMs()) / 1000.0, [self] {
        if (self && self->m_signingOut) {
            KVLogWarn(QStringLiteral("账号登陆退出_退出超时"));
            self->didExistAccountFail();
        }
    });
    if (signOutRequest())
        signOutRequest()();
    else
        m_links.channel.logout();
}

void KVUserInfoSetController::setSignOutRequest(std::function<void()> request) { signOutRequest() = std::move(request); }

void KVUserInfoSetController::endSignOutWait()
{
    // Both answers and the time-out pass through here, which restores everything clickSignOut
    // locked. A failed sign-out can therefore be tried again.
    m_signingOut = false;
    m_signOutBound.cancel();
    setInteractivePopDisabled(false);
}

void KVUserInfoSetController::didExistAccountFinish()
{
    endSignOutWait();
    KVLogWarn(QStringLiteral("账号登陆退出_退出成功"));
    kv_hideHUD(overlayHost());
}

void KVUserInfoSetController::didExistAccountFail()
{
    endSignOutWait();
    KVLogWarn(QStringLiteral("账号登陆退出_退出失败"));
    kv_showError(overlayHost(), KVLocalizedString("退出失败，请稍后重试"), 1.2);
}

void KVUserInfoSetController::viewSafeAreaInsetsDidChange()
{
    // The layout reads the table and button, which do not exist until the view has loaded.
    if (isViewLoaded())
        viewDidLayoutSubviews();
}
