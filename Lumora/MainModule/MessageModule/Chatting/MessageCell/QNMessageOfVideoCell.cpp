/*
 * Shows a still of a video with a play icon, or upload progress in the icon's place. Binding tries
 * its sources in turn: a saved still, then a frame of the local file, cached or newly decoded, and
 * last a poster from the network, which arrives later. During an upload a ring stands for waiting
 * and a pie for the share sent; configMessageStatus chooses between them and setProgress moves the
 * pie.
 */
#include "QNMessageOfVideoCell.h"

#include "KVChatCache.h"
#include "KVFileManagerHelper.h"
#include "KVHexString.h"
#include "KVImageViewWebCache.h"
#include "KVRoundAnimationView.h"
#include "QNMessageCellSupport.h"
#include "QNMessageUtility.h"
#include "SBPieChartView.h"

#include <platform/VideoFrames.h>
#include <platform/ui/ImageView.h>

#include <QPointer>

namespace {
// Frames taken from local files are kept by message, so a row shown again is not decoded again.
QString frameKey(const QString &guid) { return guid + QStringLiteral("_videoFrame"); }

QSize videoSize(const KVMessageItemPtr &message)
{
    // value() gives an empty string past the end of the list and toInt makes that 0, so a short
    // list yields a zero side.
    const QStringList size = QNMessageUtility::calculateCellVideoSizeWithMessage(message);
    return QSize(size.value(0).toInt(), size.value(1).toInt());
}
} // namespace

QNMessageOfVideoCell::QNMessageOfVideoCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : QNBaseMessageCell(style, reuseIdentifier, parent)
{
    m_videoImageView = new platform::ImageView(messageBackgroudView());
    m_videoImageView->setBackgroundColor(colorWithHexString(QStringLiteral("DEDFE1")));
    m_videoImageView->setContentMode(platform::ContentMode::AspectFill);
    m_videoImageView->setClipsToBounds(true);
    m_videoImageView->setCornerRadius(12.5);
    m_playImageView = new platform::ImageView(qnmessagecell::imageNamed(QStringLiteral("icon_message_cell_videoPlay_gray")),
                                              m_videoImageView);
}

void QNMessageOfVideoCell::prepareForReuse()
{
    QNBaseMessageCell::prepareForReuse();
    m_videoImageView->setImage(QImage());
    // setProgress drops a share below the last one, so a leftover 0.8 would block the next
    // message's 0.1.
    m_progress = 0;
    removePie();
    removeRing();
}

QUrl QNMessageOfVideoCell::posterURL(const KVMessageItemPtr &message, qint32 width, qint32 height)
{
    if (!message || message->fileurl.isEmpty())
        return {};
    // The size follows the whole file address, extension included: clip.mp4 at 120 by 160 gives
    // clip.mp4_120x160.jpg. asprintf reads %s as UTF-8, hence toUtf8.
    return QUrl(QString::asprintf("%s_%dx%d.jpg", message->fileurl.toUtf8().constData(), width, height));
}

// The 10 is the sum of the side insets in layoutBubbleContents; the two have to change together.
double QNMessageOfVideoCell::bubbleWidth() const { return videoSize(message()).width() + 10; }

void QNMessageOfVideoCell::showStill(const QImage &image)
{
    // A poster load left from an earlier binding could finish later and cover this still, so it is
    // cancelled first.
    kv_cancelCurrentImageLoad(m_videoImageView);
    m_videoImageView->setImage(image);
    keepThumbnail(image);
}

void QNMessageOfVideoCell::configChateMessageCell(const KVMessageItemPtr &message, const platform::IndexPath &msgIndexPath,
                                                  qint64 chatType, bool isEditing)
{
    QNBaseMessageCell::configChateMessageCell(message, msgIndexPath, chatType, isEditing);
    messageBackgroudView()->setImage(QImage());
    messageBackgroudView()->setHighlightedImage(QImage());
    if (!message)
        return;
    const QSize size = videoSize(message);
    KVChatCache &cache = KVChatCache::shared();
    const QString path = message->filepath();
    QImage still;
    if (!message->filename.isEmpty()) {
        // replace works in place, so a copy keeps the message's own name intact. holiday.mp4 is
        // looked up as holiday.PNG, a name without .mp4 as it stands.
        QString name = message->filename;
        still = QNMessageUtility::readLocalImageCacheWithFilename(name.replace(QStringLiteral(".mp4"), QStringLiteral(".PNG")));
    }
    if (!still.isNull()) {
        showStill(still);
    } else if (!path.isEmpty() && KVFileManagerHelper::existsItemAtPath(path)) {
        const QString key = frameKey(message->guid);
        // Messages without a guid would all share one key and show each other's frames, so they
        // neither read nor fill the cache.
        std::optional<QImage> kept = message->guid.isEmpty() ? std::nullopt : cache.msgImageCache().objectForKey(key);
        if (!kept) {
            kept = platform::videoFrameAtTime(path, kFrameTime, true);
            // A null frame is not kept, so a file that gave no frame this time is tried again at
            // the next binding.
            if (!message->guid.isEmpty() && !kept->isNull())
                cache.msgImageCache().setObject(*kept, key, qsizetype(kept->sizeInBytes()));
        }
        showStill(*kept);
    } else {
        // The poster may arrive after the cell is deleted or bound to another message: QPointer
        // covers the first case, the comparison the second. Until then the empty thumbnail
        // replaces the previous row's.
        QPointer<QNMessageOfVideoCell> weak(this);
        keepThumbnail(QImage());
        qnmessagecell::loadWebImage(m_videoImageView, posterURL(message, size.width(), size.height()), QImage(),
                                    [weak, message](const QImage &image) {
                                        // Only while the cell still shows this message.
                                        if (weak && weak->message() == message)
                                            weak->keepThumbnail(image);
                                    });
    }
    configMessageStatus();
    setNeedsLayout();
}

