#include "ImagePickerController.h"

#include "../CaptureSession.h"
#include "../Diagnostics.h"
#include "../DispatchQueue.h"
#include "../ImageFiles.h"
#include "FileOpenPanel.h"
#include "View.h"

#include <QList>
#include <QPointer>

#include <mutex>

namespace platform {

namespace {
struct CaptureQueue {
    std::mutex mutex;
    QList<std::optional<ImagePickerMediaInfo>> results;
};
CaptureQueue &captures()
{
    static CaptureQueue q;
    return q;
}
// One picture file from the file-open panel: a readable picture is an image, any other file a
// result of another type, no file a cancel.
void pictureFromPanel(QWidget *parent, CameraSource::Completion completion)
{
    FileOpenPanel::openPictures(parent, 1, [completion = std::move(completion)](const QStringList &paths) {
        if (!completion)
            return;
        if (paths.isEmpty()) {
            completion(std::nullopt);
            return;
        }
        const QImage image = readImageFile(paths.first());
        completion(image.isNull() ? ImagePickerMediaInfo{QStringLiteral("public.data"), QImage()}
                                  : ImagePickerMediaInfo{kMediaTypeImage, image});
    });
}

// Process-wide, never destroyed: a shot's last owner may let go of it on this queue.
SerialQueue *stillShotQueue()
{
    static SerialQueue *queue = new SerialQueue(QStringLiteral("platform.camera.still"));
    return queue;
}

// One still from the camera, through a capture session of its own: the default camera in, a
// still output out, running only until the picture is taken. Building, starting and stopping the
// session block (as the camera's do), so they run on a serial queue of the shot; the still's
// completion runs on the still output's queue; the caller hears on the main queue.
struct CameraStillShot : std::enable_shared_from_this<CameraStillShot> {
    std::shared_ptr<CaptureSession> session = std::make_shared<CaptureSession>();
    std::shared_ptr<CaptureStillImageOutput> still = std::make_shared<CaptureStillImageOutput>();
    SerialQueue *queue = stillShotQueue();
    CameraSource::Completion completion;

    void start()
    {
        auto self = shared_from_this();
        queue->async([self] {
            QString why;
            const auto input = CaptureDeviceInput::deviceInputWithDevice(
                CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType::Video), &why);
            if (!input || !self->session->canAddInput(input) || !self->session->canAddOutput(self->still)) {
                self->finish(QImage(), why.isEmpty() ? QStringLiteral("the camera cannot be used") : why);
                return;
            }
            self->session->addInput(input);
            self->session->addOutput(self->still);
            self->session->startRunning();
            const auto connection = self->still->connectionWithMediaType(CaptureMediaType::Video);
            if (connection) {
                // The phone is held upright for a still; the front camera shows as a mirror does.
                connection->setVideoOrientation(CaptureConnection::VideoOrientation::Portrait);
                connection->setVideoMirrored(input->device()->position() == CaptureDevice::Position::Front);
            }
            self->still->captureStillImageAsynchronouslyFromConnection(
                connection, [self](const SampleBufferRef &sample, const QString &error) {
                    const QByteArray jpeg = CaptureStillImageOutput::jpegStillImageDataRepresentation(sample);
                    const QImage image = jpeg.isEmpty() ? QImage() : QImage::fromData(jpeg, "JPEG");
                    self->queue->async([self, image, error] {
                        self->finish(image, image.isNull() && error.isEmpty() ? QStringLiteral("no picture") : error);
                    });
                });
        });
    }

    // On the shot's queue: the session stops, the caller hears on the main queue (a failure as
    // a cancel, after its reason is reported).
    void finish(const QImage &image, const QString &error)
    {
        session->stopRunning();
        if (image.isNull())
            reportProblem(QStringLiteral("camera: no still taken: %1").arg(error));
        auto self = shared_from_this();
        mainQueue().async([self, image] {
            if (self->completion) {
                if (image.isNull())
                    self->completion(std::nullopt);
                else
                    self->completion(ImagePickerMediaInfo{kMediaTypeImage, image});
            }
            self->completion = {};
        });
    }
};
} // namespace

void CameraSource::capture(QWidget *parent, Completion completion)
{
    std::optional<std::optional<ImagePickerMediaInfo>> scripted;
    {
        std::lock_guard lock(captures().mutex);
        if (!captures().results.isEmpty())
            scripted = captures().results.takeFirst();
    }
    if (scripted) {
        mainQueue().async([completion, media = *scripted] {
            if (completion)
                completion(media);
        });
        return;
    }
    Q_UNUSED(parent);
    auto shot = std::make_shared<CameraStillShot>();
    shot->completion = std::move(completion);
    shot->start();
}

void CameraSource::enqueueCapture(const std::optional<ImagePickerMediaInfo> &media)
{
    std::lock_guard lock(captures().mutex);
    captures().results.append(media);
}

void CameraSource::clearCaptures()
{
    std::lock_guard lock(captures().mutex);
    captures().results.clear();
}

void ImagePickerControllerDelegate::imagePickerControllerDidCancel(ImagePickerController *picker)
{
    picker->dismissViewControllerAnimated(true);
}

ImagePickerController::ImagePickerController(QObject *parent) : ViewController(parent)
{
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
}

void ImagePickerController::loadView()
{
    auto *v = new View;
    v->setBackgroundColor(Qt::black);
    setView(v);
}

void ImagePickerController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (m_started)
        return;
    m_started = true;
    QPointer<ImagePickerController> self(this);
    auto done = [self](const std::optional<ImagePickerMediaInfo> &media) {
        if (!self || !self->m_delegate)
            return;
        if (media)
            self->m_delegate->didFinishPickingMediaWithInfo(self, *media);
        else
            self->m_delegate->imagePickerControllerDidCancel(self);
    };
    if (m_sourceType == SourceType::Camera)
        CameraSource::capture(view(), done);
    else
        pictureFromPanel(view(), done);
}

} // namespace platform
