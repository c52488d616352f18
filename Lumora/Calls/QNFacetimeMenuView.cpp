/*
 * Runs the button panel of a call. Setting a status removes the buttons it has no use for, and
 * gives the others a placement, a rule relative to the panel's edges or to another button, from
 * which layout computes the frames. Buttons are built on first use and kept in an array by kind,
 * where an empty slot means not built. A tap goes through one handler that passes the current
 * status to the owner's block, after flipping the selection where the button is a toggle. Extra
 * height above the panel shifts the gradient and narrows the touch area.
 */
#include "QNFacetimeMenuView.h"

#include "KVCallGeometry.h"
#include "KVLocalizedHelper.h"
#include "QNCenterMixButton.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QLinearGradient>
#include <QPainter>

using namespace platform;

namespace {
QImage named(const char *name) { return Bundle::main().imageNamed(QString::fromLatin1(name)); }
} // namespace

QNFacetimeMenuView::QNFacetimeMenuView(QWidget *parent) : View(parent)
{
    setObjectName(QStringLiteral("QNFacetimeMenuView"));
    setBackgroundColor(Qt::transparent);
    setPassesTouchesThroughSelf(true);
}

// Loaded once and shared by both pickup buttons, which can each be removed and built again.
QList<QImage> QNFacetimeMenuView::amimatedImages()
{
    if (m_frames.isEmpty()) {
        for (int i = 1; i <= 12; ++i)
            m_frames.append(Bundle::main().imageNamed(QStringLiteral("btn_videochat_pickup_wait_%1").arg(i)));
    }
    return m_frames;
}

// Gives null for a button that is not built, whereas the named accessors below build it.
QNCenterMixButton *QNFacetimeMenuView::existingButton(Btn which) const { return m_buttons[which]; }

QNCenterMixButton *QNFacetimeMenuView::changeVoiceBtn() { return button(ChangeVoice); }
QNCenterMixButton *QNFacetimeMenuView::voicePickupBtn() { return button(VoicePickup); }
QNCenterMixButton *QNFacetimeMenuView::silenceBtn() { return button(Silence); }
QNCenterMixButton *QNFacetimeMenuView::hangupBtn() { return button(Hangup); }
QNCenterMixButton *QNFacetimeMenuView::pickupBtn() { return button(Pickup); }
QNCenterMixButton *QNFacetimeMenuView::videoPickupBtn() { return button(VideoPickup); }
QNCenterMixButton *QNFacetimeMenuView::playbackBtn() { return button(Playback); }
QNCenterMixButton *QNFacetimeMenuView::changeCameraBtn() { return button(ChangeCamera); }
QNCenterMixButton *QNFacetimeMenuView::cameraOpenBtn() { return button(CameraOpen); }

// A button built here without a placement exists but has no size until a status places it.
QNCenterMixButton *QNFacetimeMenuView::button(Btn which)
{
    if (!m_buttons[which])
        m_buttons[which] = make(which);
    return m_buttons[which];
}

