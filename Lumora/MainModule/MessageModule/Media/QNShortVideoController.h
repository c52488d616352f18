#pragma once

#include <platform/ui/ImagePickerController.h>
#include <platform/ui/ViewController.h>

#include <QImage>

#include <functional>
#include <memory>

// What the camera screen captured.
class QNCaptureMediaItem {
public:
    QImage captureImage;
};
using QNCaptureMediaItemPtr = std::shared_ptr<QNCaptureMediaItem>;

// The camera screen. Until the capture screens are built it only takes photos, on the
// platform's camera source: once on screen it captures, hands a photo to sendHandler and closes
// itself (animated); a cancel or a result that is not a photo only closes it. Presented by the
// caller. Main thread.
class QNShortVideoController : public platform::ViewController {
    Q_OBJECT
public:
    explicit QNShortVideoController(QObject *parent = nullptr);

    bool onlyTakePhoto = true;
    std::function<void(const QNCaptureMediaItemPtr &item)> sendHandler;

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    bool m_started = false;
};
