#include "KVChatListCell.h"

#include "QNMessageUtility.h"

#include "KVDateHelper.h"
#include "KVImageViewWebCache.h"
#include "KVLocalizedHelper.h"
#include "QNBubbleButton.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QHash>

#include <cmath>

namespace {

constexpr double kAvatarLeading = 15;
constexpr double kChatListCellAvatarSide = 48;
constexpr double kAvatarTrailing = kAvatarLeading + kChatListCellAvatarSide;
constexpr double kGap = 12;

// The row pictures, read once for every row (main thread).
QImage rowImage(const QString &name)
{
    static QHash<QString, QImage> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.insert(name, platform::Bundle::main().imageNamed(name));
    return it.value();
}


} // namespace

void KVChatListCell::loadAvatar(platform::ImageView *view, const QString &avatarUrl, const QImage &placeholder)
{
    // The row's picture comes through the image downloader, as the chat's avatars do; the
    // placeholder shows until (or unless) it arrives.
    kv_setImageWithURL(view, QUrl(avatarUrl), placeholder, {}, {}, QSizeF(kChatListCellAvatarSide, kChatListCellAvatarSide));
}

KVChatListCell::KVChatListCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : platform::TableViewCell(style, reuseIdentifier, parent)
{
    resize(int(platform::Device::current().screen().size.width()), int(kRowHeight));
    setupViews();
}

KVChatListCell::~KVChatListCell() = default;

void KVChatListCell::setupViews()
{
    platform::View *content = contentView();
    m_avatarView = new platform::ImageView(content);
    m_avatarView->setContentMode(platform::ContentMode::AspectFill);
    m_avatarView->setCornerRadius(6);
    m_avatarView->setClipsToBounds(true);

    m_nameLabel = new platform::Label(content);
    m_nameLabel->setFont(platform::systemFont(17));
    m_nameLabel->setTextColor(textBlackColor());

    m_dateLabel = new platform::Label(content);
    m_dateLabel->setTextAlignment(platform::TextAlignment::Right);
    m_dateLabel->setFont(platform::systemFont(11));
    m_dateLabel->setTextColor(textLightGrayColor());

    m_contentLabel = new platform::Label(content);
    m_contentLabel->setNumberOfLines(1);
    m_contentLabel->setLineBreakMode(platform::LineBreakMode::TruncateTail);
    m_contentLabel->setFont(platform::systemFont(14));
    m_contentLabel->setTextColor(textLightGrayColor());
    for (QWidget *w : {static_cast<QWidget *>(m_avatarView), static_cast<QWidget *>(m_nameLabel),
                       static_cast<QWidget *>(m_dateLabel), static_cast<QWidget *>(m_contentLabel)})
        w->show();
}

platform::ImageView *KVChatListCell::sendStateView()
{
    if (!m_sendStateView) {
        m_sendStateView = new platform::ImageView(contentView());
        m_sendStateView->hide();
        setNeedsLayout();
    }
    return m_sendStateView;
}

platform::View *KVChatListCell::redPointView()
{
    if (!m_redPointView) {
        m_redPointView = new platform::View(contentView());
        m_redPointView->setBackgroundColor(redPointColor());
        m_redPointView->setCornerRadius(5);
        m_redPointView->setClipsToBounds(true);
        m_redPointView->hide();
        setNeedsLayout();
    }
    return m_redPointView;
}

QNBubbleButton *KVChatListCell::bombButton()
{
    if (!m_bombButton) {
        const double screenWidth = platform::Device::current().screen().size.width();
        // Placed by its centre only, 29 points from the screen's right edge.
        m_bombButton = new QNBubbleButton(QPointF(screenWidth - 29, 48), 18, 0, {}, contentView());
        m_bombButton->switchBubbleBlueColor(false);
    }
    return m_bombButton;
}

void KVChatListCell::configForChatItem(const KVChatListItemPtr &item)
{
    if (!item)
        return;
    configBgColorForItem(*item);
    configAvatorAndNameForItem(*item);
    configContentAndDateForItem(*item);
    configSendStateForItem(*item);
    configUnReadCountForItem(*item);
}

void KVChatListCell::configBgColorForItem(const KVChatListItem &item)
{
    setBackgroundColor(item.sort ? QColor(0xF6, 0xF6, 0xF6) : QColor(Qt::white));
}

