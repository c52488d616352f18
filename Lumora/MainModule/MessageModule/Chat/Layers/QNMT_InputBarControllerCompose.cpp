// The composing half of the input bar layer: outgoing messages made, stored queued and handed
// over one by one.
#include "QNMT_InputBarController.h"

#include "CommonStyle.h"
#include "KVAppSettings.h"
#include "KVDocumentManager.h"
#include "KVEmojiDBHelper.h"
#include "KVFileManagerHelper.h"
#include "KVFixOrientation.h"
#include "KVImageHelper.h"
#include "KVLocalizedHelper.h"
#include "KVLocationSearchController.h"
#include "KVLog.h"
#include "KVNavigationController.h"
#include "KVPhotoPickerHelper.h"
#include "KVPhotoPickerPreviewVC.h"
#include "KVPhotoPickerThumbnails.h"
#include "KVProgressHUD.h"
#include "QNEmoji.h"
#include "QNMessageUtility.h"
#include "QNReplayMessageLabel.h"
#include "Theme.h"

#include "QNEmojiMenuView.h"

#include <platform/Clock.h>
#include <platform/DispatchQueue.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/PopupAlertController.h>
#include <platform/ui/Style.h>
#include <platform/ui/TableView.h>
#include <platform/ui/TextView.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <memory>

// The store is called before the delegate, so the write is asked for by the time sending starts. A
// null message ends here, which lets callers pass a factory's result straight in. With no delegate
// set the message is still written, but nothing is passed on for sending.
void QNMT_InputBarController::handOver(const KVMessageItemPtr &message)
{
    if (!message)
        return;
    links().conversation.store->writeOutgoing(message, chatUser());
    if (m_inputBarDelegate)
        m_inputBarDelegate->sendMessage(message, chatType());
}

// MARK: - Text

void QNMT_InputBarController::didSendTextAction(const platform::AttributedString &text) { sendNormalMessage(text, false); }

// One call makes one text message. The input is split into items, a pending quote becomes an extra
// item in front, and the encoded list is the message's content. The field is cleared only after
// the hand-over. The second argument is ignored.
void QNMT_InputBarController::sendNormalMessage(const platform::AttributedString &text, bool)
{
    // Only a truly empty string stops here, since spaces count as text. A quote with no text under
    // it is not sent either, and it stays on the bar.
    if (text.string().isEmpty())
        return;
    QList<QNMessageSplitItem> items = QNMessageUtility::splitMessageContentWithInputText(text);
    QNMessageInputView *input = messageInputView();
    if (input && input->isReplyMessageState()) {
        QNMessageSplitItem reply;
        reply.messageSplitType = QNMessageSplitTypeReply;
        // The quoted message may be gone from the label. The three id and time fields then keep
        // their defaults, while the quote's text is still taken from the label below.
        if (const KVMessageItemPtr quoted = input->replyMessageLabel() ? input->replyMessageLabel()->message() : nullptr) {
            reply.atUid = QString::number(quoted->fromId);
            reply.applyMsgid = QString::number(quoted->msgid);
            reply.applyTime = QString::number(quoted->msgTime);
        }
        reply.content = input->replyMessageLabel() ? input->replyMessageLabel()->contentS() : QString();
        // The quote has to be the first item, ahead of the typed text. It is also read from the
        // label in full before the next call takes the reply state off the bar.
        items.prepend(reply);
        didTextViewRemoveReplyMessageState();
        if (platform::TableView *table = messageTableView()) {
            // The quote's room leaves the bottom inset (which also holds the home-indicator strip).
            const double bottom = table->contentInset().bottom - chatHomeIndicatorInset();
            // With an inset of 120 and a strip of 34, the bottom here is 86, and the quote's
            // height comes off that. If the remainder is not larger than the quote's height it is
            // passed on unchanged, so the result can't reach zero or go below it.
            setTableViewInsetsTopValue(0, bottom > kReplyQuoteHeight ? bottom - kReplyQuoteHeight : bottom);
        }
    }
    const QString content = QNMessageUtility::encodeMessageSplitItems(items);
    handOver(KVMessageItem::outgoingMessageWithMsgType(KVMessageTypeText, chatUser(), content, {}, {}, 0, 0, 0,
                                                       {}, false, {}));
    // The message has been handed over by now, so a missing input view only skips the clearing of
    // the field.
    if (!input || !input->inputTextView())
        return;
    platform::TextView *textView = input->inputTextView();
    platform::TextAttributes attributes;
    attributes.font = platform::systemFont(15);
    textView->setAttributedText(platform::AttributedString(QString(), attributes));
    // The text was replaced in code, so the delegate is called by hand to let it react as it does
    // to typing. The emoji panel's insert does the same.
    if (platform::TextViewDelegate *d = textView->delegate())
        d->textViewDidChange(textView);
    // The field is read again after the delegate has run, instead of being taken as empty.
    setEmojiDeleteButtonShown(!textView->text().isEmpty());
}

