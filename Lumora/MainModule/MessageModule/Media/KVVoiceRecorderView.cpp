/*
 * Turns touches on the record button into a voice recording and shows its course. A tap starts a
 * recording and a second tap sends it; a press and hold records until the finger lifts, and
 * lifting it near the bin cancels. m_state tells the two ways apart and is set before the look
 * changes and the recorder starts. From there the recorder's reports drive the panel: they switch
 * to the recording look, feed the meter and the time, and at the end bring back the ready look. A
 * finished, cancelled or too short recording also calls the owner's block.
 */
#include "KVVoiceRecorderView.h"

#include "KVProgressHUD.h"
#include "KVSystemSettings.h"
#include "KVControllerPushHelper.h"
#include "KVVoiceRecordStateView.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/DispatchQueue.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/Animation.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <QPointer>

#include <cmath>

using namespace platform;

namespace {
constexpr double kRecordSide = 120;
constexpr double kPanelHeight = 240;
const char *const kImageNameProperty = "kvImageName";

void setNamedImage(ImageView *view, const QString &name)
{
    if (!view)
        return;
    // The name is kept beside the image so that imageNameOf can read it back.
    view->setProperty(kImageNameProperty, name);
    view->setImage(Bundle::main().imageNamed(name));
}

ImageView *namedImageView(const QString &name, QWidget *parent)
{
    auto *view = new ImageView(parent);
    view->setContentMode(ContentMode::ScaleToFill);
    setNamedImage(view, name);
    return view;
}

// A damped spring from 0 to 1 over normalised time p (0 to 1): damping ratio and initial
// velocity (in distances per second) as the phone's spring animations take them.
double springProgress(double p, double damping, double velocity, double duration)
{
    // With a damping of 0.25 the wave is still off by up to about e^-3 = 0.05 at p = 1, so the end
    // is set to exactly 1.
    if (p >= 1)
        return 1;
    const double w0 = 12.0; // the spring settles within its duration
    // Kept below 1 because wd would be 0 at a damping of 1, and it is a divisor below.
    const double zeta = std::clamp(damping, 0.01, 0.99);
    const double wd = w0 * std::sqrt(1 - zeta * zeta);
    // Per second becomes per animation: 30 over 0.2 s gives 6, which is the slope of the curve at
    // p = 0.
    const double v = velocity * duration;
    return 1 - std::exp(-zeta * w0 * p) * (std::cos(wd * p) + (zeta * w0 - v) / wd * std::sin(wd * p));
}
} // namespace

KVVoiceRecorderView::KVVoiceRecorderView(QWidget *parent) : View(parent)
{
    setObjectName(QStringLiteral("voiceRecordView"));
    setBackgroundColor(chatBackgroundColor());

    m_deleteLineView = namedImageView(QStringLiteral("icon_chat_audio_delete_line"), this);
    m_deleteLineView->hide();
    m_recordView = namedImageView(QStringLiteral("icon_chat_record_gray_normal"), this);
    m_recordView->setCornerRadius(kRecordSide / 2);
    m_recordView->setClipsToBounds(true);
    m_recordView->setUserInteractionEnabled(true);
    m_rubishView = namedImageView(QStringLiteral("icon_chat_audio_delete_whiteRound"), this);
    m_rubishView->setUserInteractionEnabled(true);
    m_rubishView->hide();
    m_rubishCenterView = namedImageView(QStringLiteral("icon_chat_audio_delete_darkIcon"), m_rubishView);
    m_stateView = new KVVoiceRecordStateView(this);

    QPointer<KVVoiceRecorderView> self(this);
    m_tap = new TapGestureRecognizer([self](GestureRecognizer *) {
        if (self)
            self->didTapRecordView();
    });
    addGestureRecognizer(m_recordView, m_tap);
    m_longPress = new LongPressGestureRecognizer([self](GestureRecognizer *g) {
        if (self)
            self->didLongPressRecordView(g);
    });
    m_longPress->setMinimumPressDuration(0.1);
    addGestureRecognizer(m_recordView, m_longPress);
    // Kept to be switched with the recording, as the panel's owners expect; it does nothing.
    m_pan = new PanGestureRecognizer([](GestureRecognizer *) {});
    m_pan->setEnabled(false);
    addGestureRecognizer(this, m_pan);

    m_recorder = new KVVoiceRecorder(this);
    m_recorder->setRecorderDelegate(this);
    setFrame(QRectF(0, 0, Device::current().screen().size.width(), kPanelHeight));
}

