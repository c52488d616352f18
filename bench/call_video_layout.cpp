// One peer video frame painted by the call screen in its full-screen video layout (the peer's
// picture under the own camera's, the duration, the panel and its gradient; the whole call
// window drawn), against painting the same frames aspect-filled into a bare QWidget of the
// screen's size.
#include "KVAccountCalls.h"
#include "KVCallClient.h"
#include "KVFaceTimeController.h"
#include "KVFaceTimeManager.h"
#include "KVFaceTimeMenuContainerView.h"
#include "QNAssistiveTouchView.h"
#include "QNFacetimeInfoView.h"
#include "widgets_bench_main.h"

#include <benchmark/benchmark.h>

#include <platform/ui/Animation.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Window.h>

#include <QPainter>
#include <QWidget>

namespace {

// Times the painting of one call-screen frame beside a bare baseline. The call bench installs a
// silent client factory, shows a video call through the shared manager, brings the screen to its
// connected state by hand, then sets a peer frame and renders the window off screen in each round.
// The baseline renders the same two pictures through a single widget into an image of equal size
// and format. The factory and the window are registered by address, so the bench clears both
// before they are destroyed.
const QSize kScreen(375, 812);

// A client that does nothing: the bench paints, it does not call.
class QuietClient : public KVCallClient {
public:
    void connect(const QString &) override {}
    void setDelegate(RTCP2pClientDelegate *) override {}
    void join(qint64, qint32) override {}
    void startCapture(RTCVideoSink *) override {}
    void stopCapture() override {}
    void setBeautyLevel(double) override {}
    void useBackCamera(bool) override {}
    void startSendAudio(quint64) override {}
    void stopSendAudio(quint64) override {}
    void startSendVideo(quint64) override {}
    void stopSendVideo(quint64) override {}
    bool isSendVideo() const override { return false; }
    void setRemoteRenderer(RTCVideoSink *) override {}
    void sendNotify(const QString &) override {}
    void close() override {}
};

class QuietFactory : public KVCallClientFactory {
public:
    std::unique_ptr<KVCallClient> makeClient() override { return std::make_unique<QuietClient>(); }
    void setLoudSpeaker(bool) override {}
    bool hasHeadset() override { return false; }
    void setHeadsetCallback(std::function<void(bool)>) override {}
    void setLogCallback(std::function<void(const QString &)>) override {}
};

// The two pictures differ in one colour channel at each end of the gradient: the top red is 40,
// then 80, and the bottom blue 60, then 100. Alternating them gives each round a picture unlike
// the last.
QList<QImage> peerFrames()
{
    QList<QImage> frames;
    for (int i = 0; i < 2; ++i) {
        QImage image(360, 640, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 0, 640);
        g.setColorAt(0, QColor(40 + 40 * i, 90, 160));
        g.setColorAt(1, QColor(10, 30, 60 + 40 * i));
        p.fillRect(image.rect(), g);
        p.setBrush(QColor(255, 220, 180));
        p.drawEllipse(QPointF(180, 260), 90, 110);
        frames << image;
    }
    return frames;
}

void BM_callScreenFullScreenVideoFrame(benchmark::State &state)
{
    // Must be current before the call is shown, so that clients come from it. Declared ahead of
    // the window, it is also destroyed after it.
    QuietFactory factory;
    KVCallClientFactory::setCurrent(&factory);
    platform::Animation::setAnimationsEnabled(false);
    platform::Window window;
    window.setRootViewController(new platform::ViewController);
    platform::Window::setAppDelegateWindow(&window);
    window.show();
    KVFaceTimeManager &manager = KVFaceTimeManager::sharedManager();
    manager.showFacetimeViewWithChatUser(nullptr, true, KVFaceTimeManager::FacetimeTypeVideo, KVFaceTimeConfig{"1", "2", "3"});
    KVFaceTimeController *screen = KVAccountCalls::currentController();
    // No peer answers here, so the connected state and the open peer video are set by hand before
    // the layout is updated.
    screen->call().setStatus(2);
    screen->configConnectedState();
    screen->call().setIsOtherSideVideoOpen(true);
    screen->updateCaptureDisplayWithChangeSide(false);
    screen->remoteView()->blurImageView()->hide();
    screen->menuContainerView()->configMenuTimeLabelWithTime(75);
    const QList<QImage> frames = peerFrames();
    screen->cameraView()->renderView()->setFrame(frames[1]);
    QImage target(kScreen, QImage::Format_ARGB32_Premultiplied);
    // Pending show and layout events run here, so the first timed round does not pay for them.
    QApplication::processEvents();
    qsizetype i = 0;
    for (auto _ : state) {
        screen->remoteView()->setFrame(frames[i++ % frames.size()]);
        window.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations());
    // The call is taken down while the window and the factory are still registered, and the events
    // this leaves run before either is cleared.
    manager.hideFacetimeViewWithDelay(false);
    QApplication::processEvents();
    platform::Window::setAppDelegateWindow(nullptr);
    KVCallClientFactory::setCurrent(nullptr);
}
BENCHMARK(BM_callScreenFullScreenVideoFrame)->Unit(benchmark::kMicrosecond);

// The baseline: a plain widget painting the frame as the video view does (aspect-filled).
class BareVideo : public QWidget {
public:
    QImage frame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        // The larger of the two scale factors wins, so the picture covers the widget and the
        // excess is cropped evenly. A 360 by 640 frame in 375 by 812 scales by 812 / 640 to 456.75
        // by 812, and is drawn from x = -40.875, y = 0.
        const QSizeF scaled = QSizeF(frame.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height()),
                    frame);
    }
};

void BM_baselineBareWidgetFrame(benchmark::State &state)
{
    BareVideo view;
    view.resize(kScreen);
    view.show();
    const QList<QImage> frames = peerFrames();
    QImage target(kScreen, QImage::Format_ARGB32_Premultiplied);
    qsizetype i = 0;
    for (auto _ : state) {
        // Assigning a QImage shares its pixels instead of copying them, so the timed work is
        // nearly all painting.
        view.frame = frames[i++ % frames.size()];
        view.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_baselineBareWidgetFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetsBenchmarks(argc, argv);
}
