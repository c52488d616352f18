/*
 * Runs the feedback form: a table of three rows (type, text, pictures) above a submit button that
 * follows the keyboard. The rows report through callbacks into m_selectReason, m_content and
 * m_imageList, and the first two decide whether the button is enabled. m_imageList keeps pictures
 * first and the add tile last, and drops the tile when full. submit uploads the pictures one after
 * another through uploadNext, then sendFeedback sends type, text and picture addresses together.
 * m_submitting spans that whole run and gates the upload callbacks.
 */
#include "KVFeedbackController.h"

#include "../KVMinePhotos.h"
#include "KVAccountManager.h"
#include "KVBoundedRequest.h"
#include "KVChargebackImageCell.h"
#include "KVChargebackInputCell.h"
#include "KVChargebackReasonTypeCell.h"
#include "KVFixOrientation.h"
#include "KVHasBottomSafeAreaInset.h"
#include "KVLocalizedHelper.h"
#include "KVLog.h"
#include "KVNavigationController.h"
#include "KVPhotoPickerHelper.h"
#include "KVPhotoPreviewChooseController.h"
#include "KVProgressHUD.h"
#include "../KVMineUpload.h"
#include "Theme.h"

#include <LumoraWire.h>
#include <platform/Clock.h>
#include <platform/DispatchQueue.h>
#include <platform/ImageFiles.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/Keyboard.h>
#include <platform/ui/NavigationController.h>

#include <QBuffer>
#include <QFile>
#include <QJsonObject>

using namespace platform;

namespace {
constexpr double kSubmitHeight = 44;

KVChargebackImageItemPtr pictureItem(const QString &name, const QString &path, const QSizeF &size, bool fromCamera)
{
    // fileUrl is not set here; an empty one is how uploadNext recognises a picture that still has
    // to be uploaded.
    auto item = std::make_shared<KVChargebackImageItem>();
    item->filename = name;
    item->filepath = path;
    item->imageSize = size;
    item->fromCamera = fromCamera;
    return item;
}
} // namespace

KVFeedbackController::KVFeedbackController(KVScreenLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
    setHidesBottomBarWhenPushed(true);
    // One add tile is made for the form's lifetime, and normalizeImageList puts this same object
    // back whenever there is room.
    m_defalutItem = std::make_shared<KVChargebackImageItem>();
    m_defalutItem->isDefalut = true;
}

KVFeedbackController::~KVFeedbackController()
{
    // The observers' handler captures this, so they have to go before the form does.
    removeKeyboardTracking();
    for (const KVChargebackImageItemPtr &item : std::as_const(m_imageList))
        deleteCameraFile(item);
    // The table may still be alive at this point and must not call back into a destroyed form.
    if (m_tableView) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    }
}

void KVFeedbackController::viewDidLoad()
{
    setTitle(KVLocalizedString("意见反馈"));
    if (auto *v = qobject_cast<View *>(view()))
        v->setBackgroundColor(Qt::white);
    // The first value is the code that is sent, the second the title to localise. The order here
    // is the order of the tiles, so the code "0" comes last.
    const QList<QPair<const char *, const char *>> types = {
        {"1", "程序BUG"}, {"2", "功能建议"}, {"3", "内容建议"}, {"4", "广告问题"}, {"0", "其它"}};
    for (const auto &[key, title] : types)
        m_reasonList.append(KVChargebackReasonItem::factoryItemWithKey(QString::fromLatin1(key), KVLocalizedString(title)));

    m_applyBtn = new KVGradientButton(view());
    m_applyBtn->setTitle(KVLocalizedString("提交"));
    m_applyBtn->setMCornerRadius(22);
    // Disabled until updateApplyButton finds both a text and a chosen type.
    m_applyBtn->setEnabled(false);
    m_applyBtn->addAction(ControlEvent::TouchUpInside, [this](Control *) { submit(); });
    m_buttonBottomGap = KVHasBottomSafeAreaInset() ? 44 : 10;

    m_tableView = new TableView(TableView::Style::Plain, view());
    m_tableView->setSeparatorStyle(TableView::SeparatorStyle::None);
    m_tableView->setTableFooterView(new View);
    m_tableView->setAllowsSelection(false);
    m_tableView->setEstimatedRowHeight(100);
    m_tableView->setRowHeight(TableView::AutomaticDimension);
    m_tableView->registerClass<KVChargebackReasonTypeCell>(QStringLiteral("KVChargebackReasonTypeCell"));
    m_tableView->registerClass<KVChargebackInputCell>(QStringLiteral("KVChargebackInputCell"));
    m_tableView->registerClass<KVChargebackImageCell>(QStringLiteral("KVChargebackImageCell"));
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);

    // The form starts with the add tile alone, so a list of one entry means no pictures.
    m_imageList.append(m_defalutItem);
    installKeyboardTracking();
}

