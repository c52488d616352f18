#include "QNShortVideoController.h"

#include <platform/ui/View.h>

#include <QPointer>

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
        }
        if (self)
            self->dismissViewControllerAnimated(true);
    });
}
