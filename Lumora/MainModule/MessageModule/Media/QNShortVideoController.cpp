/*
 * Runs a camera screen that takes a photo or records a movie, shows the result, and passes it to
 * sendHandler on confirmation. Button presses arrive as action numbers and drive the capture
 * coordinator. Results come back through the photo callback or the recording delegate, are
 * prepared off the main thread, and reach the views on it through showPhoto, showVideo or
 * backToLive. The current item is kept from then until it is confirmed or retaken. The session
 * starts when the screen appears and stops when it disappears, and also while a photo is on show.
 */
#include "QNShortVideoController.h"

#include "QNCaptureQueues.h"
#include "QNVideoPreviewView.h"

#include "KVFileManagerHelper.h"
#include "KVLog.h"
#include "QNMessageUtility.h"

#include <platform/DisplayLink.h>
#include <platform/MovieWriter.h>
#include <platform/VideoFrames.h>
#include <platform/ui/Animation.h>
#include <platform/ui/CaptureVideoPreviewView.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/View.h>

#include <QDir>

#include <algorithm>
#include <cmath>
#include <QFile>
#include <QFileInfo>

namespace {
// The view of the camera screen: black, and its subviews follow its size.
class QNShortVideoScreenView final : public platform::View {
public:
    QNShortVideoScreenView() { setBackgroundColor(Qt::black); }

protected:
    void layoutSubviews() override
    {
        // A widget's children can include plain objects such as timers or animations, so only
        // those that are widgets are resized.
        for (QObject *child : children())
            if (auto *w = qobject_cast<QWidget *>(child))
                w->setGeometry(rect());
    }
};

void removeVideoFile(const QUrl &url)
{
    // A URL that isn't a local file is ignored, and a file that is already gone is no error here.
    if (url.isLocalFile())
        QFile::remove(url.toLocalFile());
}
} // namespace

QNShortVideoController::QNShortVideoController(KVScreenLinks links, QObject *parent)
    : ViewController(parent), m_links(std::move(links))
{
    setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
}

QNShortVideoController::~QNShortVideoController()
{
    // The coordinator is created in viewDidLoad, so it is null if the view never loaded. The
    // delegate is detached before the stop, so that stopping can't call back into an object being
    // destroyed.
    if (m_captureCoordinator) {
        m_captureCoordinator->setDelegate(nullptr, nullptr);
        m_captureCoordinator->stopRunning();
    }
}

// Returns a path that has no file at the time of the call, and creates the folder but not the
// file. The stems tried are out.mp4, then out1.mp4, out2.mp4 and so on. It uses no instance state,
// because the re-export calls it from a worker queue.
QUrl QNShortVideoController::newVideoFileURL()
{
    const QString folder = KVFileManagerHelper::videoDirectoryPathOfCurrentUser();
    QDir().mkpath(folder);
    // The name comes from the time: a second file in the same millisecond (a re-export right
    // after its recording) varies the stem so it never lands on the first.
    QString path = folder + QLatin1Char('/') + QNMessageUtility::createHashName(QStringLiteral("out.mp4"));
    for (int i = 1; QFileInfo::exists(path); ++i)
        path = folder + QLatin1Char('/') + QNMessageUtility::createHashName(QStringLiteral("out%1.mp4").arg(i));
    return QUrl::fromLocalFile(path);
}

void QNShortVideoController::loadView() { setView(new QNShortVideoScreenView); }

QNShortVideoView *QNShortVideoController::shortVideoView()
{
    // Made on first use and without a parent; viewDidLoad puts it into the view tree.
    if (!m_shortVideoView) {
        m_shortVideoView = new QNShortVideoView;
        m_shortVideoView->setBackgroundColor(Qt::transparent);
        m_shortVideoView->setDelegate(this);
    }
    return m_shortVideoView;
}

QNVideoPreviewView *QNShortVideoController::videoPreviewView()
{
    if (!m_videoPreviewView) {
        m_videoPreviewView = new QNVideoPreviewView(m_links.center);
        m_videoPreviewView->hide();
    }
    return m_videoPreviewView;
}

platform::ImageView *QNShortVideoController::previewImageView()
{
    if (!m_previewImageView) {
        m_previewImageView = new platform::ImageView;
        m_previewImageView->setBackgroundColor(Qt::black);
        m_previewImageView->setContentMode(platform::ContentMode::AspectFit);
        m_previewImageView->hide();
    }
    return m_previewImageView;
}