void KVChatListCell::configAvatorAndNameForItem(const KVChatListItem &item)
{
    if (item.categoryType == KVChatListCategoryTypeNotice) {
        m_nameLabel->setText(item.nickname);
        loadAvatar(m_avatarView, item.avatarUrl, rowImage(QStringLiteral("icon_avatar_notice")));
        return;
    }
    m_nameLabel->setText(item.community.isEmpty() ? item.nickname
                                                  : QStringLiteral("%1(%2)").arg(item.nickname, item.community));
    loadAvatar(m_avatarView, item.avatarUrl, rowImage(QStringLiteral("icon_avatar_default")));
}

void KVChatListCell::configContentAndDateForItem(const KVChatListItem &item)
{
    if (item.remindState == KVChatUserRemindStateDraft) {
        platform::AttributedString summary(kvLocalized(QStringLiteral("[草稿] ")),
                                           {platform::systemFont(14), textRedColor()});
        if (!item.content.isEmpty())
            summary.append(QNMessageUtility::summaryForDisplay(item.content), {platform::systemFont(14), textDarkGrayColor()});
        m_contentLabel->setAttributedText(summary);
    } else {
        m_contentLabel->setText(QNMessageUtility::summaryForDisplay(item.content));
    }
    m_dateLabel->setText(KVDateHelper::localizedCellDisplayTime(QString::number(item.lastMsgTime)));
    setNeedsLayout();
}

void KVChatListCell::configSendStateForItem(const KVChatListItem &item)
{
    m_contentTrailing = item.unReadCount != 0 ? -45 : -15;
    QString icon;
    if (item.msgStatus == KVMessageStatusFail)
        icon = QStringLiteral("icon_chatlist_message_status_fail");
    else if (item.msgStatus == KVMessageStatusSending || item.msgStatus == KVMessageStatusQueued)
        icon = QStringLiteral("icon_chatlist_message_status_sending");
    if (icon.isEmpty()) {
        if (m_sendStateView)
            m_sendStateView->hide();
        m_contentLeading = kGap;
    } else {
        sendStateView()->setImage(rowImage(icon));
        m_sendStateView->show();
        m_contentLeading = kGap + 24;
    }
    setNeedsLayout();
}

void KVChatListCell::configUnReadCountForItem(const KVChatListItem &item)
{
    if (item.categoryType == KVChatListCategoryTypeNotice) {
        bombButton()->setBagdeNumber(0);
        redPointView()->setVisible(item.unReadCount != 0 || item.markUnRead);
        return;
    }
    if (m_redPointView)
        m_redPointView->hide();
    bombButton()->setBagdeNumber(item.unReadCount);
    // A conversation marked unread without a count shows "1".
    if (item.unReadCount == 0 && item.markUnRead)
        m_bombButton->setBagdeNumber(1);
}

void KVChatListCell::layoutSubviews()
{
    platform::TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    const double h = height();
    m_avatarView->setFrame(QRectF(kAvatarLeading, (h - kChatListCellAvatarSide) / 2, kChatListCellAvatarSide, kChatListCellAvatarSide));

    // The time keeps its full width; the name takes what is left up to 2 points before it.
    const double dateWidth = std::ceil(m_dateLabel->sizeThatFits({1e6, 100}).width());
    const double nameHeight = std::ceil(m_nameLabel->sizeThatFits({1e6, 100}).height());
    const double dateHeight = std::ceil(m_dateLabel->sizeThatFits({1e6, 100}).height());
    const double nameLeft = kAvatarTrailing + kGap;
    const double dateLeft = w - 15 - dateWidth;
    m_dateLabel->setFrame(QRectF(dateLeft, 13 + (nameHeight - dateHeight) / 2, dateWidth, dateHeight));
    m_nameLabel->setFrame(QRectF(nameLeft, 13, qMax(0.0, dateLeft - 2 - nameLeft), nameHeight));

    const double contentLeft = kAvatarTrailing + m_contentLeading;
    const double contentTop = h - 13 - 18;
    m_contentLabel->setFrame(QRectF(contentLeft, contentTop, qMax(0.0, w + m_contentTrailing - contentLeft), 18));
    if (m_sendStateView)
        m_sendStateView->setFrame(QRectF(kAvatarTrailing + kGap, h - 15 - 15, 15, 15));
    if (m_redPointView)
        m_redPointView->setFrame(QRectF(w - 15 - 10, contentTop + 9 - 5, 10, 10));
    if (m_bombButton)
        m_bombButton->raise();
}