// Gives a new button its looks and its starting state. One that was removed and is built again
// starts from these defaults, not from its earlier selection.
QNCenterMixButton *QNFacetimeMenuView::make(Btn which)
{
    auto *b = new QNCenterMixButton(this);
    b->titleLabel()->setFont(systemFont(13));
    b->setTitleColor(Qt::white);
    b->setFrame(QRectF()); // nowhere until a state places it
    auto title = [b](const char *text, ControlState state = ControlState::Normal) {
        b->setTitle(KVLocalizedString(text), state);
    };
    switch (which) {
    case ChangeVoice:
        b->setObjectName(QStringLiteral("changeVoiceBtn"));
        title("切换到语音");
        b->setImage(named("btn_videochat_switch"));
        break;
    case VoicePickup:
        b->setObjectName(QStringLiteral("voicePickupBtn"));
        title("语音接听");
        b->setImage(named("btn_videochat_switch"));
        break;
    case Silence:
        b->setObjectName(QStringLiteral("silenceBtn"));
        title("麦克风已关");
        title("麦克风已开", ControlState::Selected);
        b->setImage(named("btn_videochat_mute_normal"));
        b->setImage(named("btn_videochat_mute_normal"), ControlState::Highlighted);
        b->setImage(named("btn_videochat_mute_selected"), ControlState::Selected);
        b->setImage(named("btn_videochat_mute_disable"), ControlState::Disabled);
        // Selected stands for an open microphone, as the titles above show, so a new button starts
        // as open.
        b->setSelected(true);
        break;
    case Hangup:
        b->setObjectName(QStringLiteral("hangupBtn"));
        title("拒接");
        b->setImage(named("btn_videochat_hangup"));
        b->setImage(named("btn_videochat_hangup_pressed"), ControlState::Highlighted);
        break;
    case Pickup:
    case VideoPickup: {
        const bool video = which == VideoPickup;
        b->setObjectName(video ? QStringLiteral("videoPickupBtn") : QStringLiteral("pickupBtn"));
        title("接听");
        b->setImage(named(video ? "btn_videochat_videoreception" : "btn_videochat_voicereception"));
        b->setImage(named(video ? "btn_videochat_videoreception_pressed" : "btn_videochat_voicereception_pressed"),
                    ControlState::Highlighted);
        // Only prepared here; the twelve pictures start to play once the button is tapped.
        b->imageView()->setAnimationImages(amimatedImages());
        b->imageView()->setAnimationDuration(1.0);
        b->imageView()->setAnimationRepeatCount(0);
        break;
    }
    case Playback:
        b->setObjectName(QStringLiteral("playbackBtn"));
        title("免提");
        b->setImage(named("btn_videochat_handsfree_normal"));
        b->setImage(named("btn_videochat_handsfree_normal"), ControlState::Highlighted);
        b->setImage(named("btn_videochat_handsfree_selected"), ControlState::Selected);
        b->setImage(named("btn_videochat_handsfree_disable"), ControlState::Disabled);
        // The setting outlives the button, so one rebuilt after status 5 removed it is enabled or
        // disabled as before.
        b->setEnabled(m_playbackEnable);
        break;
    case ChangeCamera:
        b->setObjectName(QStringLiteral("changeCameraBtn"));
        title("切换摄像头");
        b->setImage(named("btn_videochat_camera"));
        break;
    case CameraOpen:
        b->setObjectName(QStringLiteral("cameraOpenBtn"));
        title("摄像头");
        b->setImage(named("btn_videochat_camera_status_close"));
        b->setImage(named("btn_videochat_camera_status_close"), ControlState::Highlighted);
        b->setImage(named("btn_videochat_camera_status_open"), ControlState::Selected);
        break;
    case BtnCount:
        break;
    }
    // The action keeps the kind, not the button, and tapped looks the slot up again, so a button
    // already removed from its slot is not acted on through an old pointer.
    b->addAction(ControlEvent::TouchUpInside, [this, which](Control *) { tapped(which); });
    b->show();
    return b;
}

void QNFacetimeMenuView::tapped(Btn which)
{
    QNCenterMixButton *b = m_buttons[which];
    if (!b)
        return;
    // Copied first, because a block may set another status while it runs.
    const qint64 state = m_status;
    // The selection flips before the block runs, so the block receives the new value.
    auto toggle = [b, state](const ToggleBlock &block) {
        b->setSelected(!b->isSelected());
        if (block)
            block(state, b->isSelected());
    };
    switch (which) {
    case ChangeVoice:
        if (didChangeVoiceBtnClickBlock)
            didChangeVoiceBtnClickBlock(state);
        break;
    case VoicePickup:
        if (didVoicePickupBtnClickBlock)
            didVoicePickupBtnClickBlock(state);
        break;
    case Hangup:
        if (didHangupBtnClickBlock)
            didHangupBtnClickBlock(state);
        break;
    case ChangeCamera:
        if (didChangeCameraBtnClickBlock)
            didChangeCameraBtnClickBlock(state);
        break;
    case Silence:
        toggle(didSilenceBtnClickBlock);
        break;
    case Playback:
        toggle(didPlaybackBtnClickBlock);
        break;
    case CameraOpen:
        toggle(didOpenCameraBtnClickBlock);
        break;
    case Pickup:
    case VideoPickup: {
        // The block may switch to a status that removes this button, and an event loop run inside
        // it could delete the button. If it survives, it animates and is disabled, so the call
        // cannot be picked up twice with it.
        QPointer<QNCenterMixButton> guard(b);
        if (didPickupBtnClickBlock)
            didPickupBtnClickBlock(state);
        if (guard) {
            guard->imageView()->startAnimating();
            guard->setEnabled(false);
        }
        break;
    }
    case BtnCount:
        break;
    }
}

