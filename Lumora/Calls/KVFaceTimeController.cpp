/*
 * Shows one call and passes the user's taps back to it. The call holds the state: its signals
 * arrive in the call... methods, which update the panel, the info view, the blurred avatar and the
 * two video pictures, while the panel's buttons act on the call through wirePanel. Many views are
 * made on first use, so code that must not create one reads the member instead of the getter.
 * m_isSpreadFullScreen tells the full screen from the small window and decides where messages go
 * and what a change redraws. At the end callWillClose stops input and delayed work, and
 * callShouldGo gives the window back.
 */
#include "KVFaceTimeController.h"

#include "KVCallGeometry.h"
#include "KVCallPrompts.h"
#include "KVFaceTimeMenuContainerView.h"
#include "KVImageViewWebCache.h"
#include "KVLocalizedHelper.h"
#include "KVMineAvatar.h"
#include "KVProgressHUD.h"
#include "KVSuspendFaceTimeWindow.h"
#include "QNAssistiveTouchView.h"
#include "QNCenterMixButton.h"
#include "QNFacetimeInfoView.h"
#include "QNFacetimeMenuView.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/Animation.h>
#include <platform/ui/BlurView.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>
#include <platform/ui/Window.h>

using namespace platform;
using namespace callgeometry;

namespace {

// The screen's own view: it lays its edge-to-edge views out in its bounds.
class CallRootView : public View {
public:
    using View::View;
    std::function<void()> onLayout;

protected:
    // Passes each layout pass on to layoutRoot, so the edge-to-edge views follow the root when its
    // size changes.
    void layoutSubviews() override
    {
        if (onLayout)
            onLayout();
    }
};

} // namespace

KVFaceTimeController::KVFaceTimeController(std::shared_ptr<KVCall> call, KVCallFlowLinks links)
    : m_call(std::move(call)), m_links(std::move(links))
{
    // Signals can arrive from here on, before the view is loaded. That is why menuView() may
    // answer null and layoutRoot asks for viewIfLoaded().
    observeCall();
}

KVFaceTimeController::~KVFaceTimeController()
{
    // The call may outlive its screen (its owner drops it later): it hears nothing more here.
    QObject::disconnect(m_call.get(), nullptr, this, nullptr);
    m_delayed.cancel();
    // The closing animation's end handler holds a bare pointer to this screen, so the animations
    // must be cancelled before the screen is gone.
    for (const Cancelable &c : std::as_const(m_animations))
        c.cancel();
    // In the small form messages are put on the app's window, which outlives this screen, so one
    // still showing has to be taken down here.
    if (Window *app = Window::appDelegateWindow())
        kv_hideHUD(app);
}

void KVFaceTimeController::observeCall()
{
    KVCall *call = m_call.get();
    QPointer<KVFaceTimeController> self(this);
    connect(call, &KVCall::messageShown, this, &KVFaceTimeController::callShowMessage);
    connect(call, &KVCall::messageHidden, this, &KVFaceTimeController::callHideMessage);
    connect(call, &KVCall::captureStarted, this, [this] { cameraView()->renderView()->setSink(&m_call->previewSink()); });
    connect(call, &KVCall::previewStarted, this, &KVFaceTimeController::callPreviewStarted);
    connect(call, &KVCall::stateChanged, this, &KVFaceTimeController::callStateChanged);
    connect(call, &KVCall::peerChanged, this, &KVFaceTimeController::callPeerChanged);
    connect(call, &KVCall::connected, this, &KVFaceTimeController::configConnectedState);
    connect(call, &KVCall::ownCameraToggled, this, &KVFaceTimeController::callOwnCameraChanged);
    connect(call, &KVCall::peerFirstFrame, this, &KVFaceTimeController::callPeerFirstFrame);
    connect(call, &KVCall::peerVideoChanged, this, &KVFaceTimeController::callPeerVideoChanged);
    connect(call, &KVCall::voiceChosen, this, &KVFaceTimeController::callVoiceChosen);
    connect(call, &KVCall::switchedToVoice, this, &KVFaceTimeController::callSwitchedToVoice);
    connect(call, &KVCall::peerHangsUp, this, &KVFaceTimeController::callPeerHangsUp);
    connect(call, &KVCall::talkTimeTick, this, &KVFaceTimeController::callTalkTimeTick);
    connect(call, &KVCall::headsetChanged, this, &KVFaceTimeController::callHeadsetChanged);
    connect(call, &KVCall::screenshotTaken, this, &KVFaceTimeController::callScreenshotTaken);
    connect(call, &KVCall::feeWarning, this, &KVFaceTimeController::callFeeWarning);
    connect(call, &KVCall::stopsTouches, this, &KVFaceTimeController::callStopsTouches);
    connect(call, &KVCall::willClose, this, &KVFaceTimeController::callWillClose);
    connect(call, &KVCall::shouldGo, this, &KVFaceTimeController::callShouldGo);
    // The three switches come back as signals, so the buttons show what the call has settled on
    // and not merely what was tapped.
    connect(call, &KVCall::microphoneOnChanged, this, &KVFaceTimeController::showCallSwitches);
    connect(call, &KVCall::loudSpeakerChanged, this, &KVFaceTimeController::showCallSwitches);
    connect(call, &KVCall::cameraOnChanged, this, &KVFaceTimeController::showCallSwitches);
}

