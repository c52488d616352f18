#include "KVFaceTimeController.h"

#include "KVMineAvatar.h"
#include "KVAccountManager.h"
#include "KVCallGeometry.h"
#include "KVFaceTimeManager.h"
#include "KVFaceTimeMenuContainerView.h"
#include "KVImageViewWebCache.h"
#include "KVLocalizedHelper.h"
#include "KVNotificationNames.h"
#include "KVProgressHUD.h"
#include "KVSuspendFaceTimeWindow.h"
#include "QNAssistiveTouchView.h"
#include "QNFacetimeInfoView.h"
#include "QNFacetimeMenuView.h"
#include "Theme.h"

#include <LumoraWire.h>
#include <platform/Application.h>
#include <platform/AudioPlayer.h>
#include <platform/AudioSession.h>
#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/DispatchQueue.h>
#include <platform/MediaAuthorization.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Animation.h>
#include <platform/ui/BlurView.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>
#include <platform/ui/Window.h>

#include <map>

using namespace platform;
using namespace callgeometry;
namespace handle = lumora::wire::handle;

namespace {

// The screen's own view: it lays its edge-to-edge views out in its bounds.
class CallRootView : public View {
public:
    using View::View;
    std::function<void()> onLayout;

protected:
    void layoutSubviews() override
    {
        if (onLayout)
            onLayout();
    }
};

} // namespace

KVFaceTimeController::KVFaceTimeController(const KVContactItemPtr &chatModel, qint64 facetimeType,
                                           const KVFaceTimeConfig &config)
    : m_chatUser(chatModel), m_facetimeType(facetimeType), m_config(config)
{
}

KVFaceTimeController::~KVFaceTimeController()
{
    // Release: the guard goes first, so the earlier setting can come back.
    if (m_isObserverSetted)
        NotificationCenter::defaultCenter().removeObservers(&m_idleObserver);
    NotificationCenter::defaultCenter().removeObservers(&m_observations);
    for (const Cancelable &c : std::as_const(m_delayed))
        c.cancel();
    for (const Cancelable &c : std::as_const(m_animations))
        c.cancel();
    m_waitTimer.cancel();
    m_shakeTimer.cancel();
    m_chattingTimer.cancel();
    stopTone();
    if (m_client) {
        m_client->setDelegate(nullptr);
        m_client->close();
    }
    if (Window *app = Window::appDelegateWindow())
        kv_hideHUD(app);
    if (m_isObserverSetted)
        Application::shared().setIdleTimerDisabled(m_preIdleTimerDisabled);
}

void KVFaceTimeController::setFaceTimeWindow(KVSuspendFaceTimeWindow *window) { m_window = window; }

QNFacetimeMenuView *KVFaceTimeController::menuView() const { return m_container ? m_container->bottomMenuView() : nullptr; }

bool KVFaceTimeController::hasPendingDelayedCall(const QString &name) const
{
    const auto it = m_delayed.constFind(name);
    return it != m_delayed.constEnd() && !it->isCancelled();
}

void KVFaceTimeController::setStatusBarHidden(bool hidden)
{
    m_statusBarHidden = hidden;
    if (auto *w = qobject_cast<Window *>(viewIfLoaded() ? viewIfLoaded()->window() : nullptr))
        w->setNeedsStatusBarAppearanceUpdate();
}

KVCallClient &KVFaceTimeController::client()
{
    if (!m_client) {
        m_client = KVCallClientFactory::current().makeClient();
        m_client->connect(m_config.service);
        m_client->setDelegate(this);
    }
    return *m_client;
}