void KVFeedbackController::viewDidLayoutSubviews()
{
    const double w = view()->width(), h = view()->height();
    const double top = safeAreaInsets().top;
    // Measured up from the bottom edge: a view 800 high with a gap of 10 puts the button's top at
    // 800 - 10 - 44 = 746. The table ends there, so a raised button shortens the table instead of
    // covering it.
    const QRectF button(m_buttonSide, h - m_buttonBottomGap - kSubmitHeight, qMax(0.0, w - 2 * m_buttonSide), kSubmitHeight);
    m_applyBtn->setFrame(button);
    m_tableView->setFrame(QRectF(0, top, w, qMax(0.0, button.top() - top)));
}

void KVFeedbackController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // viewDidLoad has already installed the observers for the first appearance; this restores them
    // after viewDidDisappear took them away.
    if (!m_addKeyboardCtl)
        installKeyboardTracking();
}

void KVFeedbackController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    if (!m_tableView)
        return;
    // Closing the keyboard here, while the observers are still installed, lets the hide
    // notification bring the button back down. They are removed later, in viewDidDisappear.
    for (TableViewCell *cell : m_tableView->visibleCells())
        if (auto *input = qobject_cast<KVChargebackInputCell *>(cell); input && input->textView()->isFirstResponder())
            input->textView()->resignFirstResponder();
}

void KVFeedbackController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    removeKeyboardTracking();
}

void KVFeedbackController::installKeyboardTracking()
{
    // Dropping any earlier observers first keeps a repeated call from moving the button twice per
    // notification.
    removeKeyboardTracking();
    auto &center = m_links.center;
    const auto handler = [this](const Notification &n) {
        const QRectF frame = n.userInfo.value(KeyboardFrameEndUserInfoKey).toRectF();
        // One handler serves both notifications, so the name tells which way the keyboard is
        // moving.
        const bool closing = n.name == KeyboardWillHideNotification;
        keyboardMoved(frame, !closing, closing);
    };
    m_keyboardTokens = {center.addObserver(KeyboardWillShowNotification, handler, this),
                        center.addObserver(KeyboardWillHideNotification, handler, this)};
    m_addKeyboardCtl = true;
}

void KVFeedbackController::removeKeyboardTracking()
{
    for (ObserverToken token : std::as_const(m_keyboardTokens))
        m_links.center.removeObserver(token);
    m_keyboardTokens.clear();
    m_addKeyboardCtl = false;
}

void KVFeedbackController::keyboardMoved(const QRectF &frame, bool, bool closing)
{
    // With the keyboard up, the button sits 10 above it: a keyboard 300 high gives a gap of 310.
    // On closing, the gap returns to the resting value that viewDidLoad chose.
    m_buttonBottomGap = closing ? (KVHasBottomSafeAreaInset() ? 44 : 10) : frame.height() + 10;
    m_buttonSide = 35;
    if (isViewLoaded())
        viewDidLayoutSubviews();
}

qint64 KVFeedbackController::numberOfRowsInSection(TableView *, qint64) { return 3; }

