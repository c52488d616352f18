// The file-open panel's answers, and the picker taking its picture from the camera or the panel.
#include <TestSupport.h>

#include <platform/MediaAuthorization.h>
#include <platform/ui/FileOpenPanel.h>
#include <platform/ui/ImagePickerController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

using namespace platform;

namespace {

// Checks the panel and the picker by queueing answers in advance, so no dialog or camera needs a
// user. A test puts what the user would choose into the static queues of FileOpenPanel or
// CameraSource, then opens the panel directly or calls capture() to present a picker. The picker
// reports to PickerDelegate, which records results and cancels for the test to compare. Queueing
// must come before the capture that is to use the answer.
class PickerDelegate : public ImagePickerControllerDelegate {
public:
    void didFinishPickingMediaWithInfo(ImagePickerController *picker, const ImagePickerMediaInfo &info) override
    {
        results.append(info);
        picker->dismissViewControllerAnimated(false);
    }
    void imagePickerControllerDidCancel(ImagePickerController *picker) override
    {
        ++cancels;
        // This override does not dismiss the picker itself, yet capture() also waits until nothing
        // is presented.
        ImagePickerControllerDelegate::imagePickerControllerDidCancel(picker);
    }
    QList<ImagePickerMediaInfo> results;
    int cancels = 0;
};

class Pickers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The queues are static and outlive a fixture, so an answer left unused by one test could
        // otherwise reach the next.
        FileOpenPanel::clearAnswers();
        CameraSource::clearCaptures();
        root = new ViewController;
        window.setRootViewController(root);
        window.makeKeyAndVisible();
    }
    void TearDown() override
    {
        FileOpenPanel::clearAnswers();
        CameraSource::clearCaptures();
    }
    void capture(ImagePickerController::SourceType source)
    {
        auto *picker = new ImagePickerController;
        picker->setSourceType(source);
        picker->setDelegate(&delegate);
        root->presentViewController(picker, false);
        // Counted after presenting, so the picker has to answer later, from the event loop: an
        // answer given inside presentViewController would already be in this number and the wait
        // would never see a rise.
        const int before = delegate.results.size() + delegate.cancels;
        // Waiting for the dismissal too lets the next capture present from a free root. A failed
        // assertion here leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return delegate.results.size() + delegate.cancels > before && !root->presentedViewController(); }));
    }

    Window window;
    ViewController *root = nullptr;
    PickerDelegate delegate;
};

TEST_F(Pickers, PanelAnswersInOrderWithinTheMaximumAndNeverAtOnce)
{
    FileOpenPanel::enqueueAnswer({"/a.png", "/b.png", "/c.png"});
    FileOpenPanel::enqueueAnswer({});
    QList<QStringList> answers;
    // Takes the first answer queued: three paths cut to the maximum of 2, leaving /a.png and
    // /b.png. The next call gets the empty list, which still has to reach its callback.
    FileOpenPanel::openPictures(nullptr, 2, [&](const QStringList &p) { answers.append(p); });
    FileOpenPanel::openPictures(nullptr, 5, [&](const QStringList &p) { answers.append(p); });
    // Answers come later on the main queue, as a dialog's would.
    EXPECT_TRUE(answers.isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers.at(0), QStringList({"/a.png", "/b.png"}));
    EXPECT_TRUE(answers.at(1).isEmpty());
    EXPECT_EQ(FileOpenPanel::timesOpened(), 2);
    EXPECT_EQ(FileOpenPanel::lastMaxCount(), 5);
}

TEST_F(Pickers, CameraHandsOverAnImageAnotherResultOrACancel)
{
    QImage shot(8, 6, QImage::Format_RGB32);
    shot.fill(Qt::magenta);
    CameraSource::enqueueCapture(ImagePickerMediaInfo{kMediaTypeImage, shot});
    capture(ImagePickerController::SourceType::Camera);
    ASSERT_EQ(delegate.results.size(), 1);
    EXPECT_EQ(delegate.results.last().mediaType, kMediaTypeImage);
    EXPECT_EQ(delegate.results.last().originalImage, shot);

    // A queued nullopt is a cancel, unlike an empty queue, which gives a still below.
    CameraSource::enqueueCapture(std::nullopt);
    capture(ImagePickerController::SourceType::Camera);
    EXPECT_EQ(delegate.cancels, 1);

    // Without a queued capture the camera shoots a still of its live picture (the pattern here):
    // upright for a phone held in portrait, the panel never opened.
    const int panels = FileOpenPanel::timesOpened();
    capture(ImagePickerController::SourceType::Camera);
    ASSERT_EQ(delegate.results.size(), 2);
    EXPECT_EQ(delegate.results.last().mediaType, kMediaTypeImage);
    EXPECT_EQ(delegate.results.last().originalImage.size(), QSize(720, 1280));
    EXPECT_EQ(FileOpenPanel::timesOpened(), panels);
    // A camera that may not be used ends as a cancel.
    MediaAuthorization::setAuthorizationStatus(MediaType::Video, AuthorizationStatus::Denied);
    capture(ImagePickerController::SourceType::Camera);
    // One cancel from the nullopt and one from the denied camera; the two results are the queued
    // shot and the still.
    EXPECT_EQ(delegate.cancels, 2);
    EXPECT_EQ(delegate.results.size(), 2);

    // The library takes a picture file from the panel; a file that is not a picture is another
    // kind of result.
    QDir().mkpath(testsupport::testHome() + "/cam");
    const QString picture = testsupport::testHome() + "/cam/shot.png", other = testsupport::testHome() + "/cam/clip.mov";
    ASSERT_TRUE(shot.save(picture));
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("moov");
    // Closing writes out the buffered bytes before the picker is given the path.
    f.close();
    FileOpenPanel::enqueueAnswer({picture});
    capture(ImagePickerController::SourceType::PhotoLibrary);
    EXPECT_EQ(delegate.results.last().mediaType, kMediaTypeImage);
    // The last result before this was the 720 by 1280 still, so 8 by 6 also shows that a new one
    // arrived.
    EXPECT_EQ(delegate.results.last().originalImage.size(), QSize(8, 6));
    FileOpenPanel::enqueueAnswer({other});
    capture(ImagePickerController::SourceType::PhotoLibrary);
    EXPECT_NE(delegate.results.last().mediaType, kMediaTypeImage);
    EXPECT_TRUE(delegate.results.last().originalImage.isNull());
}

} // namespace