void KVFaceTimeController::joinRoom()
{
    const KVAccountPtr account = KVAccountManager::currentAccount();
    client().join(account ? account->uid : 0, qint32(m_config.roomId.toLongLong()));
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

    Application &app = Application::shared();
    m_preIdleTimerDisabled = app.isIdleTimerDisabled();
    app.setIdleTimerDisabled(true);
    // Whoever switches the idle timer back on during the call, the phone must not lock.
    NotificationCenter::defaultCenter().addObserver(
        ApplicationIdleTimerDisabledDidChangeNotification,
        [](const Notification &n) {
            if (!n.userInfo.value(QStringLiteral("new")).toBool())
                Application::shared().setIdleTimerDisabled(true);
        },
        &m_idleObserver);
    m_isObserverSetted = true;

    if (m_facetimeType == KVFaceTimeManager::FacetimeTypeVideo)
        m_isMySideVideoOpen = true;
    m_authNotDetermined =
        MediaAuthorization::authorizationStatusForMediaType(MediaType::Video) == AuthorizationStatus::NotDetermined &&
        MediaAuthorization::authorizationStatusForMediaType(MediaType::Audio) == AuthorizationStatus::NotDetermined;

    const bool loud = m_facetimeType == KVFaceTimeManager::FacetimeTypeVideo;
    KVCallClientFactory *factory = &KVCallClientFactory::current();
    // The first audio route is set off the main thread.
    KVCallClientFactory::setLoudSpeakerSoon(loud);

    m_isMuteSwitchOn = Device::current().isRingerSilent();
    QPointer<KVFaceTimeController> self(this);
    NotificationCenter::defaultCenter().addObserver(
        Device::kRingerSwitchDidChangeNotification,
        [self](const Notification &n) {
            if (self)
                self->m_isMuteSwitchOn = n.userInfo.value(QStringLiteral("silent")).toBool();
        },
        &m_idleObserver);

    // A voice call's join waits for nothing on this screen, so it leaves before the views are
    // made (the answers come back through the main queue, after them); a video call's waits for
    // its own preview to capture.
    const bool video = m_facetimeType == KVFaceTimeManager::FacetimeTypeVideo;
    if (m_isOriginator && !video)
        joinRoom();
    buildViews();
    infoView()->configInfo(m_chatUser, m_isOriginator ? 0 : 1);
    configFaceTimeInfo();

    if (m_isOriginator) {
        if (video)
            joinRoom();
        m_waitTimer = mainQueue().every(1.0, [self] {
            if (self)
                self->didWaitTimerCount();
        });
    }
    setupAudioPlayer();

    if (factory->hasHeadset())
        menuView()->configPlaybackEnable(false);
    factory->setHeadsetCallback([self](bool plugged) {
        mainQueue().async([self, plugged] {
            if (self && self->menuView())
                self->menuView()->configPlaybackEnable(!plugged);
        });
    });
    factory->setLogCallback([](const QString &) {});
    RTCAudioSession::sharedInstance().addDelegate(this);

    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(
        QNNotificationKeyForVideoCallbackNoti,
        [self](const Notification &n) {
            if (self)
                self->didReceiveVideoCallback(n.object);
        },
        &m_observations);
    center.addObserver(
        ApplicationUserDidTakeScreenshotNotification,
        [self](const Notification &) {
            if (self)
                self->userDidTakeScreenshot();
        },
        &m_observations);
    center.addObserver(
        ApplicationWillResignActiveNotification,
        [self](const Notification &) {
            if (self)
                self->applicationWillResignActive();
        },
        &m_observations);
    center.addObserver(
        ApplicationDidBecomeActiveNotification,
        [self](const Notification &) {
            if (self)
                self->applicationDidBecomeActive();
        },
        &m_observations);
}

void KVFaceTimeController::viewDidAppear(bool)
{
    Application::shared().setIdleTimerDisabled(false); // the guard turns it back on at once
    if (!m_authNotDetermined)
        return;
    if (m_isOriginator) {
        if (m_facetimeType == KVFaceTimeManager::FacetimeTypeVideo) {
            m_isMySideVideoOpen = true;
            startCapture();
        }
        return;
    }
    QPointer<KVFaceTimeController> self(this);
    KVFaceTimeManager::sharedManager().configAuthStatusWithComplite(
        [self](qint64 status) {
            if (!self)
                return;
            if (status != 0) {
                kv_showMessage(self->getHudDisplayView(), KVLocalizedString("已拒绝"), 1.2);
                self->didHangupCall();
                return;
            }
            if (self->m_facetimeType == KVFaceTimeManager::FacetimeTypeVideo) {
                self->m_isMySideVideoOpen = true;
                self->m_isOtherSideVideoOpen = true;
                self->startCapture();
            }
        },
        false);
}

void KVFaceTimeController::startCapture()
{
    client().startCapture(cameraView()->renderView());
    client().setBeautyLevel(0.4);
    cameraView()->lower();
}

void KVFaceTimeController::configFaceTimeInfo()
{
    qint64 state;
    if (m_facetimeType == KVFaceTimeManager::FacetimeTypeVoice) {
        state = m_isOriginator ? 0 : 1;
    } else {
        if (!m_authNotDetermined) {
            client().startCapture(cameraView()->renderView());
            client().setBeautyLevel(0.4);
        }
        cameraView()->lower();
        state = m_isOriginator ? 3 : 4;
    }
    menuView()->configMenuViewStatus(state, m_isMySideVideoOpen, m_isOtherSideVideoOpen);
    blurImageView()->show();
}