void KVFaceTimeController::showCallSwitches()
{
    QNFacetimeMenuView *menu = menuView();
    if (!menu)
        return;
    // existingButton is used so that a refresh makes no button: one the panel has not made yet is
    // passed over.
    if (QNCenterMixButton *b = menu->existingButton(QNFacetimeMenuView::Silence))
        b->setSelected(m_call->microphoneOn());
    if (QNCenterMixButton *b = menu->existingButton(QNFacetimeMenuView::Playback))
        b->setSelected(m_call->loudSpeaker());
    if (QNCenterMixButton *b = menu->existingButton(QNFacetimeMenuView::CameraOpen))
        b->setSelected(m_call->isMySideVideoOpen());
}

QNFacetimeMenuView *KVFaceTimeController::menuView() const { return m_container ? m_container->bottomMenuView() : nullptr; }

void KVFaceTimeController::setStatusBarHidden(bool hidden)
{
    m_statusBarHidden = hidden;
    if (auto *w = qobject_cast<Window *>(viewIfLoaded() ? viewIfLoaded()->window() : nullptr))
        w->setNeedsStatusBarAppearanceUpdate();
}

// ---- Loading ----

void KVFaceTimeController::loadView()
{
    auto *root = new CallRootView;
    // Its grey, while opaque, hides the app window's own fill under it.
    root->setOpaque(true);
    root->onLayout = [this] { layoutRoot(); };
    setView(root);
}

void KVFaceTimeController::viewDidLoad()
{
    auto *root = static_cast<View *>(view());
    root->setBackgroundColor(kCallLightGray);
    root->setClipsToBounds(true);
    // The call hears of the loading before any view is built and again, through didLoad, when the
    // panel has its state. A signal sent from inside willLoad finds no panel yet.
    m_call->willLoad();
    buildViews();
    infoView()->configInfo(m_call->chatUser(), m_call->status());
    // A video call's preview lies behind every other view.
    const bool video = m_call->facetimeType() == KVCall::FacetimeTypeVideo;
    if (video)
        cameraView()->lower();
    // Four opening states: a voice call is 0 for the caller and 1 for the one called, a video call
    // 3 and 4. An incoming video call, with isOriginator() false, therefore gives 4.
    const qint64 state = video ? (m_call->isOriginator() ? 3 : 4) : (m_call->isOriginator() ? 0 : 1);
    menuView()->configMenuViewStatus(state, m_call->isMySideVideoOpen(), m_call->isOtherSideVideoOpen());
    showCallSwitches();
    // buildViews lowered the blurred avatar to the back, and a video call's preview was lowered
    // after it, so the avatar lies over the preview for now.
    blurImageView()->show();
    m_call->didLoad();
}

// ---- Views ----

KVCallVideoStage &KVFaceTimeController::stage()
{
    if (!m_stage) {
        // The closure shares ownership of the call and asks for the chat user only when the peer's
        // picture is made, so it gets whoever the call names at that moment.
        m_stage = std::make_unique<KVCallVideoStage>(view(), [call = m_call] { return call->chatUser(); });
        QPointer<KVFaceTimeController> self(this);
        m_stage->cameraTapped = [self] {
            if (self)
                self->pictureTapped(KVCallVideoStage::Side::Camera);
        };
        m_stage->peerTapped = [self] {
            if (self)
                self->pictureTapped(KVCallVideoStage::Side::Peer);
        };
    }
    return *m_stage;
}

void KVFaceTimeController::buildViews()
{
    auto *root = view();
    auto *container = new KVFaceTimeMenuContainerView(root);
    container->setBackgroundColor(Qt::transparent);
    container->setFrame(QRectF(root->rect()));
    container->show();
    m_container = container;
    QPointer<KVFaceTimeController> self(this);
    container->clickZoomBtnBlock = [self] {
        if (self)
            self->toggleForm();
    };
    // Needs m_container to be set, since menuView() finds the panel through it.
    wirePanel();
    infoView();
    updateInfoView();
    blurImageView();
}

