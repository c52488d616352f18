#pragma once

#include <platform/PlatformExport.h>

#include "ViewController.h"

#include <QImage>
#include <QUrl>
#include <QString>

#include <functional>
#include <optional>

namespace platform PLATFORM_EXPORT {

class ImagePickerController;

// What a picker hands over: the media type ("public.image" for a picture) and the picture.
struct ImagePickerMediaInfo {
    QString mediaType;
    QImage originalImage;
    QUrl mediaURL = {}; // a recorded video's file
};
inline const QString kMediaTypeImage = QStringLiteral("public.image");
inline const QString kMediaTypeMovie = QStringLiteral("public.movie");

// The camera's still: the next frame of the default camera (the machine's, else the test
// pattern; see platform::captureBackend) through a capture session of its own, upright for a
// phone held in portrait, the front camera mirrored. A camera that cannot be used (none, not
// allowed, failing) ends as a cancel, its reason reported. Tests may queue what the camera
// hands over instead: a queued result is taken first. Main thread.
class CameraSource {
public:
    // Called once on the main queue: the capture, or none when the user cancelled.
    using Completion = std::function<void(const std::optional<ImagePickerMediaInfo> &media)>;
    static void capture(QWidget *parent, Completion completion);

    // Queued results: each later capture takes the oldest one (none: a cancel).
    static void enqueueCapture(const std::optional<ImagePickerMediaInfo> &media);
    static void clearCaptures();
};

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void didFinishPickingMediaWithInfo(ImagePickerController *picker, const ImagePickerMediaInfo &info) = 0;
    // The default dismisses the picker, animated.
    virtual void imagePickerControllerDidCancel(ImagePickerController *picker);
};

// The platform's image picker with the camera as its source: once on screen it captures and
// hands the result to its delegate, which dismisses it. Main thread.
class ImagePickerController : public ViewController {
    Q_OBJECT
public:
    enum class SourceType { PhotoLibrary, Camera };

    explicit ImagePickerController(QObject *parent = nullptr);

    SourceType sourceType() const { return m_sourceType; }
    void setSourceType(SourceType type) { m_sourceType = type; }
    bool allowsEditing() const { return m_allowsEditing; }
    void setAllowsEditing(bool allows) { m_allowsEditing = allows; }
    ImagePickerControllerDelegate *delegate() const { return m_delegate; }
    // Not owned; the owner clears it before it goes.
    void setDelegate(ImagePickerControllerDelegate *delegate) { m_delegate = delegate; }

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    SourceType m_sourceType = SourceType::Camera;
    bool m_allowsEditing = false;
    bool m_started = false;
    ImagePickerControllerDelegate *m_delegate = nullptr;
};

} // namespace platform
