/*
 * Shows a file message in a bubble with an icon, name, size and state, plus an upload bar that
 * exists only while an own message is sending or queued. Binding fills the icon and texts first,
 * then configMessageStatus decides whether the bar and the outside send status are present. Frames
 * are set only in layoutBubbleContents, so each change that affects placement asks for a new
 * layout. The bar is both the display and the memory of the progress reached: removing it is what
 * lets a later upload start again from 0.
 */
#include "QNMessageOfFileCell.h"

#include "KVChatCache.h"
#include "KVColorImage.h"
#include "KVFileTypeHelper.h"
#include "KVImageViewWebCache.h"
#include "KVLocalizedHelper.h"
#include "QNMessageCellSupport.h"
#include "QNMessageUtility.h"
#include "QNTableViewCellUtility.h"

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ProgressView.h>
#include <platform/ui/Style.h>

#include <algorithm>

namespace {
QColor fileGrey170() { return QColor(170, 170, 170); }

platform::Label *makeLabel(QWidget *parent, double size, const QColor &color)
{
    auto *label = new platform::Label(parent);
    label->setTextAlignment(platform::TextAlignment::Left);
    label->setFont(platform::systemFont(size));
    label->setTextColor(color);
    return label;
}
} // namespace

QNMessageOfFileCell::QNMessageOfFileCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : QNBaseMessageCell(style, reuseIdentifier, parent)
{
    m_typeImageView = new platform::ImageView(messageBackgroudView());
    m_typeImageView->setContentMode(platform::ContentMode::AspectFill);
    m_typeImageView->setClipsToBounds(true);
    m_titleLabel = makeLabel(messageBackgroudView(), 12, Qt::black);
    m_sizeLabel = makeLabel(messageBackgroudView(), 12, fileGrey170());
    m_statusLabel = makeLabel(messageBackgroudView(), 11, fileGrey170());
}

void QNMessageOfFileCell::prepareForReuse()
{
    QNBaseMessageCell::prepareForReuse();
    m_typeImageView->setImage(QImage());
    // A bar left over from the previous row would keep its value, and setProgress would then
    // refuse the lower progress of the next message.
    removeProgressView();
}

// Returns the existing bar or makes one at 0. A new bar has no frame until the next layout pass,
// hence the layout request.
platform::ProgressView *QNMessageOfFileCell::progressView()
{
    if (!m_uploadProgressView) {
        m_uploadProgressView = new platform::ProgressView(messageBackgroudView());
        m_uploadProgressView->setProgressTintColor(QColor(111, 255, 89));
        m_uploadProgressView->setTrackTintColor(QColor(224, 224, 224));
        m_uploadProgressView->setProgress(0);
        m_uploadProgressView->show();
        setNeedsLayout();
    }
    return m_uploadProgressView;
}

void QNMessageOfFileCell::removeProgressView()
{
    if (m_uploadProgressView) {
        m_uploadProgressView->hide();
        // The bar is destroyed later by the event loop, but the pointer is cleared at once, so a
        // call to progressView() right after this makes a fresh bar.
        m_uploadProgressView->deleteLater();
        m_uploadProgressView = nullptr;
    }
}

void QNMessageOfFileCell::configChateMessageCell(const KVMessageItemPtr &message, const platform::IndexPath &msgIndexPath,
                                                 qint64 chatType, bool isEditing)
{
    QNBaseMessageCell::configChateMessageCell(message, msgIndexPath, chatType, isEditing);
    if (!message)
        return;
    const KVFileType type = KVFileTypeHelper::matchFiletypeWithName(message->filename);
    if (type != KVFileTypePic) {
        // A reused icon view may still be loading a picture for an earlier message; without the
        // cancel that picture could replace this icon when it arrives.
        kv_cancelCurrentImageLoad(m_typeImageView);
        m_typeImageView->setImage(KVFileTypeHelper::matchImageWithFiletype(type));
    } else if (const QImage cached = KVChatCache::shared().imageCacheWithMessage(message); !cached.isNull()) {
        kv_cancelCurrentImageLoad(m_typeImageView);
        m_typeImageView->setImage(cached);
    } else {
        qnmessagecell::loadWebImage(m_typeImageView, QUrl(QNMessageUtility::resizeImageSizeWithImageUrl(message->fileurl, 1)),
                                    kv_imageWithColor(QColor(248, 248, 248)));
    }
    m_titleLabel->setText(message->filename);
    m_sizeLabel->setText(QNTableViewCellUtility::translateDisplayFileSize(message->filesize));
    m_statusLabel->setText(type == KVFileTypePic ? QString() : QNTableViewCellUtility::backtrackFileSendState(message));
    // Must follow the base class binding, because it reads the bound message and its side through
    // message() and isMyMessage() instead of taking parameters.
    configMessageStatus();
    setNeedsLayout();
}