void QNShortVideoController::viewDidLoad()
{
    ViewController::viewDidLoad();
    QWidget *root = view();
    m_captureCoordinator = QNCaptureSessionAssetWriterCoordinator::create();
    // Callbacks are requested on the main queue, since the delegate methods change views and the
    // display link directly.
    m_captureCoordinator->setDelegate(this, qnMainQueueRef());
    // Bottom to top: the live picture, its black cover, the photo, the video, the controls.
    if ((m_previewLayer = m_captureCoordinator->previewLayer())) {
        // Qt hides a widget when its parent changes, hence the show() that follows. The photo and
        // video views get none, so they stay hidden until there is a result.
        m_previewLayer->setParent(root);
        m_previewLayer->setVideoGravity(platform::CaptureVideoPreviewView::VideoGravity::ResizeAspectFill);
        m_previewLayer->show();
    }
    m_maskLayer = new platform::View(root);
    m_maskLayer->setBackgroundColor(Qt::black);
    m_maskLayer->setAlpha(1.0);
    m_maskLayer->setUserInteractionEnabled(false);
    previewImageView()->setParent(root);
    videoPreviewView()->setParent(root);
    shortVideoView()->setParent(root);
    shortVideoView()->setOnlyTakePhoto(onlyTakePhoto);
    shortVideoView()->show();
    // Gives every layer the full screen once; later size changes go through the root view's
    // layoutSubviews.
    for (QObject *child : root->children())
        if (auto *w = qobject_cast<QWidget *>(child))
            w->setGeometry(root->rect());
    addDeviceRotateObserver();
}

void QNShortVideoController::addDeviceRotateObserver()
{
    if (!m_orientationWatch.isAccelerometerAvailable())
        return;
    m_orientationWatch.setAccelerometerUpdateInterval(0.5);
    QPointer<QNShortVideoController> self(this);
    m_orientationWatch.startAccelerometerUpdatesToQueue(&platform::mainQueue(), [self](const platform::Device::Acceleration &data) {
        if (self)
            self->handleDeviceOrientationChange(data);
    });
}

void QNShortVideoController::handleDeviceOrientationChange(const platform::Device::Acceleration &data)
{
    // Lying face up or face down says nothing about how the phone is turned.
    if (std::abs(data.z) >= std::max(std::abs(data.x), std::abs(data.y)))
        return;
    const qint64 orientation = QNCaptureSessionAssetWriterCoordinator::orientationForAcceleration(data.x, data.y);
    // Readings keep coming twice a second, so the controls are rotated only when the result
    // differs from the last one.
    if (orientation == m_deviceOrientation)
        return;
    m_deviceOrientation = orientation;
    shortVideoView()->cameraImageRotateToOrientation(orientation);
}

void QNShortVideoController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    m_captureCoordinator->startRunning();
    // The cover fades out once the camera has had time to deliver its first pictures.
    QPointer<QNShortVideoController> self(this);
    // The one handle holds first the delay and then the fade that replaces it. The cover is clear
    // about 1.65 seconds after the screen starts to appear: 0.65 of waiting and 1.0 of fading.
    m_maskFade = platform::mainQueue().after(0.65, [self] {
        if (!self || !self->m_maskLayer)
            return;
        self->m_maskFade = platform::Animation::animate(
            1.0,
            [self](double progress) {
                if (self && self->m_maskLayer)
                    self->m_maskLayer->setAlpha(1.0 - progress);
            },
            {}, platform::Animation::Curve::Linear);
    });
}

void QNShortVideoController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    shortVideoView()->showFocusImageAtPoint(QRectF(view()->rect()).center());
    shortVideoView()->tipLabelAnimation();
}

void QNShortVideoController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    m_captureCoordinator->stopRunning();
    if (m_displayLink)
        m_displayLink->invalidate();
}

void QNShortVideoController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    if (didDisappear)
        didDisappear();
}

// Creates the link paused. It ticks only after coordinatorDidBeginRecording releases it, so the
// time the writer needs to start isn't counted as recording.
platform::DisplayLink *QNShortVideoController::displayLink()
{
    if (!m_displayLink) {
        QPointer<QNShortVideoController> self(this);
        m_displayLink = std::make_unique<platform::DisplayLink>([self](platform::DisplayLink *) {
            if (self)
                self->displayDidRefresh();
        });
        m_displayLink->setPreferredFramesPerSecond(0);
        m_displayLink->setPaused(true);
    }
    return m_displayLink.get();
}

void QNShortVideoController::displayDidRefresh()
{
    // Recording time is measured in display ticks. Progress is the share of kMaxRecordFrameCount
    // reached, so a quarter of the ticks gives 0.25; the casts prevent an integer division that
    // would stay at 0 until the end.
    ++m_currentRecordFrameCount;
    shortVideoView()->setCurrentProgress(double(m_currentRecordFrameCount) / double(kMaxRecordFrameCount));
    if (m_currentRecordFrameCount >= kMaxRecordFrameCount) {
        // Paused before the stop, so that no further tick asks to stop the same recording again.
        displayLink()->setPaused(true);
        m_captureCoordinator->stopRecording();
        m_endCapturing = true;
    }
}