TableViewCell *KVFeedbackController::cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    // The callbacks are stored in cells that may outlive the form, so they hold a QPointer and
    // check it before each use.
    QPointer<KVFeedbackController> self(this);
    switch (indexPath.row) {
    case 0: {
        auto *cell = static_cast<KVChargebackReasonTypeCell *>(
            tableView->dequeueReusableCellWithIdentifier(QStringLiteral("KVChargebackReasonTypeCell"), indexPath));
        cell->configTitle(KVLocalizedString("反馈类型"));
        // Hands over the form's own items, so a tap in the grid changes the same objects that
        // m_selectReason points to.
        cell->configReasonCell(m_reasonList);
        cell->didPreClickReasonCellBlock = [self](const KVChargebackReasonItemPtr &item) {
            // The type chosen before lets go, so at most one stays chosen.
            if (self && self->m_selectReason && self->m_selectReason != item)
                self->m_selectReason->isSelected = false;
        };
        // Runs after the grid has reloaded. Until then m_selectReason still names the earlier
        // type, which the callback above relies on to clear it.
        cell->didClickReasonCellBlock = [self](const KVChargebackReasonItemPtr &item) {
            if (self)
                self->didTapReason(item);
        };
        return cell;
    }
    case 1: {
        auto *cell = static_cast<KVChargebackInputCell *>(
            tableView->dequeueReusableCellWithIdentifier(QStringLiteral("KVChargebackInputCell"), indexPath));
        cell->didInputCellTextChangedBlock = [self](const QString &text) {
            if (self)
                self->didChangeText(text);
        };
        return cell;
    }
    case 2: {
        auto *cell = static_cast<KVChargebackImageCell *>(
            tableView->dequeueReusableCellWithIdentifier(QStringLiteral("KVChargebackImageCell"), indexPath));
        // The tiles mirror m_imageList as it is now, so code that changes the list has to reload
        // the table.
        cell->configImageCell(m_imageList);
        cell->didClickImageItemCellBlock = [self](const KVChargebackImageItemPtr &item) {
            if (self)
                self->didTapImageItem(item);
        };
        return cell;
    }
    // numberOfRowsInSection gives three rows, so this branch just keeps the function returning a
    // valid cell for other indexes.
    default:
        return new TableViewCell(TableViewCell::Style::Default, QString());
    }
}

void KVFeedbackController::scrollViewWillBeginDragging(ScrollView *)
{
    // Dragging the table closes the keyboard if the text area has the focus.
    for (TableViewCell *cell : m_tableView->visibleCells())
        if (auto *input = qobject_cast<KVChargebackInputCell *>(cell); input && input->textView()->isFirstResponder())
            input->textView()->resignFirstResponder();
}

void KVFeedbackController::didTapReason(const KVChargebackReasonItemPtr &item)
{
    // A second tap on the same tile leaves it stored here with isSelected false, which is why
    // updateApplyButton checks the flag as well as the pointer.
    m_selectReason = item;
    updateApplyButton();
}

void KVFeedbackController::didChangeText(const QString &text)
{
    m_content = text;
    updateApplyButton();
}

void KVFeedbackController::updateApplyButton()
{
    m_applyBtn->setEnabled(!m_content.isEmpty() && m_selectReason && m_selectReason->isSelected);
}

QList<KVChargebackImageItemPtr> KVFeedbackController::pictures() const
{
    QList<KVChargebackImageItemPtr> out;
    for (const KVChargebackImageItemPtr &item : m_imageList)
        if (!item->isDefalut)
            out.append(item);
    return out;
}

void KVFeedbackController::normalizeImageList()
{
    // Starts from the pictures alone, so the add tile cannot appear twice or end up between
    // pictures.
    QList<KVChargebackImageItemPtr> list = pictures();
    // Pictures over the limit are dropped from the end, the latest first, together with any file
    // the form wrote for them.
    while (list.size() > kMaxPictures)
        deleteCameraFile(list.takeLast());
    // A full list gets no add tile, which leaves no tile to tap for adding more.
    if (list.size() < kMaxPictures)
        list.append(m_defalutItem);
    m_imageList = list;
}