KVVoiceRecorderView::~KVVoiceRecorderView()
{
    m_tapReset.cancel();
    m_spring.cancel();
    // Nothing is reported to a panel that is going.
    m_recorder->setRecorderDelegate(nullptr);
    // Deleted here and not left to the parent's clean-up, so the file is closed while the panel's
    // members still exist.
    delete m_recorder;
    m_recorder = nullptr;
    // The shadow is a child of the app's window, not of the panel, so it would outlive it; the
    // pointer is null if the window went first.
    if (m_hudShadowView)
        delete m_hudShadowView.data();
}

QString KVVoiceRecorderView::imageNameOf(const ImageView *view)
{
    return view ? view->property(kImageNameProperty).toString() : QString();
}

void KVVoiceRecorderView::layoutSubviews()
{
    // At 375 x 240 the centre is (187.5, 120), the button covers x 127.5 to 247.5, the delete line
    // starts at its right edge and the bin centres on (314.5, 100). m_scale changes only the
    // button and m_rubishSide only the bin's size, so neither moves m_binCentre, from which the
    // finger's distance is measured.
    const double w = width();
    const double h = height();
    const QPointF c(w / 2, h / 2);
    const double side = kRecordSide * m_scale;
    m_recordView->setFrame(QRectF(c.x() - side / 2, c.y() - side / 2, side, side));
    const QRectF line(c.x() + kRecordSide / 2, c.y() - 12.5 - 12.5, 50, 25);
    m_deleteLineView->setFrame(line);
    const QPointF bin(line.center().x() + 42, line.center().y() - 7.5);
    m_binCentre = bin;
    m_rubishView->setFrame(QRectF(bin.x() - m_rubishSide / 2, bin.y() - m_rubishSide / 2, m_rubishSide, m_rubishSide));
    m_rubishCenterView->setFrame(QRectF((m_rubishSide - 18) / 2, (m_rubishSide - 22) / 2, 18, 22));
    if (m_tapRubishView)
        m_tapRubishView->setFrame(QRectF(bin.x() - 20, c.y() - 20, 40, 40));
    m_stateView->setFrame(QRectF(c.x() - (w - 60) / 2, c.y() - 80 - 10, w - 60, 20));
}

double KVVoiceRecorderView::distanceToRubish(const QPointF &location)
{
    // m_binCentre is set by layoutSubviews, so a pending layout has to run before it is read.
    layoutIfNeeded();
    const QPointF d = location - m_binCentre;
    return std::hypot(d.x(), d.y());
}

QWidget *KVVoiceRecorderView::appWindow() const
{
    if (Window *w = Window::appDelegateWindow())
        return w;
    // A panel made on its own (a test's screen): its own window.
    return window();
}

// MARK: - Touches

void KVVoiceRecorderView::didTapRecordView()
{
    // Taps within kTapDebounceSeconds of an accepted one are ignored, so a double tap does not
    // start a recording and at once stop it.
    if (m_tapping)
        return;
    m_tapping = true;
    QPointer<KVVoiceRecorderView> self(this);
    m_tapReset.cancel();
    m_tapReset = mainQueue().after(kTapDebounceSeconds, [self] {
        if (self)
            self->m_tapping = false;
    });
    if (m_state == TapRecording) {
        // Touches stay off until the recorder's closing report turns them on again, so the user
        // cannot ask for a second stop.
        setUserInteractionEnabled(false);
        m_recorder->stopVoiceRecorder();
    } else if (m_state == Idle) {
        // The state comes first because the look is chosen by it. Both precede the start because
        // the recorder can report a refused permission from inside startVoiceRecorder, and that
        // report must come last to leave the panel idle.
        m_state = TapRecording;
        viewStatusChangedWithRecordPrepareBegin();
        m_recorder->startVoiceRecorder();
    }
}

