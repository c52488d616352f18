#include "QNMessageCellGestureManager.h"

#include "KVAudioPlayController.h"
#include "KVChatContentReviewController.h"
#include "KVFileTypeHelper.h"
#include "KVJsonReading.h"
#include "KVMapNavigateController.h"
#include "QNAsset.h"
#include "QNBrowserContainerController.h"
#include "QNMessageOfFileCell.h"
#include "QNMessageOfGifImageCell.h"
#include "QNMessageOfImageCell.h"
#include "QNMessageOfVideoCell.h"
#include "QNMessageOfVoiceCell.h"
#include "QNMessageUtility.h"
#include "QNReceivedFilesVC.h"

#include <platform/ui/ImageView.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/TableView.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <typeinfo>

using namespace platform;

namespace {

// The picture view a bubble cell opens the browser from; null for other cells.
ImageView *browserImageView(TableViewCell *cell)
{
    if (auto *c = qobject_cast<QNMessageOfPictureBaseCell *>(cell))
        return c->messageOfImageCellImageView();
    if (auto *c = qobject_cast<QNMessageOfFileCell *>(cell))
        return c->messageOfImageCellImageView();
    if (auto *c = qobject_cast<QNMessageOfVideoCell *>(cell))
        return c->messageOfImageCellImageView();
    return nullptr;
}

} // namespace