void KVFeedbackController::appendPictures(const QList<KVChargebackImageItemPtr> &items)
{
    // pictures() takes out the add tile, so new pictures follow the old ones; normalizeImageList
    // then applies the limit and puts the tile back.
    m_imageList = pictures() + items;
    normalizeImageList();
    if (m_tableView)
        m_tableView->reloadData();
}

void KVFeedbackController::didTapImageItem(const KVChargebackImageItemPtr &item)
{
    if (!item)
        return;
    if (item->isDefalut)
        showSourceSheet();
    else
        openPreview(item);
}

void KVFeedbackController::showSourceSheet()
{
    PopupAlertController *sheet = kv_plainActionSheet();
    QPointer<KVFeedbackController> self(this);
    sheet->addAction(new AlertAction(KVLocalizedString("拍摄"), AlertAction::Style::Default, [self](AlertAction *) {
        if (self)
            self->openCamera();
    }));
    sheet->addAction(new AlertAction(KVLocalizedString("从手机相册选择"), AlertAction::Style::Default, [self](AlertAction *) {
        if (self)
            self->openAlbum();
    }));
    sheet->addAction(new AlertAction(KVLocalizedString("取消"), AlertAction::Style::Cancel));
    m_sheet = sheet;
    presentViewController(sheet, true);
}

void KVFeedbackController::openAlbum()
{
    auto *list = new KVPhotoPickerPicListVC;
    // The add tile is there, so this is the room left for pictures.
    list->setConfig(kv_picturePickerConfig(kMaxPictures + 1 - m_imageList.size()));
    list->setDelegate(this);
    presentViewController(new KVNavigationController(list), true);
}

void KVFeedbackController::photoPickerFinishSelectPhotos(const QList<KVPhotoItem> &photos)
{
    QList<KVChargebackImageItemPtr> items;
    // The last argument marks these as not from the camera, so deleteCameraFile leaves the user's
    // files alone.
    for (const KVPhotoItem &photo : photos)
        items.append(pictureItem(photo.filename, photo.filepath, photo.imageSize, false));
    appendPictures(items);
}

void KVFeedbackController::openCamera()
{
    // Takes the focus away from the text area before the camera covers the form.
    view()->setFocus();
    auto *picker = new ImagePickerController;
    picker->setSourceType(ImagePickerController::SourceType::Camera);
    picker->setAllowsEditing(false);
    picker->setDelegate(this);
    presentViewController(picker, true);
}

void KVFeedbackController::didFinishPickingMediaWithInfo(ImagePickerController *picker, const ImagePickerMediaInfo &info)
{
    // Other media and empty images add nothing, but the picker is still dismissed below.
    if (info.mediaType == kMediaTypeImage && !info.originalImage.isNull()) {
        const QImage upright = kv_fixOrientation(info.originalImage, KVImageOrientation::Up);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        upright.save(&buffer, "JPG", 80);
        // The name is built from whole seconds, nowMs / 1000, so 5999 ms counts as 5.
        const QString name = KVPhotoPickerHelper::createHashName(
            QString::asprintf("IMG_HEADIMAGE_000%lld.JPG", qint64(Clock::nowMs() / 1000)));
        const QString path = KVPhotoPickerHelper::saveImageData(jpeg, name);
        // An empty path means the photo was not stored. It is logged and left out of the list, as
        // an item without a path would be skipped by uploadNext.
        if (path.isEmpty())
            KVLogError(QStringLiteral("a camera photo of the feedback form could not be stored"));
        else
            appendPictures({pictureItem(name, path, QSizeF(info.originalImage.size()), true)});
    }
    // Letting go of the delegate first keeps the picker from reporting to the form again while it
    // closes.
    picker->setDelegate(nullptr);
    picker->dismissViewControllerAnimated(true);
}

