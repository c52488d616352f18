/*
 * Builds the header's subviews once, fills them from the account manager on request and places
 * them by fixed offsets. The constructor leaves the placeholder picture and no name until
 * reloadHeaderView reads the current account. A transparent view lies over avatar, badge and name,
 * so one tap recognizer covers them all and leads through clickUserInfoView to the owner's
 * callback.
 */
#include "KVMineHeadView.h"

#include "KVAccountManager.h"
#include "KVMineAvatar.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

using namespace platform;

namespace {
constexpr double kMineHeadAvatarSide = 100;
constexpr double kMineHeadAvatarTop = 17;
constexpr double kBadgeSide = 26;
constexpr double kBadgeInset = 5;
constexpr double kMineHeadNameGap = 14;
constexpr double kNameHeight = 27;
constexpr double kNameSide = 16;
constexpr double kTapWidth = 200;
} // namespace

KVMineHeadView::KVMineHeadView(QWidget *parent) : View(parent)
{
    setBackgroundColor(Qt::transparent);
    m_logoView = new ImageView(this);
    m_logoView->setContentMode(ContentMode::AspectFill);
    // Half the side as radius, together with the clipping, makes the square picture a circle.
    m_logoView->setCornerRadius(kMineHeadAvatarSide / 2);
    m_logoView->setClipsToBounds(true);
    m_logoView->setBackgroundColor(commonBackgroundColor());
    m_logoView->setImage(kv_avatarPlaceholder());
    m_editBadge = new ImageView(this);
    m_editBadge->setImage(Bundle::main().imageNamed(QStringLiteral("icon_mine_userinfo_edit")));
    m_nameLabel = new Label(this);
    m_nameLabel->setFont(boldSystemFont(24));
    m_nameLabel->setTextColor(textBlackColor());
    m_nameLabel->setTextAlignment(TextAlignment::Center);
    m_tapView = new View(this);
    m_tapView->setBackgroundColor(Qt::transparent);
    addGestureRecognizer(m_tapView, new TapGestureRecognizer([this](GestureRecognizer *) { clickUserInfoView(); }));
}

void KVMineHeadView::reloadHeaderView()
{
    // With no account held, the avatar helper gets an empty URL and the name is emptied, so
    // nothing of an earlier account's name stays.
    const KVAccountPtr account = KVAccountManager::currentAccount();
    kv_setAvatarWithURL(m_logoView, account ? account->avatarUrl : QString());
    m_nameLabel->setText(account ? account->nickname : QString());
}

void KVMineHeadView::clickUserInfoView()
{
    // Calling an empty std::function throws, so a tap before the owner has set the callback does
    // nothing.
    if (editUserInfoBlock)
        editUserInfoBlock();
}

QSizeF KVMineHeadView::sizeThatFits(const QSizeF &size) const { return QSizeF(size.width(), kHeight); }

void KVMineHeadView::layoutSubviews()
{
    const double w = width();
    const QRectF avatar((w - kMineHeadAvatarSide) / 2, kMineHeadAvatarTop, kMineHeadAvatarSide, kMineHeadAvatarSide);
    m_logoView->setFrame(avatar);
    // The badge is centred on the avatar's bottom edge: the avatar spans 17 to 117, the badge 104
    // to 130, which still ends above the name at 131.
    m_editBadge->setFrame(QRectF(avatar.right() - kBadgeInset - kBadgeSide, avatar.bottom() - kBadgeSide / 2, kBadgeSide,
                                 kBadgeSide));
    const double nameTop = avatar.bottom() + kMineHeadNameGap;
    m_nameLabel->setFrame(QRectF(kNameSide, nameTop, qMax(0.0, w - 2 * kNameSide), kNameHeight));
    // Reaches from the avatar's top to 5 below the name: 131 + 27 + 5 - 17 = 146 high, ending at
    // 163, inside the header's 188.
    m_tapView->setFrame(QRectF((w - kTapWidth) / 2, avatar.top(), kTapWidth, nameTop + kNameHeight + 5 - avatar.top()));
    m_tapView->raise();
}