QNMessageCellGestureManagerDelegate *QNMessageCellGestureManager::delegate() const
{
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void QNMessageCellGestureManager::setDelegate(QNMessageCellGestureManagerDelegate *delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

template <typename Ask>
void QNMessageCellGestureManager::withSelectedRow(const IndexPath &indexPath, Ask ask)
{
    auto *d = delegate();
    if (!d)
        return;
    const IndexPath previous = d->menuControllerSelectedIndexPath();
    d->setMenuControllerSelectedIndexPath(indexPath);
    if (!ask(d))
        d->setMenuControllerSelectedIndexPath(previous);
}

void QNMessageCellGestureManager::messageCellDidClickAvatorView(bool, qint64, const KVMessageItemPtr &) {}

void QNMessageCellGestureManager::messageCellDidLongPressAvatorView(const KVMessageItemPtr &, qint64) {}

void QNMessageCellGestureManager::messageCellDidSingleTap(const KVMessageItemPtr &message, QNBaseMessageCell *messageCell)
{
    if (!message)
        return;
    switch (message->msgType) {
    case KVMessageTypePicture:
    case KVMessageTypeShortVideo:
        showMediaBrowser(messageCell);
        break;
    case KVMessageTypeLocation:
        showMapNavigation(message);
        break;
    case KVMessageTypeVoice:
        if (auto *voiceCell = qobject_cast<QNMessageOfVoiceCell *>(messageCell); voiceCell && delegate())
            delegate()->cellGesturePlayVoiceOfMessageCell(voiceCell);
        break;
    case KVMessageTypeFile:
        if (QNMessageUtility::isImageMessage(message))
            showMediaBrowser(messageCell);
        else
            showReceivedFile(message);
        break;
    default:
        break;
    }
}

void QNMessageCellGestureManager::showMediaBrowser(QNBaseMessageCell *tappedCell)
{
    auto *d = delegate();
    if (d)
        d->cellGestureResetInputStatus();
    ImageView *tappedView = browserImageView(tappedCell);
    if (!tappedView || !d)
        return;

    QList<std::shared_ptr<QNAsset>> assets;
    quint64 initialIndex = 0;
    TableView *table = d->cellGestureResponseTableView();
    const QList<KVMessageItemPtr> rows = d->cellGestureResponseDataSource();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const KVMessageItemPtr &row = rows.at(i);
        if (!row || row->categoryType() != KVMessageCategoryTypeMessage)
            continue;
        const bool picture = row->msgType == KVMessageTypePicture
            || (row->msgType == KVMessageTypeFile && KVFileTypeHelper::matchFiletypeWithName(row->filename) == KVFileTypePic);
        const bool video = row->msgType == KVMessageTypeShortVideo;
        if (!picture && !video)
            continue;
        auto asset = QNAsset::assetWithMessage(row);
        ImageView *view = table ? browserImageView(table->cellForRowAtIndexPath(IndexPath{0, i})) : nullptr;
        // A row on screen opens from its picture view, and shows its picture meanwhile; one
        // scrolled away finds its picture through the asset (a video, the cell's poster).
        if (view)
            asset->setFromView(view);
        assets << asset;
        if (view && view == tappedView) {
            initialIndex = quint64(assets.size() - 1);
            asset->loadUnderlyingAssetAndNotify();
        }
    }
    if (assets.isEmpty())
        return;
    auto *browser = new QNBrowserContainerController(d->cellGestureLinks(), assets, initialIndex);
    browser->setFromType(0);
    browser->setChatType(d->cellGestureResponseChatType());
    const KVContactItemPtr user = d->cellGestureResponseChatUser();
    browser->setChatId(user ? user->groupId : 0);
    if (auto *nav = d->cellGestureResponseNavigationController())
        nav->pushViewController(browser, true);
    else
        browser->deleteLater();
}

void QNMessageCellGestureManager::pushOverChatScreen(ViewController *controller)
{
    auto *d = delegate();
    NavigationController *nav = d ? d->cellGestureResponseNavigationController() : nullptr;
    const QList<ViewController *> stack = nav ? nav->viewControllers() : QList<ViewController *>();
    // Only over the chat screen itself: a screen of the delegate's class on top.
    if (stack.isEmpty() || typeid(*stack.last()) != typeid(*d)) {
        controller->deleteLater();
        return;
    }
    nav->setViewControllers(QList<ViewController *>(stack) << controller, true);
}

void QNMessageCellGestureManager::showMapNavigation(const KVMessageItemPtr &message)
{
    auto *d = delegate();
    if (!d)
        return;
    d->cellGestureResetInputStatus();
    auto *map = new KVMapNavigateController(d->cellGestureLinks());
    map->setBd09Coordinate(message->latitude, message->longitude);
    map->setTitle(message->content);
    map->setAddress(message->filename);
    pushOverChatScreen(map);
}

void QNMessageCellGestureManager::showReceivedFile(const KVMessageItemPtr &message)
{
    auto *d = delegate();
    if (!d)
        return;
    d->cellGestureResetInputStatus();
    auto *files = new QNReceivedFilesVC(d->cellGestureLinks());
    files->setItem(message);
    pushOverChatScreen(files);
}

qint32 QNMessageCellGestureManager::applyMessageIdFromContent(const QString &content)
{
    const QString first = content.section(QStringLiteral("}.^|"), 0, 0) + QLatin1Char('}');
    const QJsonObject part = QJsonDocument::fromJson(first.toUtf8()).object();
    if (kvjson::stringAt(part, "type") != QLatin1String("9"))
        return 0;
    // Quote ids are 32-bit on the wire.
    return qint32(kvjson::int64At(part, "id"));
}

void QNMessageCellGestureManager::messageCellDidSingleTapApplyMessage(const KVMessageItemPtr &message)
{
    const qint32 id = message ? applyMessageIdFromContent(message->content) : 0;
    if (auto *d = delegate())
        d->cellGestureClickApplyMessageWithMsgid(id);
}

void QNMessageCellGestureManager::messageCellDidDoubleTap(const KVMessageItemPtr &message, bool)
{
    auto *d = delegate();
    NavigationController *nav = d ? d->cellGestureResponseNavigationController() : nullptr;
    if (!message || !nav)
        return;
    if (message->msgType == KVMessageTypeText) {
        nav->pushViewController(new KVChatContentReviewController(message, d->cellGestureLinks()), false);
    } else if (message->msgType == KVMessageTypeVoice) {
        auto audio = std::make_shared<KVAudioItem>();
        audio->fileurl = message->fileurl;
        audio->filepath = message->filepath();
        auto *player = new KVAudioPlayController(d->cellGestureLinks());
        player->setAudio(audio);
        nav->presentViewController(player, false);
    }
}

void QNMessageCellGestureManager::messageCellDidClickTranslateAudioMessage(const KVMessageItemPtr &message,
                                                                           const IndexPath &index)
{
    withSelectedRow(index, [&](QNMessageCellGestureManagerDelegate *d) {
        return d->messageCellDidClickTranslateAudioMessage(message);
    });
}

void QNMessageCellGestureManager::messageCellDidLongPress(QNBaseMessageCell *cell, const IndexPath &indexPath,
                                                          const QRectF &rect)
{
    withSelectedRow(indexPath, [&](QNMessageCellGestureManagerDelegate *d) { return d->cellGestureLongPressCell(cell, rect); });
}

void QNMessageCellGestureManager::messageCellDidClickResendBtn(const KVMessageItemPtr &message)
{
    if (auto *d = delegate())
        d->cellGetureClickResendMessage(message);
}

void QNMessageCellGestureManager::messageCellDidClicCancelBtn(const KVMessageItemPtr &message)
{
    if (auto *d = delegate())
        d->cellGetureClickCancelMessage(message);
}

void QNMessageCellGestureManager::messageCellDidRetryTranslate(const KVMessageItemPtr &message, const IndexPath &index)
{
    withSelectedRow(index, [&](QNMessageCellGestureManagerDelegate *d) { return d->messageCellDidRetryTranslate(message); });
}