// ---- Views ----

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
        if (!self)
            return;
        self->m_isSpreadFullScreen = !self->m_isSpreadFullScreen;
        self->layoutFaceTimeWindowSize();
    };
    wirePanel();
    infoView();
    updateInfoView();
    blurImageView();
}

void KVFaceTimeController::wirePanel()
{
    QNFacetimeMenuView *menu = menuView();
    QPointer<KVFaceTimeController> self(this);
    menu->didChangeVoiceBtnClickBlock = [self](qint64) {
        if (self)
            self->reqForChangeVoice();
    };
    menu->didVoicePickupBtnClickBlock = [self](qint64) {
        if (self)
            self->clickVoicePickUpBtn();
    };
    menu->didSilenceBtnClickBlock = [self](qint64, bool on) {
        if (!self)
            return;
        if (on)
            self->client().startSendAudio(2);
        else
            self->client().stopSendAudio(2);
        self->reArm();
    };
    menu->didHangupBtnClickBlock = [self](qint64) {
        if (self)
            self->clickHangUpBtn();
    };
    menu->didPickupBtnClickBlock = [self](qint64) {
        if (self)
            self->clickPickUpBtn();
    };
    menu->didPlaybackBtnClickBlock = [self](qint64, bool on) {
        if (!self)
            return;
        KVCallClientFactory::current().setLoudSpeaker(on);
        self->reArm();
    };
    menu->didChangeCameraBtnClickBlock = [self](qint64) {
        if (!self)
            return;
        self->didChangedCamera();
        self->reArm();
    };
    menu->didOpenCameraBtnClickBlock = [self](qint64, bool on) {
        if (!self)
            return;
        if (on)
            self->cameraOn();
        else
            self->cameraOff();
        self->reArm();
    };
}

QNFacetimeInfoView *KVFaceTimeController::infoView()
{
    if (!m_infoView) {
        m_infoView = new QNFacetimeInfoView(view());
        m_infoView->show();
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
        kv_setImageWithURL(image, QUrl(m_chatUser ? m_chatUser->avatarUrl : QString()), kv_avatarPlaceholder());
        auto *sheet = new BlurView(image);
        sheet->setObjectName(QStringLiteral("blurSheet"));
        image->setFrame(QRectF(view()->rect()));
        sheet->setFrame(QRectF(image->rect()));
        image->show();
        image->lower();
        m_blurImageView = image;
    }
    return m_blurImageView;
}

QNAssistiveTouchView *KVFaceTimeController::cameraView()
{
    if (!m_cameraView) {
        auto *v = new QNAssistiveTouchView(view());
        v->setFrame(screenBounds());
        v->setBackgroundColor(Qt::black);
        const bool indicator = hasHomeIndicator();
        v->touch().autoEdgeInset = EdgeInsets{indicator ? callgeometry::statusBarHeight() - 5 : 35, 15, indicator ? 49.0 : 15.0, 15};
        v->touch().setIsPanEnable(false);
        QPointer<KVFaceTimeController> self(this);
        v->touch().didTapAssistiveTouchViewCallback = [self] {
            if (!self || !self->isDisplayVideoStatus())
                return;
            if (self->m_isSpreadFullScreen) {
                if (self->infoView()->status() != 2)
                    return;
                if (self->isMyCameraOnFront() && self->m_isOtherSideVideoOpen) {
                    self->remoteView()->setGeometry(self->currentSmallViewFrame().toRect());
                    self->cameraView()->setFrame(screenBounds());
                    self->exchangeCameraViewIndex();
                    self->remoteView()->touch().setIsPanEnable(true);
                    self->cameraView()->touch().setIsPanEnable(false);
                    self->bringOverlaysToFront();
                } else {
                    self->operateMenuContainerIsDisplay(self->m_container->isHidden(), true);
                }
            } else if (!self->m_isOtherSideVideoOpen) {
                self->m_isSpreadFullScreen = true;
                self->layoutFaceTimeWindowForVideo();
            }
        };
        v->show();
        m_cameraView = v;
    }
    return m_cameraView;
}