void QNShortVideoController::shortVideoView(QNShortVideoView *, qint64 action)
{
    // Numbers outside 0 to 6 are ignored. Case 4 ends what case 3 began, while 5 and 6 decide
    // about a result that is on show.
    switch (action) {
    case 0:
        dismissViewControllerAnimated(true);
        break;
    case 1:
        m_captureCoordinator->swapFrontAndBackCameras();
        break;
    case 2:
        captureImage();
        m_endCapturing = true;
        break;
    case 3:
        if (onlyTakePhoto)
            break;
        // Reset before the start, because the tick counter still holds the previous recording's
        // count.
        m_currentRecordFrameCount = 0;
        m_captureCoordinator->startRecordingToOutputFileURL(newVideoFileURL());
        break;
    case 4:
        stopRecordingByUser();
        break;
    case 5:
        retake();
        break;
    case 6:
        confirm();
        break;
    default:
        break;
    }
}

void QNShortVideoController::stopRecordingByUser()
{
    // A press in photo-only mode never started anything: nothing to stop.
    if (onlyTakePhoto)
        return;
    displayLink()->setPaused(true);
    m_captureCoordinator->stopRecording();
    // Keeps focusAtPoint from acting until retake or backToLive clears it.
    m_endCapturing = true;
}

void QNShortVideoController::retake()
{
    m_isCapturingImage = false;
    // The delayed clearing of the capture flag is dropped. Left pending, it could fire during the
    // next photo and let a second capture in before the first was done.
    m_capturingImageClear.cancel();
    // The path is read from the item, so the file is deleted before the item is released.
    if (m_currentCaptureItem)
        removeVideoFile(m_currentCaptureItem->filePath);
    m_currentCaptureItem.reset();
    m_takeImage = QImage();
    m_captureCoordinator->startRunning();
    videoPreviewView()->stopPlay();
    QPointer<QNShortVideoController> self(this);
    m_previewHide = platform::Animation::perform(
        0.1,
        [self] {
            self->videoPreviewView()->hide();
            self->previewImageView()->hide();
        },
        [self](bool) {
            if (self)
                self->shortVideoView()->showConfirmView(false);
        });
    m_endCapturing = false;
}

void QNShortVideoController::confirm()
{
    videoPreviewView()->stopPlay();
    // The handler gets the item before the screen goes away. The movie stays on disk, as the item
    // still points to it.
    if (sendHandler)
        sendHandler(m_currentCaptureItem);
    dismissViewControllerAnimated(true);
}

// The way back whenever a capture gives nothing to show. Both flags are cleared here: otherwise
// captureImage would keep ignoring presses and focusAtPoint would keep ignoring taps.
// restartSession is false after a recording error and true on the other failure paths.
void QNShortVideoController::backToLive(bool restartSession)
{
    shortVideoView()->showConfirmView(false);
    if (restartSession)
        m_captureCoordinator->startRunning();
    m_isCapturingImage = false;
    m_endCapturing = false;
}

void QNShortVideoController::showPhoto(const QNCaptureMediaItemPtr &item, const QImage &image)
{
    m_currentCaptureItem = item;
    m_takeImage = image;
    shortVideoView()->showConfirmView(true);
    previewImageView()->setImage(image);
    previewImageView()->show();
}

void QNShortVideoController::showVideo(const QNCaptureMediaItemPtr &item)
{
    m_currentCaptureItem = item;
    shortVideoView()->showConfirmView(true);
    videoPreviewView()->setVideoURL(item->filePath);
    videoPreviewView()->startPlay();
    videoPreviewView()->show();
    // Zoom used for the shot is undone while the video covers the live picture, so a retake starts
    // at 1.0.
    m_captureCoordinator->setScaleFactor(1.0);
}