void KVFeedbackController::openPreview(const KVChargebackImageItemPtr &item)
{
    QList<KVPhotoItem> models;
    // The preview gets every picture in list order, without the add tile.
    for (const KVChargebackImageItemPtr &picture : pictures()) {
        KVPhotoItem photo;
        photo.filepath = picture->filepath;
        photo.filename = picture->filename;
        photo.imageSize = picture->imageSize;
        photo.previewPhoto = platform::readImageFile(picture->filepath);
        models.append(photo);
    }
    auto *preview = new KVPhotoPreviewChooseController;
    preview->setModelArray(models);
    // The index is taken from m_imageList yet fits the preview's list, because the add tile comes
    // last and shifts no picture. deletePreviewIndex relies on the same order in the other
    // direction.
    preview->setCurrentModelIndex(m_imageList.indexOf(item));
    QPointer<KVFeedbackController> self(this);
    preview->didPreviewChooseCtlDeleteBlock = [self](qint64 index) {
        if (self)
            self->deletePreviewIndex(index);
    };
    // With no navigation controller nothing takes the preview, so it is freed here.
    if (NavigationController *nav = navigationController())
        nav->pushViewController(preview, true);
    else
        delete preview;
}

void KVFeedbackController::deletePreviewIndex(qint64 index)
{
    // Guards against an index that no longer fits the list and against removing the add tile.
    if (index < 0 || index >= m_imageList.size() || m_imageList.at(index)->isDefalut)
        return;
    const KVChargebackImageItemPtr removed = m_imageList.takeAt(index);
    deleteCameraFile(removed);
    // Removing a picture from a full list makes room, so the add tile comes back here.
    normalizeImageList();
    if (m_tableView)
        m_tableView->reloadData();
}

void KVFeedbackController::deleteCameraFile(const KVChargebackImageItemPtr &item)
{
    // Only what the form wrote itself; a picked file belongs to the user.
    if (!item || !item->fromCamera || item->filepath.isEmpty())
        return;
    if (QFile::exists(item->filepath) && !QFile::remove(item->filepath))
        KVLogWarn(QStringLiteral("a camera photo of the feedback form could not be deleted"));
    // The flag is cleared once the file has been dealt with, so later calls for the same item,
    // such as the destructor's after a successful submission, return at once.
    item->fromCamera = false;
}

QString KVFeedbackController::joinedAddresses(const QList<KVChargebackImageItemPtr> &items)
{
    QStringList addresses;
    // The add tile and pictures without an address are skipped, so no empty part gets in: "a", ""
    // and "b" give "a,b".
    for (const KVChargebackImageItemPtr &item : items)
        if (!item->fileUrl.isEmpty())
            addresses.append(item->fileUrl);
    return addresses.join(QLatin1Char(','));
}

void KVFeedbackController::submit()
{
    // A second tap during a running submission ends here, so only one upload chain is started at a
    // time.
    if (m_submitting || !m_applyBtn->isEnabled())
        return;
    m_submitting = true;
    m_uploading.reset();
    m_emptyAddressTries = 0;
    // One entry is just the add tile, so there is nothing to upload and the feedback goes out at
    // once. One picture plus the add tile already makes two.
    if (m_imageList.size() < 2) {
        kv_showQZJMessage(view(), KVLocalizedString("提交中"));
        sendFeedback();
        return;
    }
    kv_showQZJMessage(view(), KVLocalizedString("图片上传中"));
    uploadNext();
}