QNRTCVideoAssistiveTouchView *KVFaceTimeController::remoteView()
{
    if (!m_remoteView) {
        auto *v = new QNRTCVideoAssistiveTouchView(view());
        v->setGeometry(screenBounds().toRect());
        v->setBackgroundColor(Qt::red);
        v->chatUser = m_chatUser;
        const bool indicator = hasHomeIndicator();
        v->touch().autoEdgeInset = EdgeInsets{indicator ? callgeometry::statusBarHeight() - 5 : 35, 15, indicator ? 49.0 : 15.0, 15};
        v->touch().setIsPanEnable(false);
        QPointer<KVFaceTimeController> self(this);
        v->touch().didTapAssistiveTouchViewCallback = [self] {
            if (!self || !self->isDisplayVideoStatus())
                return;
            if (self->m_isSpreadFullScreen) {
                if (self->infoView()->status() != 2)
                    return;
                if (self->isMyCameraOnFront()) {
                    self->operateMenuContainerIsDisplay(self->m_container->isHidden(), true);
                } else {
                    self->cameraView()->setFrame(self->currentSmallViewFrame());
                    self->remoteView()->setGeometry(screenBounds().toRect());
                    self->exchangeCameraViewIndex();
                    self->cameraView()->touch().setIsPanEnable(true);
                    self->remoteView()->touch().setIsPanEnable(false);
                    self->bringOverlaysToFront();
                }
            } else {
                self->m_isSpreadFullScreen = true;
                self->layoutFaceTimeWindowForVideo();
            }
        };
        v->show();
        m_remoteView = v;
    }
    return m_remoteView;
}

