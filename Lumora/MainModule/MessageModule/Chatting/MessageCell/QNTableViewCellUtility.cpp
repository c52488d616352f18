/*
 * Chooses the cell class and row height for a chat message and formats file sizes and states as
 * text. One identifier string links the steps: it is derived from the message, used as the key
 * into the table's reuse queue and, when that yields no cell, compared again to pick the class to
 * create. Heights are computed without building a cell, so the numbers must match the cells'
 * layouts. A new message kind therefore needs an identifier, a creation branch and a height
 * together.
 */
#include "QNTableViewCellUtility.h"

#include "KVChatCache.h"
#include "KVFileManagerHelper.h"
#include "KVLocalizedHelper.h"
#include "QNMessageCellSupport.h"
#include "QNMessageOfFileCell.h"
#include "QNMessageOfGifImageCell.h"
#include "QNMessageOfImageCell.h"
#include "QNMessageOfMapCell.h"
#include "QNMessageOfTextCell.h"
#include "QNMessageOfVideoCell.h"
#include "QNMessageOfVoiceCell.h"
#include "QNMessageUtility.h"

#include <platform/ui/TableView.h>

namespace {
bool isGifPicture(const KVMessageItem &message)
{
    // The name is lowered first, so "A.GIF" counts too; a GIF sent as a file has the file type and
    // fails the first test.
    return message.msgType == KVMessageTypePicture && message.filename.toLower().endsWith(QLatin1String(".gif"));
}

template <class Cell>
QNBaseMessageCell *makeCell(const QString &identifier)
{
    return new Cell(platform::TableViewCell::Style::Default, identifier);
}
} // namespace

QString QNTableViewCellUtility::cellIdentifierWithMessage(const KVMessageItemPtr &message)
{
    if (!message)
        return QStringLiteral("QNBaseMessageCell");
    // Must come before the switch: a GIF has the picture type as well and would otherwise get the
    // plain image cell.
    if (isGifPicture(*message))
        return QStringLiteral("QNMessageOfGifImageCell");
    switch (message->msgType) {
    case KVMessageTypePicture:
        return QStringLiteral("QNMessageOfImageCell");
    case KVMessageTypeLocation:
        return QStringLiteral("QNMessageOfMapCell");
    case KVMessageTypeFile:
        return QStringLiteral("QNMessageOfFileCell");
    case KVMessageTypeShortVideo:
        return QStringLiteral("QNMessageOfVideoCell");
    case KVMessageTypeVoice:
        return QStringLiteral("QNMessageOfVoiceCell");
    case KVMessageTypeText:
        return QStringLiteral("QNMessageOfTextCell");
    default:
        return QStringLiteral("QNBaseMessageCell");
    }
}

QNBaseMessageCell *QNTableViewCellUtility::dequeueReusableQNMessageCellWithMessage(const KVMessageItemPtr &message,
                                                                                   const platform::IndexPath &indexPath,
                                                                                   platform::TableView *tableView)
{
    Q_UNUSED(indexPath);
    const QString identifier = cellIdentifierWithMessage(message);
    if (tableView) {
        // The cast gives null both for a missing cell and for one of another class; either way a
        // new cell is made below.
        if (auto *cell = qobject_cast<QNBaseMessageCell *>(tableView->dequeueReusableCellWithIdentifier(identifier)))
            return cell;
    }
    if (identifier == QLatin1String("QNMessageOfGifImageCell"))
        return makeCell<QNMessageOfGifImageCell>(identifier);
    if (identifier == QLatin1String("QNMessageOfImageCell"))
        return makeCell<QNMessageOfImageCell>(identifier);
    if (identifier == QLatin1String("QNMessageOfMapCell"))
        return makeCell<QNMessageOfMapCell>(identifier);
    if (identifier == QLatin1String("QNMessageOfFileCell"))
        return makeCell<QNMessageOfFileCell>(identifier);
    if (identifier == QLatin1String("QNMessageOfVideoCell"))
        return makeCell<QNMessageOfVideoCell>(identifier);
    if (identifier == QLatin1String("QNMessageOfVoiceCell"))
        return makeCell<QNMessageOfVoiceCell>(identifier);
    if (identifier == QLatin1String("QNMessageOfTextCell"))
        return makeCell<QNMessageOfTextCell>(identifier);
    // Reached for the base identifier, and also for one added above without a branch here, which
    // would then draw as a base cell.
    return makeCell<QNBaseMessageCell>(identifier);
}

qint32 QNTableViewCellUtility::textMaxWidth()
{
    // 5 + 73 + 8 + 40 + 12 + 15: bubble gap, the far margin, avatar inset and size, text insets.
    return qint32(qnmessagecell::screenWidth() - 153);
}

// On a screen 375 wide this gives 230, against 222 for text messages; the cast drops any fraction.
qint32 QNTableViewCellUtility::voiceTextMaxWidth() { return qint32(qnmessagecell::screenWidth() - 145); }

