#pragma once

#include "KVScreenLinks.h"

#include "QNCaptureMediaItem.h"
#include "QNCaptureSessionAssetWriterCoordinator.h"
#include "QNShortVideoView.h"
#include "QNVideoPreviewView.h"

#include <platform/Cancelable.h>
#include <platform/MotionManager.h>
#include <platform/ui/CaptureVideoPreviewView.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/ViewController.h>

#include <QPointer>

#include <functional>
#include <memory>

namespace platform {
class DisplayLink;
}

// The full-screen camera: a tap on the record button takes a photo, a held press records a
// short video of at most kMaxRecordFrameCount display refreshes (whatever the display's rate), and
// the result is shown (a video loops) for a retake or a confirmation, which hands a
// QNCaptureMediaItem to sendHandler and closes the screen. Photo-only mode records nothing.
// Presented modally by its opener, made with its screen links (the recorded video's preview
// listens for the app's activity on their centre).
//
// Threads: every action, coordinator report (delegate queue: the main queue), display refresh and
// block call runs on the main thread. Photo completions arrive on the still output's queue, and a
// recording's item (reading, re-export) is made on the global high-priority queue; both send
// their results back to the main thread, where all state of this class lives.
class QNShortVideoController : public platform::ViewController,
                               public QNShortVideoViewDelegate,
                               public QNCaptureSessionCoordinatorDelegate {
    Q_OBJECT
public:
    static constexpr qint64 kMaxRecordFrameCount = 600;
    // A recording up to this size is handed over as recorded; a larger one is copied into a file
    // arranged for the network.
    static constexpr qint64 kMaxUnexportedFileSize = 3145728;

    explicit QNShortVideoController(KVScreenLinks links, QObject *parent = nullptr);
    ~QNShortVideoController() override;

    // Set by the opener before the screen is shown.
    bool onlyTakePhoto = false;
    // Called once on confirmation, with the item on show; the screen then closes itself.
    std::function<void(const QNCaptureMediaItemPtr &item)> sendHandler;
    void setSendHandler(std::function<void(const QNCaptureMediaItemPtr &item)> handler) { sendHandler = std::move(handler); }
    // Called whenever the screen has disappeared.
    std::function<void()> didDisappear;
    void setDidDisappear(std::function<void()> block) { didDisappear = std::move(block); }

    bool prefersStatusBarHidden() const override { return true; }

    // QNShortVideoViewDelegate.
    void shortVideoView(QNShortVideoView *view, qint64 action) override;
    void zoomLens(QNShortVideoView *view, double factor) override;
    void focusAtPoint(QNShortVideoView *view, QPointF point) override;
    // QNCaptureSessionCoordinatorDelegate (main queue).
    void coordinatorDidBeginRecording(QNCaptureSessionCoordinator *coordinator) override;
    void didFinishRecordingToOutputFileURL(QNCaptureSessionCoordinator *coordinator, const QUrl &outputFileURL,
                                           const QNCaptureError &error) override;

    // What the screen is and shows (tests and the harness read them).
    QNShortVideoView *shortVideoView();
    QNVideoPreviewView *videoPreviewView();
    platform::ImageView *previewImageView();
    platform::View *maskLayer() const { return m_maskLayer; }
    platform::CaptureVideoPreviewView *previewLayer() const { return m_previewLayer; }
    std::shared_ptr<QNCaptureSessionAssetWriterCoordinator> captureCoordinator() const { return m_captureCoordinator; }
    QNCaptureMediaItemPtr currentCaptureItem() const { return m_currentCaptureItem; }
    QImage takeImage() const { return m_takeImage; }
    bool endCapturing() const { return m_endCapturing; }
    bool isCapturingImage() const { return m_isCapturingImage; }
    qint64 currentRecordFrameCount() const { return m_currentRecordFrameCount; }
    platform::DisplayLink *displayLinkIfMade() const { return m_displayLink.get(); }
    // The orientation the camera icon was last turned to (0 before any reading).
    qint64 shownDeviceOrientation() const { return m_deviceOrientation; }
    // A new file in the user's video folder for a recording or a re-export.
    static QUrl newVideoFileURL();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    platform::DisplayLink *displayLink();
    void displayDidRefresh();
    void captureImage();
    void stopRecordingByUser();
    void retake();
    void confirm();
    // The screen goes back to live: the capture controls, focus taps allowed again.
    void backToLive(bool restartSession);
    void showPhoto(const QNCaptureMediaItemPtr &item, const QImage &image);
    void showVideo(const QNCaptureMediaItemPtr &item);
    void addDeviceRotateObserver();
    void handleDeviceOrientationChange(const platform::Device::Acceleration &data);

    const KVScreenLinks m_links;
    QPointer<QNShortVideoView> m_shortVideoView;
    QPointer<QNVideoPreviewView> m_videoPreviewView;
    QPointer<platform::ImageView> m_previewImageView;
    QPointer<platform::View> m_maskLayer;
    QPointer<platform::CaptureVideoPreviewView> m_previewLayer;
    QNCaptureMediaItemPtr m_currentCaptureItem;
    std::shared_ptr<QNCaptureSessionAssetWriterCoordinator> m_captureCoordinator;
    bool m_endCapturing = false;
    QImage m_takeImage;
    std::unique_ptr<platform::DisplayLink> m_displayLink;
    qint64 m_currentRecordFrameCount = 0;
    bool m_isCapturingImage = false;
    platform::Cancelable m_maskFade, m_capturingImageClear, m_previewHide;
    // The device's orientation, read from the accelerometer while the screen exists.
    platform::MotionManager m_orientationWatch;
    qint64 m_deviceOrientation = 0;
};