void KVVoiceRecorderView::didLongPressRecordView(GestureRecognizer *gesture)
{
    if (m_state == TapRecording)
        return;
    const QPointF location = gesture->locationInView(this);
    switch (gesture->state()) {
    case GestureRecognizer::State::Began:
        if (m_state == Idle) {
            m_state = HoldRecording;
            viewStatusChangedWithRecordPrepareBegin();
            m_recorder->startVoiceRecorder();
        }
        break;
    case GestureRecognizer::State::Changed:
        if (m_state != Idle)
            viewStatusChangedWithLongPressMove(location);
        break;
    case GestureRecognizer::State::Ended:
    case GestureRecognizer::State::Cancelled:
    case GestureRecognizer::State::Failed:
        // The recorder may already have stopped at its maximum with the finger still down; the
        // state is then Idle and lifting it does nothing. A press that is cancelled or fails is
        // judged like a lift, by its last position.
        if (m_state != Idle) {
            setUserInteractionEnabled(false);
            if (distanceToRubish(location) <= kCancelDistance)
                m_recorder->cancelVoiceRecorder();
            else
                m_recorder->stopVoiceRecorder();
        }
        break;
    default:
        break;
    }
}

void KVVoiceRecorderView::didTapRubishView()
{
    setUserInteractionEnabled(false);
    m_recorder->cancelVoiceRecorder();
    m_state = Idle;
    viewStatusChangedWithNormalState();
    // Clears the tap guard early, so the next recording can start without waiting for the delay.
    m_tapReset.cancel();
    m_tapping = false;
}

void KVVoiceRecorderView::cancelRecordVoice()
{
    // While the recorder is still preparing this leaves only a request behind, and the panel keeps
    // its look until the recorder reports the end.
    if (m_state != Idle)
        m_recorder->cancelVoiceRecorder();
}

void KVVoiceRecorderView::finishRecordVoice()
{
    if (m_state == Idle)
        return;
    m_recorder->stopVoiceRecorder();
    // Reset here too, because a recorder that is still preparing only notes the stop and reports
    // later.
    m_state = Idle;
    viewStatusChangedWithNormalState();
}

void KVVoiceRecorderView::viewStatusChangedWithEnd() { m_pan->setEnabled(false); }

// MARK: - Looks

void KVVoiceRecorderView::setRubish(double side, bool dark)
{
    m_rubishSide = side;
    setNamedImage(m_rubishView, dark ? QStringLiteral("icon_chat_audio_delete_darkRound")
                                     : QStringLiteral("icon_chat_audio_delete_whiteRound"));
    setNamedImage(m_rubishCenterView, dark ? QStringLiteral("icon_chat_audio_delete_whiteIcon")
                                           : QStringLiteral("icon_chat_audio_delete_darkIcon"));
    // Laid out at once so that the bin's size follows the finger.
    setNeedsLayout();
    layoutIfNeeded();
}

void KVVoiceRecorderView::viewStatusChangedWithLongPressMove(const QPointF &location)
{
    const double d = distanceToRubish(location);
    if (d <= kCancelDistance) {
        m_stateView->updateVoiceRecorderViewStatus(KVVoiceRecordStateView::ReleaseToCancel);
        setRubish(40 + 2 * 10, true);
    } else if (d <= kApproachDistance) {
        // The bin grows point for point as the finger nears: at kApproachDistance its side is 40,
        // the size used farther out, so the growth starts without a jump.
        setRubish(40 + (kApproachDistance - d), false);
    } else {
        // Only the release hint is undone, so a finger moving while the recorder gets ready does
        // not replace the spinner.
        if (m_stateView->voiceRecorderViewStatus() == KVVoiceRecordStateView::ReleaseToCancel)
            m_stateView->updateVoiceRecorderViewStatus(KVVoiceRecordStateView::Recording);
        setRubish(40, false);
    }
}