void KVFaceTimeController::wirePanel()
{
    QNFacetimeMenuView *menu = menuView();
    QPointer<KVFaceTimeController> self(this);
    // Each action reaches the call; those of a connected video call keep the overlay up 10 s more.
    const auto forward = [self](std::function<void(KVCall &)> act, bool reArms) {
        if (!self)
            return;
        act(*self->m_call);
        if (reArms)
            self->reArm();
    };
    menu->didChangeVoiceBtnClickBlock = [forward](qint64) { forward(&KVCall::reqForChangeVoice, false); };
    menu->didVoicePickupBtnClickBlock = [forward](qint64) { forward(&KVCall::clickVoicePickUpBtn, false); };
    menu->didHangupBtnClickBlock = [forward](qint64) { forward(&KVCall::clickHangUpBtn, false); };
    menu->didPickupBtnClickBlock = [forward](qint64) { forward(&KVCall::clickPickUpBtn, false); };
    menu->didChangeCameraBtnClickBlock = [forward](qint64) { forward(&KVCall::didChangedCamera, true); };
    menu->didSilenceBtnClickBlock = [forward](qint64, bool on) { forward([on](KVCall &c) { c.setMicrophone(on); }, true); };
    menu->didPlaybackBtnClickBlock = [forward](qint64, bool on) { forward([on](KVCall &c) { c.setLoudSpeaker(on); }, true); };
    // Turning the camera on hands over the microphone's present switch, so the call gets both
    // settings in one step; turning it off passes nothing.
    menu->didOpenCameraBtnClickBlock = [forward](qint64, bool on) {
        forward([on](KVCall &c) { on ? c.cameraOn(c.microphoneOn()) : c.cameraOff(); }, true);
    };
}

QNFacetimeInfoView *KVFaceTimeController::infoView()
{
    if (!m_infoView) {
        m_infoView = new QNFacetimeInfoView(view());
        m_infoView->show();
        // Gives the new view its frame. layoutRoot reads m_infoView and not this getter, so the
        // two do not call each other in a loop.
        layoutRoot();
    }
    return m_infoView;
}

ImageView *KVFaceTimeController::blurImageView()
{
    if (!m_blurImageView) {
        auto *image = new ImageView(view());
        image->setObjectName(QStringLiteral("blurImageView"));
        image->setContentMode(ContentMode::AspectFill);
        image->setClipsToBounds(true);
        kv_setImageWithURL(image, QUrl(m_call->chatUser() ? m_call->chatUser()->avatarUrl : QString()), kv_avatarPlaceholder());
        // The blur is a child of the avatar picture, so hiding or fading the picture takes the
        // blur along.
        auto *sheet = new BlurView(image);
        sheet->setObjectName(QStringLiteral("blurSheet"));
        image->setFrame(QRectF(view()->rect()));
        sheet->setFrame(QRectF(image->rect()));
        image->show();
        // Sent behind everything made so far. A preview lowered later goes beneath it, so the
        // order of the two lower() calls decides which one covers the other.
        image->lower();
        m_blurImageView = image;
    }
    return m_blurImageView;
}

Button *KVFaceTimeController::smallZoomBtn()
{
    if (!m_smallZoomBtn) {
        auto *b = new Button(Button::Type::Custom, view());
        b->setObjectName(QStringLiteral("smallZoomBtn"));
        const QImage image = Bundle::main().imageNamed(QStringLiteral("btn_videochat_minimize_mini"));
        b->setImage(image);
        // The same image is set for the pressed state, so a touch does not change the button's
        // look.
        b->setImage(image, ControlState::Highlighted);
        QPointer<KVFaceTimeController> self(this);
        b->addAction(ControlEvent::TouchUpInside, [self](Control *) {
            if (self)
                self->toggleForm();
        });
        b->setFrame(QRectF(6, 6, 21, 21));
        b->hide();
        m_smallZoomBtn = b;
    }
    return m_smallZoomBtn;
}

