#include "QNShortVideoController.h"

#include <platform/ui/View.h>

#include <QFileInfo>
#include <QPointer>

#include <platform/VideoFrames.h>

QNShortVideoController::QNShortVideoController(QObject *parent) : ViewController(parent)
{
    setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
}

void QNShortVideoController::loadView()
{
    auto *v = new platform::View;
    v->setBackgroundColor(Qt::black);
    setView(v);
}

void QNShortVideoController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (m_started)
        return;
    m_started = true;
    QPointer<QNShortVideoController> self(this);
    platform::CameraSource::capture(view(), [self](const std::optional<platform::ImagePickerMediaInfo> &media) {
        if (!self)
            return;
        if (media && media->mediaType == platform::kMediaTypeImage && !media->originalImage.isNull()) {
            auto item = std::make_shared<QNCaptureMediaItem>();
            item->captureImage = media->originalImage;
            if (self->sendHandler)
                self->sendHandler(item);
        } else if (media && media->mediaType == platform::kMediaTypeMovie && media->mediaURL.isLocalFile() &&
                   QFileInfo(media->mediaURL.toLocalFile()).isFile()) {
            auto item = std::make_shared<QNCaptureMediaItem>();
            item->type = 1;
            item->filePath = media->mediaURL;
            const QString path = media->mediaURL.toLocalFile();
            item->fileSize = quint64(QFileInfo(path).size());
            // The first frame, upright, gives the video's size.
            const QImage frame = platform::videoFrameAtTime(path, 0, true);
            item->resolution = QSizeF(frame.size());
            item->captureImage = frame;
            if (self->sendHandler)
                self->sendHandler(item);
        }
        if (self)
            self->dismissViewControllerAnimated(true);
    });
}

void QNShortVideoController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    if (didDisappear)
        didDisappear();
}
