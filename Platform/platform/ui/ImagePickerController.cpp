#include "ImagePickerController.h"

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
    pictureFromPanel(parent, std::move(completion));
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