double QNTableViewCellUtility::heightForRowWithMessage(const KVMessageItemPtr &message, qint64 chatType)
{
    if (!message)
        return 0.01;
    const KVMessageCategoryType category = message->categoryType();
    // Decided by category before the message type is looked at, so these rows have the fixed
    // height whatever their type.
    if (category == KVMessageCategoryTypeDate || category == KVMessageCategoryTypeSystemTip)
        return 48;
    const double g = qnmessagecell::bubbleTopInset(message->isMyMsg, chatType);
    // Received messages in chat type 2 get 18 more in the location, voice and file rows, as in 174
    // against 156; the other types depend on the top inset instead.
    const bool receivedInGroup = !message->isMyMsg && chatType == 2;
    KVChatCache &cache = KVChatCache::shared();
    switch (message->msgType) {
    case KVMessageTypeText: {
        const qint32 m = textMaxWidth();
        const QString content = cache.contentCacheWithMessage(message, 0);
        double t = cache.sizeCacheWithFont(16, content, m).height();
        const QString quote = cache.applyContentStringWithContent(message->content, chatType == 2 ? message->chatId : 0);
        // A quote adds its own measured height and a gap of 2.
        if (!quote.isEmpty())
            t += cache.sizeCacheWithFont(16, quote, m).height() + 2;
        // The text plus 12 is raised to at least 40. Text 20 high gives 40 + g + 12 = 52 + g, text
        // 60 high gives 72 + g + 12 = 84 + g.
        return qMax(t + 12, 40.0) + g + 12;
    }
    case KVMessageTypePicture: {
        const float h = QNMessageUtility::calculateCellVideoSizeWithMessage(message).value(1).toFloat();
        return g + h + 12 + 4;
    }
    case KVMessageTypeLocation:
        return receivedInGroup ? 174 : 156;
    case KVMessageTypeVoice: {
        const double b = receivedInGroup ? 78 : 60;
        // The translation part adds 38 while running, empty or failed, and the measured text on
        // top of that otherwise. A received group message with text 40 high takes 40 + 78 + 38 =
        // 156.
        switch (message->voiceTranslateStatus) {
        case QNVoiceMessageTranslateStatusNone:
            return b;
        case QNVoiceMessageTranslateStatusRunning:
        case QNVoiceMessageTranslateStatusEmpty:
        case QNVoiceMessageTranslateStatusFail:
            return b + 38;
        default:
            return cache.sizeCacheWithFont(16, message->voiceTranslateText, voiceTextMaxWidth()).height() + b + 38;
        }
    }
    case KVMessageTypeFile:
        return receivedInGroup ? 98 : 80;
    case KVMessageTypeShortVideo:
        return QNMessageUtility::calculateCellVideoSizeWithMessage(message).value(1).toInt() + g;
    default:
        return 0.01;
    }
}

QString QNTableViewCellUtility::translateDisplayFileSize(qint64 size)
{
    if (size < 1024)
        return QString::asprintf("%lldB", static_cast<long long>(size));
    // Sizes just below the limit stay in this unit and can round up: 1048575 shows as "1024.00KB".
    if (size < 1048576)
        return QString::asprintf("%.2fKB", double(float(size) * (1.0f / 1024.0f)));
    return QString::asprintf("%.2fM", double(float(size) * (1.0f / 1048576.0f)));
}

QString QNTableViewCellUtility::backtrackFileSendState(const KVMessageItemPtr &message)
{
    if (!message)
        return QString();
    KVLocalizedHelper &strings = KVLocalizedHelper::shared();
    if (message->isMyMsg) {
        switch (message->status) {
        case KVMessageStatusSuccess:
            return strings.localizedStringForKey(QStringLiteral("发送成功"));
        case KVMessageStatusFail:
            return strings.localizedStringForKey(QStringLiteral("发送失败"));
        case KVMessageStatusSending:
            return strings.localizedStringForKey(QStringLiteral("发送中"));
        case KVMessageStatusQueued:
            return strings.localizedStringForKey(QStringLiteral("排队中"));
        default:
            return QString();
        }
    }
    // Received files ignore the status and go by what is on disk: the message's own path first,
    // then the place a download would have. Only existence counts, not the content.
    const QString path = message->filepath();
    if (!path.isEmpty() && KVFileManagerHelper::existsItemAtPath(path))
        return strings.localizedStringForKey(QStringLiteral("已下载"));
    // The per-user folder of downloads (the helper cuts the name to a plain file name).
    const QString downloaded = KVFileManagerHelper::filePathOfCurrentUserWithFileurl(message->fileurl, message->filename);
    if (!downloaded.isEmpty() && KVFileManagerHelper::existsItemAtPath(downloaded))
        return strings.localizedStringForKey(QStringLiteral("已下载"));
    return strings.localizedStringForKey(QStringLiteral("未下载"));
}
