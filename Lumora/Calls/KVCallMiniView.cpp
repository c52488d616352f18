/*
 * Builds the incoming-call banner's child widgets once, in the constructor, and places them by
 * arithmetic on the banner's width. A tap travels from the recognizer or a button to a public
 * click method, which runs the matching block if one is set, so code can take the same path
 * without a touch. The view itself neither answers nor ends a call: that is up to the blocks.
 */
#include "KVCallMiniView.h"

#include "KVMineAvatar.h"
#include "KVImageViewWebCache.h"
#include "KVLocalizedHelper.h"
#include "QNNameUtility.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

using namespace platform;

namespace {
constexpr double kMiniViewButtonSide = 40;

QImage callMiniImage(const QString &name)
{
    return Bundle::main().imageNamed(name, QSizeF(kMiniViewButtonSide, kMiniViewButtonSide));
}
} // namespace

KVCallMiniView::KVCallMiniView(const QRectF &frame, const KVContactItemPtr &chatUser, bool isVideo, QWidget *parent)
    : View(parent), m_chatUser(chatUser), m_isVideo(isVideo)
{
    setObjectName(QStringLiteral("KVCallMiniView"));
    setFrame(frame);
    // The handlers capture this weak pointer and test it, so one that fires after the banner has
    // gone does nothing.
    QPointer<KVCallMiniView> self(this);
    addGestureRecognizer(this, new TapGestureRecognizer([self](GestureRecognizer *) {
                             if (self)
                                 self->clickMiniView();
                         }));

    auto *avatar = new ImageView(this);
    avatar->setObjectName(QStringLiteral("avatarView"));
    avatar->setContentMode(ContentMode::AspectFill);
    // With AspectFill a picture that is not square spills past the view's square, so the view
    // clips it.
    avatar->setClipsToBounds(true);
    avatar->setBorderColor(Qt::transparent);
    avatar->setCornerRadius(4);
    // A null user is allowed: the URL is then empty, and the name below is blank.
    kv_setImageWithURL(avatar, QUrl(chatUser ? chatUser->avatarUrl : QString()), kv_avatarPlaceholder());
    m_avatarView = avatar;

    auto *pickup = new Button(Button::Type::Custom, this);
    pickup->setObjectName(QStringLiteral("pickupBtn"));
    pickup->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->clickPickupBtn();
    });
    // Must be set before setPickupImages, which writes through m_pickupBtn.
    m_pickupBtn = pickup;
    setPickupImages(isVideo);

    auto *hangup = new Button(Button::Type::Custom, this);
    hangup->setObjectName(QStringLiteral("hangupBtn"));
    hangup->setImage(callMiniImage(QStringLiteral("btn_videochat_callmini_hangup_normal")));
    hangup->setImage(callMiniImage(QStringLiteral("btn_videochat_callmini_hangup_high")), ControlState::Highlighted);
    hangup->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->clickHangupBtn();
    });
    m_hangupBtn = hangup;

    auto *name = new Label(this);
    name->setObjectName(QStringLiteral("nameLabel"));
    name->setText(chatUser ? QNNameUtility::selectNameShow(chatUser) : QString());
    name->setTextColor(Qt::white);
    name->setFont(systemFont(17));
    m_nameLabel = name;

    auto *tip = new Label(this);
    tip->setObjectName(QStringLiteral("tipLabel"));
    tip->setText(KVLocalizedString("请求翻译..."));
    tip->setTextColor(textLightGrayColor());
    tip->setFont(systemFont(13));
    m_tipLabel = tip;

    for (QWidget *w : {static_cast<QWidget *>(avatar), static_cast<QWidget *>(pickup), static_cast<QWidget *>(hangup),
                       static_cast<QWidget *>(name), static_cast<QWidget *>(tip)})
        w->show();
    // Comes after all five child pointers are set, since the layout uses them without a check.
    layoutSubviews();
}

ImageView *KVCallMiniView::avatarView() const { return m_avatarView; }
Label *KVCallMiniView::nameLabel() const { return m_nameLabel; }
Label *KVCallMiniView::tipLabel() const { return m_tipLabel; }
Button *KVCallMiniView::pickupBtn() const { return m_pickupBtn; }
Button *KVCallMiniView::hangupBtn() const { return m_hangupBtn; }

void KVCallMiniView::setPickupImages(bool video)
{
    // The kind fills %1 in both names: video gives btn_videochat_callmini_videoPick_normal, and
    // the same name ending in _high for the pressed state.
    const QString kind = video ? QStringLiteral("videoPick") : QStringLiteral("audioPick");
    m_pickupBtn->setImage(callMiniImage(QStringLiteral("btn_videochat_callmini_%1_normal").arg(kind)));
    m_pickupBtn->setImage(callMiniImage(QStringLiteral("btn_videochat_callmini_%1_high").arg(kind)), ControlState::Highlighted);
}

// Changes the images alone; isVideo() still answers the value given to the constructor.
void KVCallMiniView::updateToAudioStatus() { setPickupImages(false); }

void KVCallMiniView::clickHangupBtn()
{
    if (clickHangupBtnBlock)
        clickHangupBtnBlock();
}

void KVCallMiniView::clickPickupBtn()
{
    if (clickPickupBtnBlock)
        clickPickupBtnBlock();
}

void KVCallMiniView::clickMiniView()
{
    if (clickMiniViewBlock)
        clickMiniViewBlock();
}

// Works inwards from both edges. At a width of 375 the picture spans x 21 to 61, the pick-up
// button starts at 314 and the hang-up button at 242, and the name gets what is left between them:
// from 71, 161 wide.
void KVCallMiniView::layoutSubviews()
{
    const double side = kMiniViewButtonSide;
    const QRectF avatar(21, 31, side, side);
    const QRectF pickup(width() - 21 - side, avatar.center().y() - side / 2, side, side);
    const QRectF hangup(pickup.x() - 32 - side, pickup.y(), side, side);
    const double nameLeft = avatar.right() + 10;
    // At a width of 214 or less no room is left between the picture and the hang-up button, and
    // the clamp keeps the name's width at 0 instead of negative.
    const QRectF name(nameLeft, avatar.y(), qMax(0.0, hangup.x() - 10 - nameLeft), 20);
    m_avatarView->setFrame(avatar);
    m_pickupBtn->setFrame(pickup);
    m_hangupBtn->setFrame(hangup);
    m_nameLabel->setFrame(name);
    // Hangs from the name's frame: 31 + 20 + 4 puts it at y 55, so it ends at 72, one point below
    // the picture.
    m_tipLabel->setFrame(QRectF(name.x(), name.bottom() + 4, name.width(), 17));
}