void KVVoiceRecorderView::showHud(bool shown)
{
    if (!shown) {
        if (m_hudShadowView)
            m_hudShadowView->hide();
        return;
    }
    // Built at the first need, then only hidden and shown. Without a host window there is no title
    // label, which is why the callers test for it.
    if (!m_hudShadowView) {
        QWidget *host = appWindow();
        if (!host)
            return;
        const ScreenMetrics screen = Device::current().screen();
        const bool indicator = Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Phone &&
                               screen.homeIndicatorHeight > 0;
        const double w = screen.size.width();
        // On a phone 812 high with a home indicator this is 812 - 240 - 34 = 538, the height left
        // above the panel.
        const double h = screen.size.height() - kPanelHeight - (indicator ? 34 : 0);
        m_hudShadowView = new View(host);
        m_hudShadowView->setObjectName(QStringLiteral("voiceRecordShadow"));
        m_hudShadowView->setBackgroundColor(QColor(0, 0, 0, int(0.3 * 255 + 0.5)));
        m_hudShadowView->setFrame(QRectF(0, 0, w, h));
        m_hudTitleLabel = new Label(m_hudShadowView);
        m_hudTitleLabel->setBackgroundColor(QColor(0, 0, 0, int(0.7 * 255 + 0.5)));
        m_hudTitleLabel->setTextColor(Qt::white);
        m_hudTitleLabel->setTextAlignment(TextAlignment::Center);
        m_hudTitleLabel->setFont(systemFont(15));
        m_hudTitleLabel->setCornerRadius(6);
        m_hudTitleLabel->setClipsToBounds(true);
        m_hudTitleLabel->setFrame(QRectF(w / 2 - 80, h / 2, 160, 70));
    }
    m_hudShadowView->show();
    m_hudShadowView->raise();
}

void KVVoiceRecorderView::springRecordView()
{
    m_spring.cancel();
    m_scale = 1.0;
    setNeedsLayout();
    QPointer<KVVoiceRecorderView> self(this);
    const auto setScale = [self](double scale) {
        if (!self)
            return;
        self->m_scale = scale;
        self->setNeedsLayout();
        self->layoutIfNeeded();
    };
    m_spring = Animation::animate(
        0.2, [setScale](double p) { setScale(1.0 + 0.05 * springProgress(p, 0.25, 30, 0.2)); },
        [self, setScale](bool finished) {
            if (!self || !finished)
                return;
            // Starts at the 1.05 where the first part ended, so there is no jump, and takes its
            // place in m_spring so that a cancel reaches whichever part runs. Both use the linear
            // curve because springProgress already shapes the motion.
            self->m_spring = Animation::animate(
                0.15, [setScale](double p) { setScale(1.05 - 0.05 * springProgress(p, 0.35, 15, 0.15)); }, {},
                Animation::Curve::Linear);
        },
        Animation::Curve::Linear);
}

void KVVoiceRecorderView::viewStatusChangedWithRecordPrepareBegin()
{
    if (preparebeginRecordBlock)
        preparebeginRecordBlock();
    // The spinner is shown only when other sound is playing; otherwise the recording look appears
    // at once, before the recorder is ready.
    m_stateView->updateVoiceRecorderViewStatus(m_recorder->otherAudioPlaying() ? KVVoiceRecordStateView::Preparing
                                                                               : KVVoiceRecordStateView::Recording);
    showHud(true);
    if (m_state == TapRecording) {
        setNamedImage(m_recordView, QStringLiteral("QN_红色录音"));
        if (m_hudTitleLabel)
            m_hudTitleLabel->setText(QStringLiteral("正在录音，点击发送"));
    } else {
        setNamedImage(m_recordView, QStringLiteral("icon_chat_record_gray_high"));
        if (m_hudTitleLabel)
            m_hudTitleLabel->setText(QStringLiteral("正在说话，松开发送"));
    }
    m_pan->setEnabled(true);
    springRecordView();
}

void KVVoiceRecorderView::viewStatusChangedWithRecordBegin()
{
    if (m_state == TapRecording) {
        if (!m_tapRubishView) {
            m_tapRubishView = namedImageView(QStringLiteral("icon_chat_audio_delete_whiteRound"), this);
            m_tapRubishView->setObjectName(QStringLiteral("tapRubishView"));
            m_tapRubishView->setUserInteractionEnabled(true);
            ImageView *icon = namedImageView(QStringLiteral("icon_chat_audio_delete_darkIcon"), m_tapRubishView);
            // Centred by hand in the 40 point bin: (40 - 18) / 2 = 11 and (40 - 22) / 2 = 9.
            icon->setFrame(QRectF(11, 9, 18, 22));
            QPointer<KVVoiceRecorderView> self(this);
            addGestureRecognizer(m_tapRubishView, new TapGestureRecognizer([self](GestureRecognizer *) {
                                     if (self)
                                         self->didTapRubishView();
                                 }));
            // layoutSubviews places this bin only once it exists, so a new layout is asked for
            // here and run below.
            setNeedsLayout();
        }
        m_tapRubishView->show();
    } else {
        m_deleteLineView->show();
        m_rubishView->show();
    }
    m_stateView->updateVoiceRecorderViewStatus(KVVoiceRecordStateView::Recording);
    layoutIfNeeded();
}