// Only chats of type 2 react to the typed mention. The guarded pointer covers a screen that is
// closed before the delay is over.
void QNMT_InputBarController::didSendATTextViewAction()
{
    if (chatType() != 2)
        return;
    QPointer<QNMT_InputBarController> self(this);
    platform::mainQueue().after(kMentionDelay, [self] {
        if (self)
            self->presentATUser();
    });
}

void QNMT_InputBarController::presentATUser()
{
    if (messageInputView() && messageInputView()->inputTextView())
        messageInputView()->inputTextView()->resignFirstResponder();
}

// A tap on the quote asks the delegate to scroll to the quoted message by its msgid. Nothing
// happens when the label no longer holds a message.
void QNMT_InputBarController::didRecognizedTapReplyMesssageAct()
{
    QNMessageInputView *input = messageInputView();
    if (!input || !input->replyMessageLabel() || !m_inputBarDelegate)
        return;
    if (const KVMessageItemPtr quoted = input->replyMessageLabel()->message())
        m_inputBarDelegate->scrollToMessageWithMsgid(quoted->msgid);
}

// Takes the quote's height off unconditionally, so it must run once per shown quote.
// sendNormalMessage checks the reply state before calling it.
void QNMT_InputBarController::didTextViewRemoveReplyMessageState()
{
    // The height is lowered first because the bar is then given the new value. The layout pass
    // comes last, once the height and the bar's state agree.
    setInputTextViewConstraintHeight(inputTextViewConstraintHeight() - kReplyQuoteHeight);
    if (messageInputView())
        messageInputView()->configComposeApplyMessageState(false, inputTextViewConstraintHeight());
    layoutViews();
}

// MARK: - Emoji panel

void QNMT_InputBarController::emojiKeyboardDidSelectedEmojiItem(QNEmojiMenuView *, const QNEmojiPtr &emoji)
{
    QNMessageInputView *input = messageInputView();
    if (!emoji || !input)
        return;
    // A face goes in by its name and an image by its file path, with the flag telling the two
    // apart. Another type returns before the delegate, the database or the delete button is
    // touched.
    if (emoji->type == QNEmojiTypeFace)
        input->appenEmoji(emoji->emojiName, false);
    else if (emoji->type == QNEmojiTypeImage)
        input->appenEmoji(emoji->emojiPath(), true);
    else
        return;
    platform::TextView *textView = input->inputTextView();
    if (textView && textView->delegate())
        textView->delegate()->textViewDidChange(textView);
    // Reached only for an emoji that was passed to the input view, so an unknown type is never
    // recorded.
    KVEmojiDBHelper::insertOneEmoji(emoji);
    if (textView)
        setEmojiDeleteButtonShown(!textView->text().isEmpty());
}

void QNMT_InputBarController::emojiKeyboardDidClickDeleteBtn()
{
    QNMessageInputView *input = messageInputView();
    if (!input)
        return;
    input->deleteLastText();
    if (input->inputTextView())
        setEmojiDeleteButtonShown(!input->inputTextView()->text().isEmpty());
}

// The panel's own send button. It leaves the full-screen input state first, then sends the field's
// attributed text, which is the form the splitter takes. Clearing the field is left to
// sendNormalMessage.
void QNMT_InputBarController::emojiKeyboardSendButtonDown()
{
    QNMessageInputView *input = messageInputView();
    if (!input || !input->inputTextView())
        return;
    input->resetFullScreenInputStatus();
    sendNormalMessage(input->inputTextView()->attributedText(), false);
}

// MARK: - Voice

void QNMT_InputBarController::didEndRecordingVoice(const KVMessageItemPtr &message)
{
    // Stored by the recording's end already.
    if (message && m_inputBarDelegate)
        m_inputBarDelegate->sendMessage(message, chatType());
}

