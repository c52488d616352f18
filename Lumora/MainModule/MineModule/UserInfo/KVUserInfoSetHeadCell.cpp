/*
 * Draws the avatar row: a title on the left and a round picture on the right, with fixed margins.
 * The constructor builds the views and sets the placeholder, and configAvatarCell then loads the
 * current account's picture each time the table asks for the row.
 */
#include "KVUserInfoSetHeadCell.h"

#include "../KVMineAvatar.h"
#include "KVAccountManager.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

using namespace platform;

namespace {
constexpr double kUserInfoSetHeadCellSide = 20;
constexpr double kVertical = 12;
} // namespace

KVUserInfoSetHeadCell::KVUserInfoSetHeadCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    setBackgroundColor(Qt::white);
    m_titleLabel = new Label(contentView());
    m_titleLabel->setFont(systemFont(16));
    m_titleLabel->setTextColor(textBlackColor());
    m_titleLabel->setText(KVLocalizedString("头像"));
    m_avatarView = new ImageView(contentView());
    m_avatarView->setContentMode(ContentMode::AspectFill);
    // Half the side, 33 of 66, turns the square into a circle; clipping is needed for the picture
    // to follow it.
    m_avatarView->setCornerRadius(kAvatarSide / 2);
    m_avatarView->setClipsToBounds(true);
    m_avatarView->setImage(kv_avatarPlaceholder());
    // The avatar row has no arrow.
    m_accessoryView = new ImageView(contentView());
}

void KVUserInfoSetHeadCell::configAvatarCell()
{
    const KVAccountPtr account = KVAccountManager::currentAccount();
    // An empty URL is passed when nobody is signed in, so a reused cell is still updated.
    kv_setAvatarWithURL(m_avatarView, account ? account->avatarUrl : QString());
}

QSizeF KVUserInfoSetHeadCell::sizeThatFits(const QSizeF &size) const
{
    return QSizeF(size.width(), kVertical + kAvatarSide + kVertical);
}

void KVUserInfoSetHeadCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const double w = contentView()->width(), h = contentView()->height();
    const QSizeF title = m_titleLabel->sizeThatFits(QSizeF(w, h));
    // The title is capped at half the width to keep it away from the avatar. At a width of 375 the
    // avatar starts at 375 - 20 - 66 = 289.
    m_titleLabel->setFrame(QRectF(kUserInfoSetHeadCellSide, (h - title.height()) / 2, qMin(title.width(), w / 2), title.height()));
    m_avatarView->setFrame(QRectF(w - kUserInfoSetHeadCellSide - kAvatarSide, kVertical, kAvatarSide, kAvatarSide));
    m_accessoryView->setFrame(QRectF(w - kUserInfoSetHeadCellSide, h / 2, 0, 0));
}