SBPieChartView *QNMessageOfVideoCell::pie()
{
    if (!m_indicatorView) {
        m_indicatorView = new SBPieChartView(m_videoImageView);
        m_indicatorView->setPieChartType(3);
        m_indicatorView->setRadiusOffset(2);
        m_indicatorView->setProgressColor(QColor(255, 255, 255, 204));
        m_indicatorView->setCircleBackgroundColor(Qt::white);
        m_indicatorView->setProgressBackgroundColor(QColor(0, 0, 0, 51));
        // Placed at once, since the layout asked for below may come after the pie is shown.
        m_indicatorView->setFrame(stillCentre());
        m_indicatorView->show();
        setNeedsLayout();
    }
    return m_indicatorView;
}

void QNMessageOfVideoCell::startRing()
{
    // A running ring is left alone, so repeated status updates do not restart its animation.
    if (m_roundAnimationView)
        return;
    m_roundAnimationView = new KVRoundAnimationView(m_videoImageView);
    m_roundAnimationView->setFrame(stillCentre());
    m_roundAnimationView->updateWithConfigure([](KVRoundAnimationViewConfigure &c) {
        c.outBackgroundColor = Qt::transparent;
        c.inBackgroundColor = Qt::white;
        c.duration = 1.0;
        c.strokeStart = 0;
        c.strokeEnd = 0.8;
        c.inLineWidth = 1;
        c.outLineWidth = 1;
        c.position = 1;
    });
    m_roundAnimationView->show();
    m_roundAnimationView->startAnimation();
    // A pie made later lies over the ring.
    if (m_indicatorView)
        m_indicatorView->raise();
    setNeedsLayout();
}

void QNMessageOfVideoCell::removePie()
{
    if (m_indicatorView) {
        m_indicatorView->hide();
        m_indicatorView->deleteLater();
        m_indicatorView = nullptr;
    }
}

void QNMessageOfVideoCell::removeRing()
{
    if (m_roundAnimationView) {
        m_roundAnimationView->stopAnimation();
        m_roundAnimationView->hide();
        m_roundAnimationView->deleteLater();
        m_roundAnimationView = nullptr;
    }
}

void QNMessageOfVideoCell::configMessageStatus()
{
    const KVMessageItemPtr item = message();
    if (!item || (item->status != KVMessageStatusSending && item->status != KVMessageStatusQueued)) {
        removeSendStatusLabel();
        removePie();
        removeRing();
        m_playImageView->show();
        return;
    }
    const bool sending = item->status == KVMessageStatusSending;
    // A known share comes first. Failing that, a sending message with some progress has its ring
    // replaced by the pie, and one that is queued or still at 0 has its pie replaced by the ring.
    if (const std::optional<double> known = knownUploadProgress()) {
        setProgress(*known, false);
    } else if (sending && m_progress > 0) {
        removeRing();
        pie()->updateDownloadedBytes(m_progress);
    } else {
        startRing();
        removePie();
    }
    m_playImageView->hide();
    showSendStatus(sending);
}

void QNMessageOfVideoCell::setProgress(double progress, bool animated)
{
    Q_UNUSED(animated);
    // After 0.6, a late 0.4 returns here. An equal share passes, so a pie made anew can be filled
    // to the same point.
    if (progress < m_progress)
        return;
    if (!message() || message()->status != KVMessageStatusSending)
        return;
    // The full share is kept; only the drawn one is capped at kPieLimit. pie() makes the view when
    // absent, so m_indicatorView is set on the line after it.
    m_progress = progress;
    pie()->raise();
    m_indicatorView->updateDownloadedBytes(qMin(progress, kPieLimit));
}

QRectF QNMessageOfVideoCell::stillCentre() const
{
    // A 40 by 40 square in the still's own coordinates: in a still of 120 by 160 it starts at (40,
    // 60).
    const QRectF still = m_videoImageView->rect();
    return QRectF(still.center().x() - 20, still.center().y() - 20, 40, 40);
}

void QNMessageOfVideoCell::layoutBubbleContents(const QRectF &bubble)
{
    const double left = isMyMessage() ? 2 : 8;
    const double right = isMyMessage() ? 8 : 2;
    // Set before stillCentre reads the still's size; otherwise the icon, pie and ring would be
    // centred on the old one.
    m_videoImageView->setFrame(QRectF(left, 2, bubble.width() - left - right, bubble.height() - 4));
    const QRectF centre = stillCentre();
    m_playImageView->setFrame(centre);
    if (m_indicatorView)
        m_indicatorView->setFrame(centre);
    if (m_roundAnimationView)
        m_roundAnimationView->setFrame(centre);
}