// The delegate is told to remove the placeholder at once, and the table is scrolled to its last
// row after a delay.
void QNMT_InputBarController::didCancelRecordingVoice(const KVMessageItemPtr &message)
{
    if (m_inputBarDelegate)
        m_inputBarDelegate->deleteOneMessage(message);
    QPointer<QNMT_InputBarController> self(this);
    platform::mainQueue().after(kCancelledRecordingScrollDelay, [self] {
        // Everything is asked again when the delay ends, because the screen may be gone and the
        // row count may have changed. The section count is checked before section 0 is queried.
        if (!self || !self->messageTableView() || self->messageTableView()->numberOfSections() < 1)
            return;
        // Rows count from zero, so with 5 rows the target is row 4. An empty section is left
        // alone, as the index would be -1.
        const qint64 rows = self->messageTableView()->numberOfRowsInSection(0);
        if (rows > 0)
            self->messageTableView()->scrollToRowAtIndexPath({0, rows - 1}, platform::TableView::ScrollPosition::Bottom,
                                                            false);
    });
}

// MARK: - More panel

void QNMT_InputBarController::didClickMoreMenuFunctionItem(const std::shared_ptr<QNMoreMenuItem> &item)
{
    // The recent-photo tip goes on every tap, even when the item is null or of a type the switch
    // does not know.
    hideSendImageForecastBackground();
    if (!item)
        return;
    switch (item->type) {
    case 0: didClickMoreTypePhoto(); break;
    case 1: didClickMoreTypeFile(); break;
    case 2: didClickMoreTypeShortVideo(); break;
    case 3: didClickMoreTypeLocation(); break;
    default: break;
    }
}

// MARK: - Gallery

void QNMT_InputBarController::didClickMoreTypePhoto()
{
    // The picker's results come back through the three photoPickerFinish methods below. Photos may
    // be edited there and videos may not.
    KVPhotoPickerConfig config;
    config.type = 2;
    config.maxNum = kGalleryMaxItems;
    config.videoMaxNum = kGalleryMaxVideos;
    config.videoMaxDuration = kGalleryVideoMaxSeconds;
    config.videoMinDuration = kGalleryVideoMinSeconds;
    config.photoCanEdit = true;
    config.videoCanEdit = false;
    config.isSendWithoutOperation = true;
    config.clarityScale = 1.5;
    config.badgeNumColor = Qt::white;
    config.badgeNumDisableColor = textDarkGrayColor();
    auto *picker = new KVPhotoPickerPicListVC;
    picker->setConfig(config);
    picker->setDelegate(this);
    auto *nav = new KVNavigationController(picker);
    presentViewController(nav, true);
}

void QNMT_InputBarController::photoPickerFinishSelectPhotos(const QList<KVPhotoItem> &photos)
{
    // This way of finishing carries no choice about original quality, so the photos go as not
    // original.
    photoPickerFinishSelectPhotosWithoutOperation(photos, false);
}

void QNMT_InputBarController::photoPickerFinishSelectPhotosWithoutOperation(const QList<KVPhotoItem> &photos,
                                                                           bool isOriginal)
{
    didSendPhotoList(photos, KVMessageTypePicture, isOriginal);
}

void QNMT_InputBarController::photoPickerFinishEditPhoto(const KVEditPhotoItem &item)
{
    didSendEditPhoto(item, KVMessageTypePicture);
}

// Makes one message per item, in the order of the list. The caller's message type matters only for
// items of type 3, as the other items are sorted by size.
void QNMT_InputBarController::didSendPhotoList(const QList<KVPhotoItem> &photos, quint64 messageType, bool isOriginal)
{
    for (const KVPhotoItem &item : photos) {
        KVMessageType type;
        // The gallery passes KVMessageTypePicture, so an item of type 3 becomes a short video. It
        // would be a file only if the caller had asked for files. An item of another type is a
        // picture up to and including kLargestGalleryPicture bytes, and a file from one byte above
        // that.
        if (item.type == 3)
            type = messageType == KVMessageTypeFile ? KVMessageTypeFile : KVMessageTypeShortVideo;
        else
            type = item.filesize <= kLargestGalleryPicture ? KVMessageTypePicture : KVMessageTypeFile;
        // A library item goes by its library reference alone: the send lines prepare it from
        // the library (pictures compressed unless sent original, videos exported at 960x540)
        // before its upload. Only an item the library does not know goes as its file stands.
        const QString path = item.localIdentifier.isEmpty() ? item.filepath : QString();
        handOver(KVMessageItem::outgoingMessageWithMsgType(
            type, chatUser(), {}, item.filename, path, item.filesize, qint32(item.imageSize.width()),
            qint32(item.imageSize.height()), item.localIdentifier, isOriginal, {}));
    }
}