void QNMessageOfFileCell::configMessageStatus()
{
    const KVMessageItemPtr item = message();
    m_iconRaised = false;
    if (!item || !isMyMessage()) {
        removeSendStatusLabel();
        removeProgressView();
        setNeedsLayout();
        return;
    }
    if (item->status != KVMessageStatusSending && item->status != KVMessageStatusQueued) {
        removeSendStatusLabel();
        removeProgressView();
        setNeedsLayout();
        return;
    }
    // With a known progress the bar takes it without animation; with none the icon is raised by 3
    // points in the layout instead.
    if (const std::optional<double> known = knownUploadProgress())
        setProgress(*known, false);
    else
        m_iconRaised = true;
    showSendStatus(item->status == KVMessageStatusSending);
    // Makes sure the bar exists: an unknown progress never reaches setProgress, and a known
    // progress of 0 is turned away there before a bar is made.
    progressView();
    setNeedsLayout();
}

void QNMessageOfFileCell::setProgress(double progress, bool animated)
{
    // A missing bar counts as 0. With the bar at 0.6, a value of 0.4 or 0.6 changes nothing and
    // 0.7 moves it; a first value of 0 makes no bar.
    const double shown = m_uploadProgressView ? m_uploadProgressView->progress() : 0;
    if (shown >= progress)
        return;
    progressView()->setProgress(float(progress), animated);
}

void QNMessageOfFileCell::layoutBubbleContents(const QRectF &bubble)
{
    const double h = bubble.height();
    const double w = bubble.width();
    m_titleLabel->setFrame(QRectF(58, 8, 126, 20));
    m_sizeLabel->setFrame(QRectF(58, h - 8 - 20, 70, 20));
    const double stateRight = w - (isMyMessage() ? 15 : 12);
    // 49 points hold the Chinese states; a longer translation grows leftwards up to the size's
    // text.
    const double sizeRight = m_sizeLabel->frame().left() + m_sizeLabel->sizeThatFits(QSizeF(1000, 20)).width() + 4;
    // For an own message in a bubble 200 wide, the right edge is 185. If the size text is 40 wide,
    // it ends at 58 + 40 + 4 = 102, leaving 83 points. A state text of 30 gets the minimum of 49,
    // one of 60 gets 60, and one of 120 is held to 83. The size label's frame must be set before
    // this, since its left edge is read above.
    const double statusWidth =
        std::max(49.0, std::min(m_statusLabel->sizeThatFits(QSizeF(1000, 20)).width(), stateRight - sizeRight));
    m_statusLabel->setFrame(QRectF(stateRight - statusWidth, h - 8 - 20, statusWidth, 20));
    const double iconY = (h - kIconSize) / 2 - (m_iconRaised ? 3 : 0);
    m_typeImageView->setFrame(QRectF(isMyMessage() ? 9 : 12, iconY, kIconSize, kIconSize));
    if (m_uploadProgressView) {
        const double left = m_typeImageView->frame().left();
        // The bar is 2 points high and ends 5 points above the bubble's bottom, running from the
        // icon's left edge to the state text's right edge.
        m_uploadProgressView->setFrame(QRectF(left, h - 5 - 2, stateRight - left, 2));
    }
}
