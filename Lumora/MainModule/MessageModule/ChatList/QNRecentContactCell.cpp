#include "QNRecentContactCell.h"

#include "KVChatListCell.h"
#include "KVColorImage.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QMouseEvent>

namespace {
constexpr double kRecentContactCellAvatarSide = 44;
constexpr double kAvatarTop = 8;
constexpr double kBadgeHeight = 13;
} // namespace

QNRecentContactCell::QNRecentContactCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : platform::TableViewCell(style, reuseIdentifier, parent), m_hdIcon(new platform::ImageView(contentView())),
      m_nameLabel(new platform::Label(contentView())), m_numL(new platform::Label(contentView())),
      m_numberBackgroudView(new platform::ImageView(contentView())), m_mPlaceView(new platform::ImageView(contentView())),
      m_mLogoImageView(new platform::ImageView(contentView()))
{
    resize(64, int(kRowHeight));
    m_hdIcon->setContentMode(platform::ContentMode::AspectFill);
    m_hdIcon->setCornerRadius(6);
    m_hdIcon->setClipsToBounds(true);
    m_nameLabel->setFont(platform::systemFont(11));
    m_nameLabel->setTextColor(textDarkGrayColor());
    m_nameLabel->setTextAlignment(platform::TextAlignment::Center);
    m_numL->setFont(platform::systemFont(9));
    m_numL->setTextColor(Qt::white);
    m_numL->setTextAlignment(platform::TextAlignment::Center);
    m_mPlaceView->setContentMode(platform::ContentMode::AspectFit);
    for (QWidget *w : {static_cast<QWidget *>(m_hdIcon), static_cast<QWidget *>(m_nameLabel),
                       static_cast<QWidget *>(m_numberBackgroudView), static_cast<QWidget *>(m_numL),
                       static_cast<QWidget *>(m_mPlaceView)})
        w->show();
    m_mLogoImageView->hide();
    awakeFromNib();
}

void QNRecentContactCell::awakeFromNib()
{
    m_numL->setCornerRadius(kBadgeHeight / 2);
    m_numL->setClipsToBounds(true);
    // No highlight when selected.
    setSelectionStyle(SelectionStyle::None);
    m_numberBackgroudView->setImage(platform::Bundle::main().imageNamed(QStringLiteral("消息_红点")));
    m_numberBackgroudView->setCornerRadius(kBadgeHeight / 2);
    m_numberBackgroudView->setClipsToBounds(true);
    m_oaRedPointImageView = new platform::ImageView(contentView());
    m_oaRedPointImageView->setFrame(QRectF(40, 5, 10, 10));
    m_oaRedPointImageView->setCornerRadius(5);
    m_oaRedPointImageView->setClipsToBounds(true);
    m_oaRedPointImageView->setBackgroundColor(QColor(255, 59, 47));
    m_oaRedPointImageView->setImage(kv_imageWithColor(redPointColor()));
    m_oaRedPointImageView->hide();
}

void QNRecentContactCell::prepareForReuse()
{
    platform::TableViewCell::prepareForReuse();
    m_hdIcon->setImage({});
    m_nameLabel->setText({});
}

void QNRecentContactCell::configWithUser(const KVChatListItemPtr &item)
{
    m_mLogoImageView->hide();
    if (!item)
        return;
    configCellHeadView(*item);
    configUnReadCount(*item);
}

void QNRecentContactCell::configCellHeadView(const KVChatListItem &item)
{
    KVChatListCell::loadAvatar(m_hdIcon, item.avatarUrl, {});
    m_nameLabel->setText(item.nickname);
}

void QNRecentContactCell::configUnReadCount(const KVChatListItem &item)
{
    if (item.unReadCount > 0) {
        m_numL->setText(item.unReadCount >= 100 ? QStringLiteral("99+") : QString::number(item.unReadCount));
        m_numberBackgroudViewWidth = m_numLWidth = item.unReadCount <= 9 ? 13 : 20;
        m_numberBackgroudView->setImage(kv_imageWithColor(redPointColor()));
        m_numL->show();
        m_numberBackgroudView->show();
    } else if (item.markUnRead) {
        m_numL->setText(QStringLiteral("1"));
        m_numberBackgroudViewWidth = m_numLWidth = 13;
        m_numberBackgroudView->setImage(platform::Bundle::main().imageNamed(QStringLiteral("消息_红点")));
        m_numL->show();
        m_numberBackgroudView->show();
    } else {
        m_numL->hide();
        m_numberBackgroudView->hide();
    }
    setNeedsLayout();
    layoutIfNeeded();
}

void QNRecentContactCell::layoutSubviews()
{
    platform::TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    const double avatarLeft = (w - kRecentContactCellAvatarSide) / 2;
    m_hdIcon->setFrame(QRectF(avatarLeft, kAvatarTop, kRecentContactCellAvatarSide, kRecentContactCellAvatarSide));
    m_mPlaceView->setFrame(m_hdIcon->frame());
    m_mLogoImageView->setFrame(QRectF(avatarLeft + kRecentContactCellAvatarSide - 14, kAvatarTop + kRecentContactCellAvatarSide - 14, 14, 14));
    m_nameLabel->setFrame(QRectF(2, kAvatarTop + kRecentContactCellAvatarSide + 4, w - 4, 16));
    // The badge sits on the avatar's top right corner, its right edge 4 points beyond it.
    const double right = avatarLeft + kRecentContactCellAvatarSide + 4;
    m_numberBackgroudView->setFrame(QRectF(right - m_numberBackgroudViewWidth, kAvatarTop - 4,
                                           m_numberBackgroudViewWidth, kBadgeHeight));
    m_numL->setFrame(QRectF(right - m_numLWidth, kAvatarTop - 4, m_numLWidth, kBadgeHeight));
    m_numL->raise();
}

void QNRecentContactCell::mousePressEvent(QMouseEvent *event)
{
    if (m_isHeaderView) {
        event->accept();
        return;
    }
    platform::TableViewCell::mousePressEvent(event);
}