// An edited photo goes by its path with no library reference, since the edit exists only as that
// file. It stays a picture whatever its size, and the type argument is ignored.
void QNMT_InputBarController::didSendEditPhoto(const KVEditPhotoItem &item, quint64)
{
    handOver(KVMessageItem::outgoingMessageWithMsgType(KVMessageTypePicture, chatUser(), {}, item.editName,
                                                       item.editPath, item.editSize, qint32(item.editWidth),
                                                       qint32(item.editHeight), {}, false, {}));
}

// MARK: - Camera

void QNMT_InputBarController::didClickMoreTypeShortVideo()
{
    auto *camera = new QNShortVideoController(links().screens);
    QPointer<QNMT_InputBarController> self(this);
    // The handlers can be called long after this point, so they hold the screen through a guarded
    // pointer and do nothing once it is destroyed.
    camera->setSendHandler([self](const QNCaptureMediaItemPtr &item) {
        if (self)
            self->sendMessage(item);
    });
    // Runs when the camera has gone from sight, whether or not something was sent.
    camera->setDidDisappear([self] {
        if (self)
            self->scrollThroughDelegate(true);
    });
    presentViewController(camera, true);
}

// A captured item with a type other than 0 already has a file and goes as a short video. Type 0 is
// an image in memory, which has to be turned upright, encoded and saved before a message can name
// it.
void QNMT_InputBarController::sendMessage(const QNCaptureMediaItemPtr &item)
{
    if (!item)
        return;
    if (item->type != 0) {
        const QString url = item->filePath.toString();
        const QString filename = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
        const QString path = item->filePath.isLocalFile() ? item->filePath.toLocalFile() : item->filePath.path();
        handOver(KVMessageItem::outgoingMessageWithMsgType(
            KVMessageTypeShortVideo, chatUser(), {}, filename, path, qint64(item->fileSize),
            qint32(item->resolution.width()), qint32(item->resolution.height()), {}, false, {}, item->duration));
        return;
    }
    // The JPEG, the thumbnail and the stored size are all taken from this turned image, so they
    // agree on which side is the width.
    const QImage upright = kv_fixOrientation(item->captureImage, KVImageOrientation::Up);
    QByteArray jpeg;
    {
        // The inner scope ends the writer and the buffer before the bytes are used. An encoding
        // that yields no bytes is caught further down, where an empty array counts as not saved.
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(80);
        writer.write(upright);
    }
    const QByteArray thumbnail = KVImageHelper::kv_compressImage(upright, 150);
    // bounded(9) gives 0 to 8, so the base runs from IMG_0000.JPG to IMG_0008.JPG. It is only the
    // input for createHashName, whose result names both the picture and its small copy.
    const QString base = QStringLiteral("IMG_000%1.JPG").arg(QRandomGenerator::global()->bounded(9));
    const QString name = QNMessageUtility::createHashName(base);
    const QString path = jpeg.isEmpty() ? QString() : QNMessageUtility::saveImageData(jpeg, name);
    if (path.isEmpty()) {
        // No file to send: no message is made, and the user is told.
        KVLogError(QStringLiteral("chat: camera photo not saved (%1 bytes of JPEG)").arg(jpeg.size()));
        kv_showError(view(), links().strings.localizedStringForKey(QStringLiteral("图片保存失败")), 1.5);
        return;
    }
    // The small copy is optional. Without it the message still goes, while a missing full picture
    // has already returned above.
    if (!thumbnail.isEmpty())
        QNMessageUtility::saveSmallImageData(thumbnail, name);
    // The message carries the size in points. An image of 3024 by 4032 pixels at a ratio of 2 is
    // stored as 1512 by 2016, and the lower bound of 1 keeps a smaller ratio from enlarging it.
    const QSizeF points = QSizeF(upright.size()) / std::max(1.0, upright.devicePixelRatio());
    handOver(KVMessageItem::outgoingMessageWithMsgType(KVMessageTypePicture, chatUser(), {}, name, path,
                                                       jpeg.size(), qint32(points.width()),
                                                       qint32(points.height()), {}, false, {}));
}

// MARK: - Files