double QNFacetimeMenuView::bottomMargin() { return callgeometry::hasHomeIndicator() ? 60 : 26; }

// Slot and placement are cleared before the widget goes, so layout and taps no longer find it.
// Deletion is deferred because this may run from within the button's own tap.
void QNFacetimeMenuView::remove(Btn which)
{
    if (QNCenterMixButton *b = m_buttons[which]) {
        m_buttons[which] = nullptr;
        m_placements.remove(which);
        b->hide();
        b->setParent(nullptr);
        b->deleteLater();
    }
}

void QNFacetimeMenuView::place(Btn which, Placement placement)
{
    button(which);
    m_placements.insert(which, placement);
}

// Works from placements alone, not from the frames the widgets have now, so the order in which
// buttons are laid out does not matter. A button without a placement gets an empty frame, and the
// depth limit ends the recursion should placements refer to each other in a circle.
QRectF QNFacetimeMenuView::frameFor(Btn which, int depth) const
{
    if (!m_placements.contains(which) || depth > BtnCount)
        return QRectF();
    const Placement p = m_placements.value(which);
    const double w = kButtonWidth, h = kButtonHeight;
    // The bottom row ends at the margin: 274 in a menu 300 high with margin 26. An upper button
    // instead ends 25 above the top of the button it refers to.
    double bottom = height() - m_s;
    if (p.upper)
        bottom = frameFor(p.above, depth + 1).top() - 25;
    double x = 0;
    switch (p.horizontal) {
    case Placement::Left23:
        x = 23;
        break;
    case Placement::Left50:
        x = 50;
        break;
    case Placement::Right23:
        x = width() - 23 - w;
        break;
    case Placement::Right50:
        x = width() - 50 - w;
        break;
    case Placement::Centre:
        x = (width() - w) / 2;
        break;
    case Placement::CentreOn:
        // Only the horizontal centre is taken from the other button; the height comes from the
        // row.
        x = frameFor(p.centreOn, depth + 1).center().x() - w / 2;
        break;
    }
    return QRectF(x, bottom - h, w, h);
}

void QNFacetimeMenuView::layoutSubviews()
{
    for (int i = 0; i < BtnCount; ++i) {
        if (m_buttons[i])
            m_buttons[i]->setFrame(frameFor(Btn(i)));
    }
}

// Each case removes and places buttons. One that it names in neither way keeps its earlier
// placement, and an unknown status changes no placement at all. The row helpers only fill in the
// rule, and the button is built by place.
void QNFacetimeMenuView::configMenuViewStatus(qint64 status, bool isMyCameraOpen, bool isOtherCameraOpen)
{
    m_status = status;
    m_s = bottomMargin();
    using P = Placement;
    // Hangup is a mere filler here: the reference buttons are read only for an upper row or for
    // CentreOn. In upperRow the first Hangup is a filler for the same reason.
    const auto bottomRow = [](P::Horizontal h) { return P{h, Hangup, false, Hangup}; };
    const auto upperRow = [](P::Horizontal h, Btn above) { return P{h, Hangup, true, above}; };
    switch (status) {
    case 0:
        remove(ChangeVoice);
        remove(ChangeCamera);
        place(Silence, bottomRow(P::Left23));
        place(Hangup, bottomRow(P::Centre));
        place(Playback, bottomRow(P::Right23));
        // Lifts an earlier disabling, which would otherwise carry over to this status.
        configPlaybackEnable(true);
        break;
    case 1:
        remove(ChangeVoice);
        remove(VideoPickup);
        remove(VoicePickup);
        place(Hangup, bottomRow(P::Left50));
        place(Pickup, bottomRow(P::Right50));
        break;
    case 2:
        remove(ChangeVoice);
        remove(ChangeCamera);
        // The pickup buttons go with their running animation, and a later status gets fresh,
        // enabled ones.
        remove(Pickup);
        remove(VideoPickup);
        remove(VoicePickup);
        place(Hangup, bottomRow(P::Centre));
        place(Silence, upperRow(P::Left23, Hangup));
        place(Playback, upperRow(P::Centre, Hangup));
        place(CameraOpen, upperRow(P::Right23, Hangup));
        // An open camera on either side selects the hands-free button. Its block is not run, so
        // the owner is not told, and with both cameras closed the selection stays as it was.
        if (isOtherCameraOpen || isMyCameraOpen)
            playbackBtn()->setSelected(true);
        break;
    case 3:
        place(ChangeCamera, bottomRow(P::Left23));
        place(Hangup, bottomRow(P::Centre));
        place(ChangeVoice, bottomRow(P::Right23));
        break;
    case 4:
        remove(ChangeVoice);
        place(Hangup, bottomRow(P::Left50));
        place(VideoPickup, bottomRow(P::Right50));
        // Sits above the video pickup and takes its centre from it, so moving that button moves
        // both.
        place(VoicePickup, P{P::CentreOn, VideoPickup, true, VideoPickup});
        break;
    case 5:
        remove(VideoPickup);
        remove(ChangeVoice);
        remove(Silence);
        remove(Playback);
        remove(VoicePickup);
        place(ChangeCamera, bottomRow(P::Left23));
        place(Hangup, bottomRow(P::Centre));
        place(CameraOpen, bottomRow(P::Right23));
        break;
    default:
        break;
    }
    // Comes after the switch so that a button just built there is covered too. The slot is read
    // directly, since the accessor would build the button in a status that has none.
    if (m_buttons[CameraOpen])
        m_buttons[CameraOpen]->setSelected(isMyCameraOpen);
    // Changing placements does not alter the view's size, so layout is run here to make them take
    // effect at once.
    layoutSubviews();
}