void KVVoiceRecorderView::viewStatusChangedWithNormalState()
{
    m_stateView->updateVoiceRecorderViewStatus(KVVoiceRecordStateView::Ready);
    setRubish(40, false);
    // The spring may still be under way when a short press ends; its next step would scale the
    // button again.
    m_spring.cancel();
    m_scale = 1.0;
    setNamedImage(m_recordView, QStringLiteral("icon_chat_record_gray_normal"));
    m_deleteLineView->hide();
    m_rubishView->hide();
    showHud(false);
    if (m_tapRubishView)
        m_tapRubishView->hide();
    m_pan->setEnabled(false);
    setNeedsLayout();
    layoutIfNeeded();
}

void KVVoiceRecorderView::showMicrophoneAlert()
{
    ViewController *top = KVControllerPushHelper::getTopDisplayCtl();
    if (!top)
        return;
    auto *alert = new AlertController(QStringLiteral("无法使用麦克风"), QStringLiteral("请在设备的 设置-隐私-麦克风 中允许访问麦克风"),
                                      AlertController::Style::Alert);
    alert->addAction(new AlertAction(QStringLiteral("取消"), AlertAction::Style::Default));
    alert->addAction(new AlertAction(QStringLiteral("确定"), AlertAction::Style::Default,
                                     [](AlertAction *) { openAppSettings(); }));
    top->presentViewController(alert, true);
}

// MARK: - Recorder reports

void KVVoiceRecorderView::voiceRecorderStopWithPermissionDenied()
{
    m_state = Idle;
    viewStatusChangedWithNormalState();
    showMicrophoneAlert();
}

void KVVoiceRecorderView::voiceRecorderWillRecord()
{
    viewStatusChangedWithRecordBegin();
    if (beginRecordBlock)
        beginRecordBlock();
}

void KVVoiceRecorderView::voiceRecorderStartFailWithError(const KVVoiceRecorderError &error)
{
    // Can follow voiceRecorderWillRecord, when the file or the microphone could not be opened, so
    // the recording look is undone here too.
    m_state = Idle;
    viewStatusChangedWithNormalState();
    setUserInteractionEnabled(true);
    if (QWidget *w = appWindow())
        kv_showError(w, error.localizedDescription, kMessageSeconds);
}

void KVVoiceRecorderView::voiceRecorderStartFailWithLastRunning()
{
    m_state = Idle;
    viewStatusChangedWithNormalState();
}

void KVVoiceRecorderView::voiceRecorderDidVoiceDurationChanged(double seconds)
{
    m_stateView->updateVoiceRecorderViewDuration(qint32(seconds));
}

void KVVoiceRecorderView::voiceRecorderPeakPowerForChannel(double level)
{
    // A level that comes after the panel has gone idle does not touch the meter.
    if (m_state == HoldRecording || m_state == TapRecording)
        m_stateView->updateVoiceRecorderViewPeakPowerForChannel(level);
}

void KVVoiceRecorderView::voiceRecorderFailWithRecordVoiceShort()
{
    m_state = Idle;
    viewStatusChangedWithNormalState();
    if (failRecordBlock)
        failRecordBlock();
    setUserInteractionEnabled(true);
    if (QWidget *w = appWindow())
        kv_showError(w, QStringLiteral("按键时间太短"), kMessageSeconds);
}

void KVVoiceRecorderView::voiceRecorderDidFinishRecordWithPath(const QString &path, qint32 duration)
{
    m_state = Idle;
    viewStatusChangedWithNormalState();
    // The panel is already idle when the owner hears of the file. The lines after the block still
    // use the panel, so the block must not delete it.
    if (finishRecordBlock)
        finishRecordBlock(path, duration);
    m_tapReset.cancel();
    m_tapping = false;
    setUserInteractionEnabled(true);
}

void KVVoiceRecorderView::voiceRecorderDidCancelRecord()
{
    // Also comes from inside startVoiceRecorder, when the permission question is still open.
    m_state = Idle;
    viewStatusChangedWithNormalState();
    if (cancelRecordBlock)
        cancelRecordBlock();
    setUserInteractionEnabled(true);
}