void QNMT_InputBarController::didClickMoreTypeFile()
{
    KVFilePickerConfig config;
    config.maxCount = kFilePickerMaxCount;
    config.btnNormalColor = buttonNormalBackgroundColor();
    config.btnHighColor = buttonHighlightedBackgroundColor();
    config.btnDisableColor = buttonDisableBackgroundColor();
    config.displayTintColor = buttonNormalBackgroundColor();
    // The signed-in account's documents, asked at the pick: a picker left open across an
    // account's end never reaches the ended one's.
    KVAppSettings &settings = links().settings;
    // The settings are captured by reference and have to outlive the picker, while the account
    // handle is copied into the closure.
    KVFilePickerLinks pickerLinks{[&settings, account = links().account]() -> KVDocumentManager & {
        KVDocumentManager &documents = account->documents();
        // A document the server would refuse is refused before it is read.
        documents.setMaxDocumentBytes(settings.maxUploadBytes());
        return documents;
    }};
    auto *picker = new KVFilePickerController(std::move(pickerLinks));
    picker->setConfig(config);
    // The screen plays both parts. As delegate it gets the chosen files, and as data source it
    // supplies the list of received ones.
    picker->setDelegate(this);
    picker->setDataSource(this);
    auto *nav = new KVNavigationController(picker);
    presentViewController(nav, true);
}

QList<KVFilePickerDataItem> QNMT_InputBarController::dataListWithFilePickerCtl(KVFilePickerController *)
{
    // Received files live one per folder: <files>/<folder>/<name>.
    QList<KVFilePickerDataItem> items;
    const QString folder = KVFileManagerHelper::fileDirectoryPathOfCurrentUser();
    // QDir treats an empty path as the current directory, so without this check the working
    // directory would be listed.
    if (folder.isEmpty())
        return items;
    const QDir root(folder);
    const QStringList entries = root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    for (const QString &entry : entries) {
        const QString sub = QStringLiteral("%1/%2").arg(folder, entry);
        // A plain file lying directly in the root has no entries of its own and is skipped, as is
        // an empty folder. From the others the first entry is taken, so "a1/report.pdf" is listed
        // as "report.pdf".
        const QStringList inner =
            QDir(sub).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
        if (inner.isEmpty())
            continue;
        KVFilePickerDataItem item;
        item.fileName = inner.first();
        item.filePath = QDir(sub).filePath(inner.first());
        const QFileInfo info(item.filePath);
        // A file that vanished after the listing, or a link that leads nowhere, is listed with
        // size 0.
        item.filesize = info.exists() ? info.size() : 0;
        items.append(item);
    }
    return items;
}

void QNMT_InputBarController::filePickerDidChooseList(KVFilePickerController *, const QList<KVFilePickerDataItem> &list)
{
    for (const KVFilePickerDataItem &item : list)
        handOver(KVMessageItem::outgoingFileMessage(item, chatUser()));
}

// MARK: - Location

void QNMT_InputBarController::didClickMoreTypeLocation()
{
    auto *search = new KVLocationSearchController(links());
    QPointer<QNMT_InputBarController> self(this);
    search->setChooseMapPointBlock([self](const QString &name, const QString &address, double latitude, double longitude) {
        if (!self)
            return;
        QJsonObject parameters;
        parameters.insert(QStringLiteral("content"), name);
        parameters.insert(QStringLiteral("filename"), address);
        // Fifteen digits keep the position exact, since QString::number uses six by default and
        // would turn 121.473701 into "121.474".
        parameters.insert(QStringLiteral("longitude"), QString::number(longitude, 'g', 15));
        parameters.insert(QStringLiteral("latitude"), QString::number(latitude, 'g', 15));
        // Longitude comes before latitude here, the reverse of the order in which the callback
        // receives them.
        self->handOver(KVMessageItem::outgoingMapMessageWithContactItem(self->chatUser(), name, address, longitude,
                                                                        latitude, parameters));
    });
    if (platform::NavigationController *nav = navigationController())
        nav->pushViewController(search, true);
    else
        presentViewController(new KVNavigationController(search), true);
}

// MARK: - Recent-photo tip