// The accessor builds the button if there is none, so calling this in a status without one leaves
// it built but without a size.
void QNFacetimeMenuView::configPlaybackEnable(bool enable)
{
    m_playbackEnable = enable;
    playbackBtn()->setEnabled(enable);
}

// With callback the block runs as after a tap, with the current status. Without it the button
// changes silently, for an owner that already knows the new value.
void QNFacetimeMenuView::configPlaybackSelected(bool selected, bool callback)
{
    playbackBtn()->setSelected(selected);
    if (callback && didPlaybackBtnClickBlock)
        didPlaybackBtnClickBlock(m_status, selected);
}

bool QNFacetimeMenuView::isPlaybackSelected() { return playbackBtn()->isSelected(); }

// Asking builds a missing button, and the answer is then true, as a new one starts selected.
bool QNFacetimeMenuView::isSilenceSelected() { return silenceBtn()->isSelected(); }

// A negative value counts as 0. With headroom, touches are limited to the panel so that the added
// strip does not take them; without it the limit is lifted.
void QNFacetimeMenuView::setHeadroom(double headroom)
{
    m_headroom = qMax(0.0, headroom);
    setTouchArea(m_headroom > 0 ? std::optional<QRectF>(panelRect()) : std::nullopt);
    update();
}

void QNFacetimeMenuView::resizeEvent(QResizeEvent *event)
{
    View::resizeEvent(event);
    // The area is a stored rectangle, so it has to be set again for the new size.
    if (m_headroom > 0)
        setTouchArea(panelRect());
}

// Tells how far the upper row sticks out above a panel, 0 if it fits. With margin 26 and, say,
// buttons 90 high the rows need 231: a panel of 200 gives 31, one of 240 gives 0.
double QNFacetimeMenuView::upperRowReach(double panelHeight)
{
    // The bottom margin, the bottom row, the 25-point gap and the upper row, from the bottom up.
    return qMax(0.0, bottomMargin() + kButtonHeight + 25 + kButtonHeight - panelHeight);
}

// The frame is given in the panel's coordinates, without headroom; painting adds that, so a later
// change of headroom needs no new call.
void QNFacetimeMenuView::setGradient(const QRectF &frame, const QColor &top, const QColor &bottom)
{
    m_gradientFrame = frame;
    m_gradientTop = top;
    m_gradientBottom = bottom;
    update();
}

void QNFacetimeMenuView::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    // With no gradient area set, the base painting is all there is.
    if (m_gradientFrame.isEmpty())
        return;
    QPainter p(this);
    // Moved down by the headroom: a frame at y 0 with headroom 31 is painted from 31, and the
    // strip above stays clear of the gradient.
    const QRectF frame = m_gradientFrame.translated(0, m_headroom);
    QLinearGradient g(frame.topLeft(), frame.bottomLeft());
    g.setColorAt(0, m_gradientTop);
    g.setColorAt(1, m_gradientBottom);
    p.fillRect(frame, g);
}