Button *KVFaceTimeController::smallZoomBtn()
{
    if (!m_smallZoomBtn) {
        auto *b = new Button(Button::Type::Custom, view());
        b->setObjectName(QStringLiteral("smallZoomBtn"));
        const QImage image = Bundle::main().imageNamed(QStringLiteral("btn_videochat_minimize_mini"));
        b->setImage(image);
        b->setImage(image, ControlState::Highlighted);
        QPointer<KVFaceTimeController> self(this);
        b->addAction(ControlEvent::TouchUpInside, [self](Control *) {
            if (!self)
                return;
            self->m_isSpreadFullScreen = !self->m_isSpreadFullScreen;
            self->layoutFaceTimeWindowSize();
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
        b->setTitle(infoView()->status() == 2 ? m_container->facetimeChatTime() : KVLocalizedString("等待接听"));
        b->titleLabel()->setFont(systemFont(13));
        b->setTitleColor(buttonNormalBackgroundColor());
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
        for (QWidget *sheet : m_blurImageView->findChildren<BlurView *>())
            sheet->setGeometry(m_blurImageView->rect());
    }
    if (m_voiceGrideView)
        m_voiceGrideView->setFrame(bounds);
    if (m_infoView) {
        const double top = screenSize().height() * (m_infoView->isDisplayingVideoInfo() ? 0.25 : 0.2);
        m_infoView->setFrame(QRectF(0, top, bounds.width(), 190));
    }
}

QWidget *KVFaceTimeController::getHudDisplayView()
{
    if (m_isSpreadFullScreen || !Window::appDelegateWindow())
        return view();
    return Window::appDelegateWindow();
}

// ---- Tones and timers ----

namespace {
// The call tones, each decoded once: a tone a screen is done with waits here, stopped, for the
// next call's screen, which plays it without decoding its file again. Main thread; kept for the
// process (a few hundred kilobytes of sound).
std::map<QString, std::unique_ptr<AudioPlayer>> &callToneShelf()
{
    static auto *shelf = new std::map<QString, std::unique_ptr<AudioPlayer>>;
    return *shelf;
}
} // namespace

std::unique_ptr<AudioPlayer> KVFaceTimeController::takeTone(const QString &path, QString *error)
{
    auto &shelf = callToneShelf();
    if (const auto it = shelf.find(path); it != shelf.end()) {
        std::unique_ptr<AudioPlayer> player = std::move(it->second);
        shelf.erase(it);
        return player;
    }
    return AudioPlayer::withContentsOfFile(path, error);
}

void KVFaceTimeController::stopTone()
{
    if (!m_audioPlayer)
        return;
    m_audioPlayer->stop();
    m_audioPlayer->didFinishPlaying = nullptr;
    auto &shelf = callToneShelf();
    if (!m_tonePath.isEmpty() && !shelf.count(m_tonePath))
        shelf[m_tonePath] = std::move(m_audioPlayer);
    m_audioPlayer.reset();
}

void KVFaceTimeController::setupAudioPlayer()
{
    m_shakeTimer.cancel();
    m_shakeTimer = Cancelable();
    stopTone();
    if (!m_isOriginator && m_isMuteSwitchOn) {
        m_shakeTimer = mainQueue().every(1.0, [] { Device::current().playSystemSound(Device::kSystemSoundVibrate); });
        return;
    }
    if (!m_isOriginator && m_facetimeType == KVFaceTimeManager::FacetimeTypeVoice)
        AudioSession::sharedInstance().setCategory(AudioSession::Category::Playback);
    const QString name = m_isOriginator ? QStringLiteral("voice_tel_connecting") : QStringLiteral("voice_tel_answering");
    QString error;
    const QString path = Bundle::main().pathForResource(name, QStringLiteral("mp3"));
    std::unique_ptr<AudioPlayer> player = takeTone(path, &error);
    if (!player) {
        // The call goes on without its tone.
        return;
    }
    player->setVolume(1.0);
    player->setCurrentTime(0);
    player->setNumberOfLoops(20);
    player->prepareToPlay();
    player->play();
    m_audioPlayer = std::move(player);
    m_toneName = name;
    m_tonePath = path;
}

void KVFaceTimeController::didWaitTimerCount()
{
    ++m_waitTime;
    if (m_waitTime == 20) {
        kv_showMessageWithGestureEnable(getHudDisplayView(), KVLocalizedString("翻译官正忙，建议稍后重试"), 20.0);
    } else if (m_waitTime == 60) {
        // The wait ends before the call does, so the end leaves the cancel's message up (it
        // hides the overlay of a running wait: the busy hint).
        m_waitTimer.cancel();
        m_waitTimer = Cancelable();
        kv_showMessage(getHudDisplayView(), KVLocalizedString("通话已取消"), 20.0);
        didHangupCall();
    }
}

void KVFaceTimeController::onChatStart(quint64)
{
    QPointer<KVFaceTimeController> self(this);
    mainQueue().async([self] {
        if (!self || self->m_closed)
            return;
        self->m_chattingTimer.cancel();
        self->m_chattingTimer = mainQueue().every(1.0, [self] {
            if (self)
                self->didChattingTimerCount();
        });
    });
}

void KVFaceTimeController::didChattingTimerCount()
{
    ++m_chattingTime;
    m_container->configMenuTimeLabelWithTime(m_chattingTime);
    if (!isDisplayVideoStatus() && !m_isSpreadFullScreen && m_voiceGrideView)
        m_voiceGrideView->setTitle(m_container->facetimeChatTime());
}


// ---- Panel actions ----

void KVFaceTimeController::reArm()
{
    if (infoView()->status() == 2 && isDisplayVideoStatus() && m_isSpreadFullScreen)
        schedule(QStringLiteral("didHideMenuView"), kOverlayAutoHide, &KVFaceTimeController::didHideMenuView);
}

void KVFaceTimeController::cameraOn()
{
    if (menuView()->isSilenceSelected())
        client().startSendAudio(2);
    m_isMySideVideoOpen = true;
    infoView()->hide();
    client().startCapture(cameraView()->renderView());
    client().setBeautyLevel(0.4);
    client().startSendVideo(2);
    updateCaptureDisplayWithChangeSide(true);
    KVCallClientFactory::current().setLoudSpeaker(true);
}

void KVFaceTimeController::cameraOff()
{
    m_isMySideVideoOpen = false;
    // A camera the user turned off is never turned back on by the app's return to the front.
    m_shouldReOpenMyVideo = false;
    if (m_isOtherSideVideoOpen) {
        infoView()->hide();
    } else {
        infoView()->show();
        kv_hideHUD(getHudDisplayView());
    }
    client().stopCapture();
    client().stopSendVideo(2);
    updateCaptureDisplayWithChangeSide(true);
    menuView()->configPlaybackEnable(true);
    menuView()->configPlaybackSelected(true, false);
}

void KVFaceTimeController::didChangedCamera()
{
    m_frontCamera = !m_frontCamera;
    client().useBackCamera(!m_frontCamera);
}

void KVFaceTimeController::clickPickUpBtn()
{
    stopTone();
    reqForPickupFacetime();
}

void KVFaceTimeController::clickVoicePickUpBtn()
{
    stopTone();
    m_isMySideVideoOpen = false;
    client().stopCapture();
    if (client().isSendVideo())
        client().stopSendVideo(2);
    client().setRemoteRenderer(nullptr);
    updateCaptureDisplayWithChangeSide(true);
    KVCallClientFactory::current().setLoudSpeaker(false);
    menuView()->configPlaybackSelected(false, false);
    reqForPickupFacetime();
}

void KVFaceTimeController::clickHangUpBtn() { didHangupCall(); }

// ---- App activity ----

void KVFaceTimeController::applicationWillResignActive()
{
    if (infoView()->status() == 2 && m_isMySideVideoOpen) {
        m_shouldReOpenMyVideo = true;
        client().stopSendVideo(1);
    }
}

void KVFaceTimeController::applicationDidBecomeActive()
{
    if (m_closed || infoView()->status() != 2 || !m_shouldReOpenMyVideo)
        return;
    if (!client().isSendVideo())
        client().startSendVideo(1);
    // Resumed (or already sending): a later activity change judges the camera afresh.
    m_shouldReOpenMyVideo = false;
}

void KVFaceTimeController::userDidTakeScreenshot()
{
    if (!m_isSpreadFullScreen)
        return;
    m_isSpreadFullScreen = false;
    layoutFaceTimeWindowSize();
}

// ---- The end ----

void KVFaceTimeController::didHangupCall()
{
    view()->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    reqForHangupFacetime();
    if (m_client)
        m_client->close();
    createFacetimeMessageRecordWithHandleType(handle::kHungUp, true);
    hideFacetimeViewWithDelay(true);
}

void KVFaceTimeController::hideFacetimeViewWithDelay(bool delay)
{
    KVFaceTimeManager &manager = KVFaceTimeManager::sharedManager();
    manager.setFacetimeDisplaying(false);
    manager.hideQuickEntryViewWithAnimated(false);
    if (m_infoView)
        m_infoView->setUserInteractionEnabled(false);
    if (m_container)
        m_container->setUserInteractionEnabled(false);
    closeFacetime();
    if (!delay) {
        removal();
        return;
    }
    QPointer<KVFaceTimeController> self(this);
    mainQueue().after(1.0, [self] {
        if (self)
            self->removal();
    });
}

void KVFaceTimeController::removal()
{
    // Two ends (a message's end after an immediate one) remove the window once.
    if (m_removed)
        return;
    m_removed = true;
    // The window this call ends in: a newer call may have its own by now.
    QPointer<KVSuspendFaceTimeWindow> own = m_window ? m_window.data() : qobject_cast<KVSuspendFaceTimeWindow *>(view()->parentWidget());
    const auto finish = [own] {
        KVFaceTimeManager &manager = KVFaceTimeManager::sharedManager();
        const bool newer = own && manager.curFaceTimeWindow() && manager.curFaceTimeWindow() != own;
        manager.removeFacetimeWindow(own);
        if (!newer)
            manager.setFacetimeDisplaying(false);
    };
    if (!m_isSpreadFullScreen || !m_window) {
        view()->hide();
        finish();
        return;
    }
    const QSizeF screen = screenSize();
    m_animations.append(animateFrame(m_window, QRectF(0, -screen.height(), screen.width(), screen.height()), 0.3,
                                     [this, finish] {
                                         view()->hide();
                                         finish();
                                     }));
}

void KVFaceTimeController::closeFacetime()
{
    m_closed = true;
    stopTone();
    if (m_client) {
        m_client->stopCapture();
        m_client->close();
        m_client->setRemoteRenderer(nullptr);
        m_client->setDelegate(nullptr);
        m_client.reset();
    }
    NotificationCenter::defaultCenter().removeObservers(&m_observations);
    // Interruptions of a call that has ended have nothing to pause.
    RTCAudioSession::sharedInstance().removeDelegate(this);
    cancelDelayed();
    m_chattingTimer.cancel();
    m_chattingTimer = Cancelable();
    if (m_waitTimer.isValid()) {
        m_waitTimer.cancel();
        m_waitTimer = Cancelable();
        kv_hideHUD(view());
    }
    m_shakeTimer.cancel();
    m_shakeTimer = Cancelable();
}

// ---- Delayed calls ----

void KVFaceTimeController::schedule(const QString &name, double seconds, void (KVFaceTimeController::*call)())
{
    cancelDelayed(name);
    QPointer<KVFaceTimeController> self(this);
    m_delayed.insert(name, mainQueue().after(seconds, [self, name, call] {
        if (!self)
            return;
        self->m_delayed.remove(name);
        (self.data()->*call)();
    }));
}

void KVFaceTimeController::cancelDelayed(const QString &name)
{
    if (name.isEmpty()) {
        for (const Cancelable &c : std::as_const(m_delayed))
            c.cancel();
        m_delayed.clear();
        return;
    }
    if (auto it = m_delayed.find(name); it != m_delayed.end()) {
        it->cancel();
        m_delayed.erase(it);
    }
}