void KVFeedbackController::uploadNext()
{
    KVChargebackImageItemPtr next;
    // Takes the first picture that has a file but no address. The add tile has no path and is
    // passed over, and pictures uploaded in an earlier failed attempt keep their address, so a new
    // submission goes on with the rest.
    for (const KVChargebackImageItemPtr &item : std::as_const(m_imageList))
        if (!item->filepath.isEmpty() && item->fileUrl.isEmpty()) {
            next = item;
            break;
        }
    if (!next) {
        kv_showQZJMessage(view(), KVLocalizedString("提交中"));
        sendFeedback();
        return;
    }
    // The retry count belongs to one picture. A retry finds the same item again and keeps its
    // count, while moving on to another picture starts from 0.
    if (next != m_uploading) {
        m_uploading = next;
        m_emptyAddressTries = 0;
    }
    QPointer<KVFeedbackController> self(this);
    KVMineUpload::uploadFileWithType(
        0, next->filepath, KVAccountManager::currentUid(),
        [self](qint64, float) {
            // The progress callback hops to the main queue before touching the view. Checking
            // m_submitting there keeps late progress from showing the upload message again after
            // the submission has ended.
            mainQueue().async([self] {
                if (self && self->m_submitting)
                    kv_showQZJMessage(self->view(), KVLocalizedString("图片上传中"));
            });
        },
        [self, next](quint64 code, const QString &url, const QString &message) {
            // The upload framework answers on its own thread; the form answers on the main one.
            mainQueue().async([self, next, code, url, message] {
                // The answer may arrive after the form is gone or the submission has ended; either
                // way it is dropped.
                if (!self || !self->m_submitting)
                    return;
                if (code == 0 && !url.isEmpty()) {
                    // next is held by shared pointer, so the address lands on the picture that was
                    // uploaded even if the list has changed meanwhile. The next call then finds
                    // the following picture or sends the feedback.
                    next->fileUrl = url;
                    self->uploadNext();
                    return;
                }
                // Success without an address is tried again, up to kEmptyAddressRetries times
                // after the first upload. A non-zero code is not retried and falls through to the
                // error.
                if (code == 0 && self->m_emptyAddressTries < kEmptyAddressRetries) {
                    ++self->m_emptyAddressTries;
                    KVLogWarn(QStringLiteral("a feedback picture uploaded without an address; trying again"));
                    self->uploadNext();
                    return;
                }
                // One failed picture stops the whole submission and no feedback is sent. The text,
                // the choice and the addresses received so far stay for the next try.
                KVLogWarn(QStringLiteral("feedback picture upload failed: %1 %2").arg(code).arg(message));
                kv_showError(self->view(), KVLocalizedString("上传失败，请稍后重试"), 1.2);
                self->endSubmission();
            });
        });
}

void KVFeedbackController::sendFeedback()
{
    QJsonObject paramer{{QStringLiteral("type"), m_selectReason ? m_selectReason->reasonKey : QString()},
                        {QStringLiteral("note"), m_content}};
    // "pic" is added only when there is an address, so feedback without pictures carries just
    // "type" and "note".
    const QString pic = joinedAddresses(m_imageList);
    if (!pic.isEmpty())
        paramer.insert(QStringLiteral("pic"), pic);
    QPointer<KVFeedbackController> self(this);
    KVBoundedRequest::reqWithInterface(m_links.requests, QString::fromLatin1(lumora::wire::method::kAddFeedback), paramer,
                                       [self](quint64 status, qint32, const QString &msg, const QJsonValue &) {
                                           if (!self)
                                               return;
                                           // Ends the submission before the status is looked at,
                                           // so the form accepts another submit after a failure
                                           // too.
                                           self->endSubmission();
                                           if (status != 0) {
                                               kv_showError(self->view(), msg, 1.2);
                                               return;
                                           }
                                           // Camera files are deleted only once the feedback is
                                           // accepted; after an error they stay, along with the
                                           // rest of the form, for another attempt.
                                           for (const KVChargebackImageItemPtr &item : self->m_imageList)
                                               self->deleteCameraFile(item);
                                           // The form is left from the message's callback, which
                                           // checks self again because the form may have been
                                           // closed by then.
                                           kv_showSuccess(self->view(), KVLocalizedString("意见反馈成功"), 1.2, [self] {
                                               if (self && self->navigationController())
                                                   self->navigationController()->popViewControllerAnimated(true);
                                           });
                                       });
}

void KVFeedbackController::endSubmission()
{
    // Both ways out of a submission, a failed upload and an answered request, come through here;
    // without it submit would keep returning early.
    m_submitting = false;
    m_uploading.reset();
    m_emptyAddressTries = 0;
}

void KVFeedbackController::viewSafeAreaInsetsDidChange()
{
    // The table's top edge depends on the safe area, so a change calls for a new layout. Before
    // the view is loaded there is no table or button to place.
    if (isViewLoaded())
        viewDidLayoutSubviews();
}