Button *KVFaceTimeController::voiceGrideView()
{
    if (!m_voiceGrideView) {
        auto *b = new Button(Button::Type::Custom, view());
        b->setObjectName(QStringLiteral("voiceGrideView"));
        b->setBackgroundImage(Bundle::main().imageNamed(QStringLiteral("icon_videochat_wait")));
        b->setBackgroundImage(Bundle::main().imageNamed(QStringLiteral("icon_videochat_wait_pressed")),
                              ControlState::Highlighted);
        // At status 2 the tile starts with the talk time so far; before that it says the call is
        // waiting to be answered. Later ticks replace the title in callTalkTimeTick.
        b->setTitle(infoView()->status() == 2 ? m_container->facetimeChatTime() : KVLocalizedString("等待接听"));
        b->titleLabel()->setFont(systemFont(13));
        b->setTitleColor(buttonNormalBackgroundColor());
        // 23 at the top and -23 at the bottom add up to 0, so the title moves down by 23 without
        // losing height.
        b->setTitleEdgeInsets(EdgeInsets{23, 0, -23, 0});
        QPointer<KVFaceTimeController> self(this);
        b->addAction(ControlEvent::TouchUpInside, [self](Control *) {
            if (!self)
                return;
            self->m_isSpreadFullScreen = true;
            self->layoutFaceTimeWindowForAudio();
        });
        b->setFrame(QRectF(view()->rect()));
        b->show();
        m_voiceGrideView = b;
    }
    return m_voiceGrideView;
}

void KVFaceTimeController::layoutRoot()
{
    QWidget *root = viewIfLoaded();
    if (!root)
        return;
    const QRectF bounds(root->rect());
    if (m_container)
        m_container->setFrame(bounds);
    if (m_blurImageView) {
        m_blurImageView->setFrame(bounds);
        // No member holds the blur, so it is found by its type; it must be resized along with the
        // picture it covers.
        for (QWidget *sheet : m_blurImageView->findChildren<BlurView *>())
            sheet->setGeometry(m_blurImageView->rect());
    }
    if (m_voiceGrideView)
        m_voiceGrideView->setFrame(bounds);
    if (m_infoView) {
        // The offset comes from the screen's height and not from the root's: on a screen 800 high
        // the info view starts at 200 while it displays video info and at 160 otherwise.
        const double top = screenSize().height() * (m_infoView->isDisplayingVideoInfo() ? 0.25 : 0.2);
        m_infoView->setFrame(QRectF(0, top, bounds.width(), 190));
    }
}

QWidget *KVFaceTimeController::getHudDisplayView()
{
    // The small window has little room for a message, so it goes to the app's window instead.
    // Without such a window the call's own view is used in either form.
    if (m_isSpreadFullScreen || !Window::appDelegateWindow())
        return view();
    return Window::appDelegateWindow();
}

// ---- The call's changes ----

void KVFaceTimeController::callShowMessage(MessageKind kind, const QString &text, double seconds, bool ownView,
                                           std::function<void()> hidden)
{
    kv_showCallMessage(ownView ? view() : getHudDisplayView(), kind, text, seconds, std::move(hidden));
}

void KVFaceTimeController::callHideMessage(bool ownView) { kv_hideHUD(ownView ? view() : getHudDisplayView()); }

void KVFaceTimeController::callPreviewStarted() { cameraView()->lower(); }

void KVFaceTimeController::callStateChanged()
{
    if (m_call->isClosed())
        return; // the end has its own steps (willClose, shouldGo)
    infoView()->setStatus(m_call->status());
}

void KVFaceTimeController::callPeerChanged() { infoView()->configInfo(m_call->chatUser(), m_call->status()); }

void KVFaceTimeController::callOwnCameraChanged(bool on)
{
    // The info view gives way to a picture from either side. It returns only when this camera goes
    // off while the peer's video is off too.
    if (on || m_call->isOtherSideVideoOpen()) {
        infoView()->hide();
    } else {
        infoView()->show();
        kv_hideHUD(getHudDisplayView());
    }
    updateCaptureDisplayWithChangeSide(true);
    if (!on) {
        // With the own camera off the loudspeaker button can be used again, and the refresh after
        // it sets its selected look from the call.
        menuView()->configPlaybackEnable(true);
        showCallSwitches();
    }
}

void KVFaceTimeController::callPeerFirstFrame()
{
    remoteView()->setSink(&m_call->remoteSink());
    remoteView()->blurImageView()->hide();
    updateCaptureDisplayWithChangeSide(false);
}

void KVFaceTimeController::callPeerVideoChanged(bool on, quint64 reason)
{
    if (!on) {
        // The alpha is set back to full as well, because showing the view would not undo an
        // earlier fade.
        blurImageView()->setAlpha(1.0);
        blurImageView()->show();
    }
    // Other reasons stop here: with reason 5 and the video off, the blurred avatar is shown but
    // neither the info view nor the layout changes.
    if (reason != 1 && reason != 2)
        return;
    infoView()->setVisible(!on);
    if (infoView()->status() != 2)
        return;
    // In the small window the work waiting under this name must not run any more once the peer's
    // picture is gone.
    if (!on && !m_isSpreadFullScreen)
        m_delayed.cancel(QStringLiteral("didSmallStateHideMenuView"));
    updateCaptureDisplayWithChangeSide(false);
}

