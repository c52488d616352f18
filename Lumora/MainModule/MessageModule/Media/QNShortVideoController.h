#pragma once

#include <platform/ui/ImagePickerController.h>
#include <platform/ui/ViewController.h>

#include <QImage>
#include <QSizeF>
#include <QUrl>

#include <functional>
#include <memory>

// What the camera screen captured.
class QNCaptureMediaItem {
public:
    qint64 type = 0; // 0 photo, 1 video
    QImage captureImage;
    QUrl filePath;        // the recorded video's file
    quint64 fileSize = 0; // bytes of the video file
    QSizeF resolution;    // the video's width and height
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
    void setSendHandler(std::function<void(const QNCaptureMediaItemPtr &item)> handler) { sendHandler = std::move(handler); }
    // Called when the screen has disappeared.
    std::function<void()> didDisappear;
    void setDidDisappear(std::function<void()> block) { didDisappear = std::move(block); }

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    bool m_started = false;
};