void QNMT_InputBarController::readPhotoFromSystemPhotoGroupWithHidden(bool hidden)
{
    // The callbacks further down read this flag when they run, so hiding the tip also stops
    // results that are still on their way.
    setAssetShouldDisplay(!hidden);
    platform::Button *tip = sendImageForecastBackground();
    if (!tip)
        return;
    // The button is shown even when the tip is to be hidden, because its visibility is steered by
    // alpha. Alpha becomes 1 only when a picture arrives, so an empty tip is not faded in.
    tip->show();
    // A listing or picture still on its way belongs to an earlier opening of the panel.
    m_photoTipListing.cancel();
    m_photoTipRequest.cancel();
    if (hidden) {
        tip->setAlpha(0);
        return;
    }
    // The library is listed (every file opened) and the picture decoded on the gallery's worker
    // queue: a large library must not hold the main thread while the panel opens.
    platform::Cancelable listing(std::make_shared<std::atomic<bool>>(false));
    // The callback holds a copy that shares the same flag. Cancelling the member on the next
    // opening is therefore seen by the older callback, which then drops its list.
    m_photoTipListing = listing;
    QPointer<QNMT_InputBarController> self(this);
    links().thumbnails.listAssets([self, listing](const QList<KVPhotoAsset> &assets) {
        if (!self || listing.isCancelled() || !self->assetShouldDisplay())
            return;
        // Takes the first image in the list, so it is the newest only as long as the listing runs
        // from new to old.
        const auto newest = std::find_if(assets.begin(), assets.end(), [](const KVPhotoAsset &a) {
            return a.mediaType == KVPhotoAsset::MediaType::Image;
        });
        if (newest == assets.end())
            return;
        const qint64 ageMs = platform::Clock::nowMs() - newest->creationMs;
        // The constant is in seconds and the age in milliseconds. A picture exactly at the limit
        // is already too old.
        if (ageMs >= qint64(kRecentPhotoAgeSeconds * 1000))
            return;
        // Kept for the tap on the tip, which looks the photo up again by this identifier.
        self->setTopAsset(newest->localIdentifier);
        self->m_photoTipRequest = self->links().thumbnails.request(
            *newest, [self](const KVPhotoPickerThumbnails::Entry &entry) {
                if (!self || !self->assetShouldDisplay() || entry.thumbnail.isNull())
                    return;
                if (platform::Button *b = self->sendImageForecastBackground())
                    b->setAlpha(1);
                if (platform::ImageView *v = self->sendImageForecastImageView())
                    v->setImage(entry.thumbnail);
            });
    });
}

void QNMT_InputBarController::didClickImageForecastBtn()
{
    // No identifier means that no recent photo was found, so there is nothing to preview.
    if (topAsset().isEmpty())
        return;
    const std::optional<KVPhotoItem> item = KVPhotoPickerHelper::photoModelWithAsset(topAsset());
    if (item) {
        KVPhotoPickerConfig config;
        config.type = 0;
        config.clarityScale = 1.5;
        config.badgeNumColor = Qt::white;
        config.badgeNumDisableColor = textDarkGrayColor();
        auto manager = std::make_shared<KVPhotoPickerManager>(config);
        // The preview works on one photo only. The manager's selection and the model array hold
        // the same single item, which is why the current index is 0.
        manager->removeAllSelected();
        manager->addSelected(*item);
        auto *preview = new KVPhotoPickerPreviewVC;
        preview->setModelArray({*item});
        preview->setManager(manager);
        preview->setCurrentModelIndex(0);
        preview->setIsTopPhotoPreview(true);
        QPointer<QNMT_InputBarController> self(this);
        // Sending from the preview joins the gallery's path, so the same size rule decides between
        // picture and file.
        preview->sendBlock = [self](const QList<KVPhotoItem> &items) {
            if (self)
                self->photoPickerFinishSelectPhotosWithoutOperation(items, false);
        };
        preview->editSendBlock = [self](const KVEditPhotoItem &edited) {
            if (self)
                self->photoPickerFinishEditPhoto(edited);
        };
        if (platform::NavigationController *nav = navigationController())
            nav->pushViewController(preview, true);
        else
            presentViewController(new KVNavigationController(preview), true);
    }
    // Also runs when the photo can't be looked up any more, so a tap removes the tip either way.
    hideSendImageForecastBackground();
}

void QNMT_InputBarController::hiddenForecastBackgroud() { hideSendImageForecastBackground(); }

// MARK: - Alert

platform::PopupAlertController *QNMT_InputBarController::factoryCommonAlertCtl(const QString &message)
{
    // The leading :: selects the free function of the same name. Without it the method would call
    // itself without end.
    return ::factoryCommonAlertCtl(message);
}