void KVFaceTimeController::callVoiceChosen()
{
    updateCaptureDisplayWithChangeSide(true);
    showCallSwitches();
}

void KVFaceTimeController::callSwitchedToVoice(bool byPeer)
{
    if (!byPeer) {
        // State 0 is what viewDidLoad gives a voice call placed by this user; here it is used
        // whichever side placed the call.
        menuView()->configMenuViewStatus(0, m_call->isMySideVideoOpen(), m_call->isOtherSideVideoOpen());
        showCallSwitches();
        return;
    }
    // When the peer made the switch, only the small window is rebuilt here, with the info view
    // shown and the layout for audio; a full screen is left as it is.
    if (!m_isSpreadFullScreen) {
        infoView()->show();
        operateMenuContainerIsDisplay(true, false);
        layoutFaceTimeWindowForAudio();
    }
}

void KVFaceTimeController::callPeerHangsUp()
{
    // Reads the member, so a call that is ending does not build a tile just to change its title.
    if (m_call->facetimeType() == KVCall::FacetimeTypeVoice && !m_isSpreadFullScreen && m_voiceGrideView)
        m_voiceGrideView->setTitle(KVLocalizedString("已结束"));
}

void KVFaceTimeController::callTalkTimeTick(qint32 seconds)
{
    // The container gets the new seconds first, as the tile below copies its time text from there.
    m_container->configMenuTimeLabelWithTime(seconds);
    if (!isDisplayVideoStatus() && !m_isSpreadFullScreen && m_voiceGrideView)
        m_voiceGrideView->setTitle(m_container->facetimeChatTime());
}

void KVFaceTimeController::callHeadsetChanged(bool plugged)
{
    if (menuView())
        menuView()->configPlaybackEnable(!plugged);
}

void KVFaceTimeController::callScreenshotTaken()
{
    // toggleForm works in both directions, so the form is checked first: a call already in the
    // small window stays small.
    if (m_isSpreadFullScreen)
        toggleForm();
}

void KVFaceTimeController::callFeeWarning(const QString &content)
{
    // The prompt is presented in the call's window: the small window would squeeze it out of
    // reading and keep its taps from spreading the call, so the call takes the screen first.
    if (!m_isSpreadFullScreen) {
        m_isSpreadFullScreen = true;
        layoutFaceTimeWindowSize();
    }
    QPointer<KVFaceTimeController> self(this);
    // The prompt gets a function that looks the screen up when called, and it answers null once
    // the screen has gone.
    kv_presentChargePrompt(m_links, this, content, [self]() -> ViewController * { return self.data(); });
}

// With this attribute Qt delivers no mouse events to the view or its children; they go on to
// whatever lies beneath.
void KVFaceTimeController::callStopsTouches() { view()->setAttribute(Qt::WA_TransparentForMouseEvents, true); }

void KVFaceTimeController::callWillClose()
{
    if (m_infoView)
        m_infoView->setUserInteractionEnabled(false);
    if (m_container)
        m_container->setUserInteractionEnabled(false);
    // Delayed work, such as hiding the panel, would otherwise still change the screen while it is
    // closing.
    m_delayed.cancel();
}

void KVFaceTimeController::callShouldGo()
{
    // Two ends (a message's end after an immediate one) hand the window back once.
    if (m_removed)
        return;
    m_removed = true;
    // The window this call ends in: a newer call may have its own by now.
    QPointer<KVSuspendFaceTimeWindow> own = m_window ? m_window.data() : qobject_cast<KVSuspendFaceTimeWindow *>(view()->parentWidget());
    const auto finish = [this, own] {
        view()->hide();
        // Comes last, with nothing of this screen used after it, so the receiver may let the
        // screen go.
        if (windowGone)
            windowGone(own);
    };
    // The small form, or a call without a window, ends at once. Only a full screen slides away.
    if (!m_isSpreadFullScreen || !m_window) {
        finish();
        return;
    }
    const QSizeF screen = screenSize();
    // The window moves up by its full height in 0.3 s: on a screen 800 high its top goes to -800.
    // The handle is kept so that the destructor can cancel the move.
    m_animations.append(animateFrame(m_window, QRectF(0, -screen.height(), screen.width(), screen.height()), 0.3, finish));
}