void QNShortVideoController::captureImage()
{
    // Drops a second press while a photo is under way. The flag is released 0.4 seconds after the
    // photo is shown, or earlier by retake or backToLive.
    if (m_isCapturingImage)
        return;
    m_isCapturingImage = true;
    QPointer<QNShortVideoController> self(this);
    // Held weakly, so that a photo still pending doesn't keep the session alive after the screen
    // has gone.
    std::weak_ptr<QNCaptureSessionAssetWriterCoordinator> weakCoordinator = m_captureCoordinator;
    // On the still output's queue: the item is made there, the screen changes on the main thread.
    m_captureCoordinator->capturePhoto([self, weakCoordinator](const QNCaptureError &error, const QImage &image) {
        if (image.isNull()) {
            if (error)
                KVLogError(QStringLiteral("camera: photo failed: %1").arg(error.localizedDescription));
            // The pointer to the screen is only passed along on this queue and tested on the main
            // thread, where the screen lives; a test made here could be outdated by the time it
            // was used.
            platform::mainQueue().async([self] {
                if (self)
                    self->backToLive(true);
            });
            return;
        }
        // The camera picture freezes while the photo is on show.
        if (auto coordinator = weakCoordinator.lock())
            coordinator->stopRunning();
        const QNCaptureMediaItemPtr item = QNCaptureMediaItem::photoItem(image);
        platform::mainQueue().async([self, item, image] {
            if (!self)
                return;
            self->showPhoto(item, image);
            self->m_capturingImageClear = platform::mainQueue().after(0.4, [self] {
                if (self)
                    self->m_isCapturingImage = false;
            });
        });
    });
}

void QNShortVideoController::coordinatorDidBeginRecording(QNCaptureSessionCoordinator *)
{
    // Starting is asynchronous, so progress begins with this callback and not with the button
    // press.
    displayLink()->setPaused(false);
}

void QNShortVideoController::didFinishRecordingToOutputFileURL(QNCaptureSessionCoordinator *, const QUrl &outputFileURL,
                                                               const QNCaptureError &error)
{
    // Recording can also end without a button press or the tick limit, for example with an error,
    // so the progress is halted here too.
    if (m_displayLink)
        m_displayLink->setPaused(true);
    if (error) {
        // The writer has deleted the file and logged why.
        backToLive(false);
        return;
    }
    QPointer<QNShortVideoController> self(this);
    // Reading the movie, making the item and re-exporting run off the main thread.
    qnGlobalQueueHigh().async([self, outputFileURL] {
        const QString path = outputFileURL.toLocalFile();
        const qint64 seconds = QNCaptureMediaItem::wholeSecondsOfMovie(path);
        // Zero whole seconds takes the photo route, so a brief press still gives a result.
        if (seconds <= 0) {
            // Too short for a video: the frame at 0 s becomes a photo.
            QString why;
            const QImage image = platform::videoFrameAtTime(path, 0, true, &why);
            if (image.isNull()) {
                // The file stays where it is; the screen goes back to live.
                KVLogError(QStringLiteral("camera: short recording unreadable, %1 kept: %2").arg(path, why));
                platform::mainQueue().async([self] {
                    if (self)
                        self->backToLive(true);
                });
                return;
            }
            // Deleted only once the frame has been read: the photo item is built from the image
            // and doesn't need the movie.
            QFile::remove(path);
            const QNCaptureMediaItemPtr item = QNCaptureMediaItem::photoItem(image);
            platform::mainQueue().async([self, item, image] {
                if (self)
                    self->showPhoto(item, image);
            });
            return;
        }
        QNCaptureMediaItemPtr item = QNCaptureMediaItem::videoItem(outputFileURL);
        // No item means nothing to confirm, so the screen goes back to live; the recording is left
        // on disk.
        if (!item) {
            KVLogError(QStringLiteral("camera: recording %1 has no readable video").arg(path));
            platform::mainQueue().async([self] {
                if (self)
                    self->backToLive(true);
            });
            return;
        }
        // Only a size above the limit is re-exported; a movie of exactly that size is sent as
        // recorded.
        if (item->fileSize > quint64(kMaxUnexportedFileSize)) {
            const QUrl exported = newVideoFileURL();
            QString why;
            if (platform::exportMovieForNetwork(path, exported.toLocalFile(), &why)) {
                // The item is switched to the exported file, with its new size, before the
                // recording is deleted. If the export fails neither step runs, so the item still
                // points to the recording.
                item->filePath = exported;
                item->fileSize = quint64(QFileInfo(exported.toLocalFile()).size());
                QFile::remove(path);
            } else {
                KVLogError(QStringLiteral("camera: re-export of %1 failed, sent as recorded: %2").arg(path, why));
            }
        }
        platform::mainQueue().async([self, item] {
            if (self)
                self->showVideo(item);
        });
    });
}

void QNShortVideoController::zoomLens(QNShortVideoView *, double factor) { m_captureCoordinator->setScaleFactor(factor); }

void QNShortVideoController::focusAtPoint(QNShortVideoView *, QPointF point)
{
    // Once a shot has ended, a tap no longer refocuses the camera or shows the focus mark.
    if (m_endCapturing)
        return;
    if (m_previewLayer)
        m_captureCoordinator->setFocusPoint(m_previewLayer->captureDevicePointOfInterestForPoint(point));
    shortVideoView()->showFocusImageAtPoint(point);
}
