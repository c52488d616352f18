/*
 * Checks still and animated pictures, a progress bar, shape masks and frames taken from a video by
 * looking at the pixels that come out. Small solid-colour images go in, widgets are drawn off
 * screen into an image, and single pixels are compared, exactly or within a tolerance. Animated
 * parts run on a manual clock, so a frame change or a half-finished slide can be checked at a
 * chosen moment. The video tests write a short clip of their own before each run and read it back.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"
#include "TestVideo.h"

#include <platform/media/AssetImageGenerator.h>
#include <platform/ui/AnimatedImage.h>
#include <platform/ui/AnimatedImageView.h>
#include <platform/ui/Animation.h>
#include <platform/ui/BezierPath.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/ProgressView.h>
#include <platform/ui/View.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace platform;
using testsupport::ManualClock;

namespace {

QImage filled(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// grab() paints the widget and its children without needing it on screen; the fixed format keeps
// pixel comparisons alike.
QImage rendered(QWidget *widget) { return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// Colours are compared by channel within a tolerance (video frames are compressed).
bool near(const QColor &a, const QColor &b, int tolerance)
{
    // Alpha is left out, so callers that care check it themselves. The limit is inclusive: with a
    // tolerance of 26, channels of 100 and 126 match and 100 and 127 do not.
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST(ImageView, TheHighlightedPictureShowsOnlyWhileHighlighted)
{
    ImageView view;
    view.resize(20, 20);
    view.setImage(filled({20, 20}, Qt::blue));
    view.setHighlightedImage(filled({20, 20}, Qt::red));
    EXPECT_EQ(rendered(&view).pixelColor(10, 10), QColor(Qt::blue));
    view.setHighlighted(true);
    EXPECT_EQ(rendered(&view).pixelColor(10, 10), QColor(Qt::red));
    // Without a highlighted picture a highlighted view keeps its image.
    view.setHighlightedImage({});
    // The view is still highlighted here, so the blue comes from falling back to the ordinary
    // image.
    EXPECT_EQ(rendered(&view).pixelColor(10, 10), QColor(Qt::blue));
    view.setHighlighted(false);
    view.setHighlightedImage(filled({20, 20}, Qt::red));
    // Setting a highlighted picture on a view that is not highlighted must not change what is
    // drawn.
    EXPECT_EQ(rendered(&view).pixelColor(10, 10), QColor(Qt::blue));
}

TEST(AnimatedImage, GifDataReadsBackFrameForFrame)
{
    // Few colours (exact palette) and many (fixed palette), with enough pixels of noise that the
    // LZW table fills and starts over several times.
    QImage noisy(257, 131, QImage::Format_ARGB32);
    QImage manyColours(97, 61, QImage::Format_ARGB32);
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    // At most 200 colours, which fit a GIF palette of 256 entries, so this picture has to come
    // back exactly.
    QList<QColor> palette;
    for (int i = 0; i < 200; ++i)
        palette << QColor::fromRgb(random.bounded(256), random.bounded(256), random.bounded(256));
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixelColor(x, y, palette[random.bounded(200)]);
    // Red follows x and green follows y, so all 97 x 61 = 5917 pixels differ in colour, far more
    // than one palette holds.
    for (int y = 0; y < manyColours.height(); ++y)
        for (int x = 0; x < manyColours.width(); ++x)
            manyColours.setPixelColor(x, y, QColor::fromRgb(x * 2, y * 4, (x * y) % 256));
    // The same size as the noise because they share an animation; 40 clear pixels in row 5 test
    // transparency next to opaque ones.
    QImage holed = filled({257, 131}, QColor(10, 200, 30));
    for (int x = 0; x < 40; ++x)
        holed.setPixelColor(x, 5, Qt::transparent);

    struct Case {
        const char *name;
        QList<QImage> frames;
        // May be shorter than the list of frames: the second case gives one delay for two frames.
        QList<double> delays;
        int loops;
        int tolerance;
    };
    const QList<Case> cases{
        {"exact palette, noise", {noisy, holed, filled({257, 131}, Qt::white)}, {0.05, 0.1, 0.5}, 0, 0},
        {"fixed palette", {manyColours, manyColours.mirrored()}, {0.04}, 3, 26},
        {"one frame, played once", {filled({3, 2}, Qt::black)}, {0.1}, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = AnimatedImage::animatedImageWithFrames(c.frames, c.delays, c.loops);
        ASSERT_TRUE(made);
        const QByteArray gif = made->gifData();
        const auto read = AnimatedImage::animatedImageWithGIFData(gif);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->frameCount(), c.frames.size());
        EXPECT_EQ(read->loopCount(), c.loops);
        // The reader keeps the bytes it was given, so data read from a file can be written out
        // again unchanged.
        EXPECT_EQ(read->data(), gif);
        for (int i = 0; i < read->frameCount(); ++i) {
            // GIF stores delays in hundredths of a second, so rounding can shift one by up to
            // 0.005 s.
            EXPECT_NEAR(read->delayTimeAtIndex(i), made->delayTimeAtIndex(i), 0.005);
            const QImage got = read->imageAtIndex(i).convertToFormat(QImage::Format_ARGB32);
            const QImage want = c.frames[i].convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(got.size(), want.size());
            // Wrong pixels are counted and reported once per frame; a check for each of the 33667
            // pixels in a large frame would bury the result.
            int wrong = 0;
            for (int y = 0; y < want.height(); ++y)
                for (int x = 0; x < want.width(); ++x) {
                    const QColor w = want.pixelColor(x, y), g = got.pixelColor(x, y);
                    // GIF pixels are either clear or opaque: a wanted alpha below 128 must come
                    // back as 0, anything else as 255 with its colour within tolerance.
                    if (w.alpha() < 128 ? g.alpha() != 0 : (g.alpha() != 255 || !near(w, g, c.tolerance)))
                        ++wrong;
                }
            EXPECT_EQ(wrong, 0) << "frame " << i;
        }
    }
}

TEST(AnimatedImage, RefusesWhatIsNoGifOrTooLargeAndClampsTinyDelays)
{
    EXPECT_FALSE(AnimatedImage::animatedImageWithGIFData({}));
    // A correct signature is not enough when no canvas or frame follows it.
    EXPECT_FALSE(AnimatedImage::animatedImageWithGIFData("GIF89a but nothing after it"));
    QByteArray png;
    {
        // The inner scope closes the buffer before its bytes are used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        filled({4, 4}, Qt::red).save(&buffer, "PNG");
    }
    EXPECT_FALSE(AnimatedImage::animatedImageWithGIFData(png));

    // A tool's 0.01 s means "as fast as allowed": it plays at the default pace.
    const auto fast = AnimatedImage::animatedImageWithFrames({filled({2, 2}, Qt::red), filled({2, 2}, Qt::blue)},
                                                             {0.01}, 0);
    const auto read = AnimatedImage::animatedImageWithGIFData(fast->gifData());
    ASSERT_TRUE(read);
    EXPECT_DOUBLE_EQ(read->delayTimeAtIndex(0), AnimatedImage::kDefaultDelay);

    // A canvas whose frames could never fit is refused before anything is decoded.
    QByteArray huge = fast->gifData();
    // Bytes 6 to 9 of a GIF hold the canvas width and height, low byte first: 0x20 then 0x4E is
    // 0x4E20, or 20000. At four bytes a pixel one such frame would need 1.6 GB, while the frame
    // data itself still describes 2 x 2 pixels.
    huge[6] = char(0x20);
    huge[7] = char(0x4E); // 20000 wide
    huge[8] = char(0x20);
    huge[9] = char(0x4E); // 20000 high
    EXPECT_FALSE(AnimatedImage::animatedImageWithGIFData(huge));
}

TEST(AnimatedImageView, PlaysFramesAtTheirDelaysOnTheClockWhileVisible)
{
    ManualClock clock;
    const auto gif = AnimatedImage::animatedImageWithGIFData(
        AnimatedImage::animatedImageWithFrames({filled({8, 8}, Qt::red), filled({8, 8}, Qt::green),
                                                filled({8, 8}, Qt::blue)},
                                               {0.1, 0.2, 0.3}, 2)
            ->gifData());
    ASSERT_TRUE(gif);
    // A plain parent stands in for the window; showing and hiding it decides whether the child
    // view is visible.
    View window;
    window.resize(40, 40);
    auto *view = new AnimatedImageView(&window);
    view->setFrame(QRectF(0, 0, 8, 8));
    // The still stays underneath while the animation is set and is looked for again at the end.
    view->setImage(filled({8, 8}, Qt::black));
    view->setAnimatedImage(gif);
    EXPECT_FALSE(view->isAnimating()); // not on screen yet
    EXPECT_EQ(rendered(view).pixelColor(4, 4), QColor(Qt::red)); // the first frame, over the still

    window.show();
    EXPECT_TRUE(view->isAnimating());
    // Stops just short of the first delay; the next 0.001 s reaches 0.1 exactly, and the frame
    // must change at that point.
    clock.advance(0.099);
    EXPECT_EQ(view->currentFrameIndex(), 0);
    clock.advance(0.001);
    EXPECT_EQ(view->currentFrameIndex(), 1);
    EXPECT_EQ(rendered(view).pixelColor(4, 4), QColor(Qt::green));
    // Frame 1 lasts from 0.1 to 0.3 s, so this lands on the start of frame 2.
    clock.advance(0.2);
    EXPECT_EQ(view->currentFrameIndex(), 2);

    // Hidden, it stands still; shown again, it goes on.
    window.hide();
    // Five seconds would be more than eight loops of 0.6 s; none of it may count.
    clock.advance(5);
    EXPECT_EQ(view->currentFrameIndex(), 2);
    window.show();
    // Frame 2 still had its whole 0.3 s to run, so this brings it to the wrap and the end of the
    // first loop.
    clock.advance(0.3);
    EXPECT_EQ(view->currentFrameIndex(), 0);
    EXPECT_EQ(view->loopsCompleted(), 1);

    // Two loops, then it rests on the last frame.
    clock.advance(0.6);
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(view->currentFrameIndex(), 2);
    clock.advance(5);
    EXPECT_EQ(view->currentFrameIndex(), 2);

    // Cleared, the still shows again.
    view->setAnimatedImage(nullptr);
    EXPECT_EQ(rendered(view).pixelColor(4, 4), QColor(Qt::black));
}

TEST(ProgressView, KeepsItsValueInRangeAndSlidesOnTheClock)
{
    ManualClock clock;
    ProgressView bar;
    bar.resize(100, 2);
    bar.setProgressTintColor(QColor(111, 255, 89));
    bar.setTrackTintColor(QColor(224, 224, 224));
    bar.setProgress(1.5f);
    EXPECT_FLOAT_EQ(bar.progress(), 1.0f);
    bar.setProgress(-1);
    EXPECT_FLOAT_EQ(bar.progress(), 0.0f);

    bar.setProgress(0.5f);
    QImage shown = rendered(&bar);
    // At 0.5 the 100 pixel bar is filled up to x = 50, so 25 lies in the progress colour and 75 in
    // the track.
    EXPECT_EQ(shown.pixelColor(25, 1), QColor(111, 255, 89));
    EXPECT_EQ(shown.pixelColor(75, 1), QColor(224, 224, 224));

    // The switch is shared by the whole process, so the old setting is put back at the end.
    const bool wasOn = Animation::areAnimationsEnabled();
    Animation::setAnimationsEnabled(true);
    bar.setProgress(0.9f, true);
    // progress() gives the target at once, while displayedProgress() is what is drawn and has yet
    // to move.
    EXPECT_FLOAT_EQ(bar.progress(), 0.9f);
    EXPECT_DOUBLE_EQ(bar.displayedProgress(), 0.5);
    clock.advance(ProgressView::kAnimationDuration / 2);
    EXPECT_GT(bar.displayedProgress(), 0.5);
    EXPECT_LT(bar.displayedProgress(), 0.9);
    // Goes half a duration past the end, so the bar must also stop at its target and not run
    // beyond it.
    clock.advance(ProgressView::kAnimationDuration);
    EXPECT_NEAR(bar.displayedProgress(), 0.9, 1e-6);
    Animation::setAnimationsEnabled(wasOn);
}

TEST(Masks, OnlyTheChosenCornersAreRoundedAndSubviewsAreCut)
{
    const QPainterPath path =
        bezierPathWithRoundedRect(QRectF(0, 0, 223, 80), RectCorner::BottomLeft | RectCorner::BottomRight, QSizeF(4, 4));
    EXPECT_TRUE(path.contains(QPointF(0.2, 0.2)));     // square top-left
    EXPECT_TRUE(path.contains(QPointF(222.8, 0.2)));   // square top-right
    // With a radius of 4 the corner's centre is (4, 76). This point is about 5.2 away from it and
    // so outside the curve, though inside the plain rectangle.
    EXPECT_FALSE(path.contains(QPointF(0.3, 79.7)));   // rounded bottom-left
    EXPECT_FALSE(path.contains(QPointF(222.7, 79.7))); // rounded bottom-right
    EXPECT_TRUE(path.contains(QPointF(111, 79.5)));
    // Radii larger than half a side are held to it.
    const QPainterPath pill = bezierPathWithRoundedRect(QRectF(0, 0, 40, 10), unsigned(RectCorner::AllCorners), {50, 50});
    // The height of 10 holds the vertical radius to 5, so the middle of the top edge stays inside
    // while the corner is cut.
    EXPECT_TRUE(pill.contains(QPointF(20, 0.5)));
    EXPECT_FALSE(pill.contains(QPointF(0.5, 0.5)));

    View window;
    window.resize(240, 90);
    window.setBackgroundColor(Qt::white);
    auto *view = new View(&window);
    // View and child both cover 240 x 90, larger than the 223 x 80 mask. The red belongs to the
    // child, so a missing red pixel shows that the mask on the parent cuts its subviews.
    view->setFrame(QRectF(0, 0, 240, 90));
    auto *child = new View(view);
    child->setBackgroundColor(Qt::red);
    child->setFrame(QRectF(0, 0, 240, 90));
    view->setMaskPath(path);
    const QImage shown = rendered(&window);
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(222, 0), QColor(Qt::red));
    EXPECT_NE(shown.pixelColor(0, 79), QColor(Qt::red));
    EXPECT_NE(shown.pixelColor(230, 10), QColor(Qt::red)); // beyond the mask's width
    EXPECT_NE(shown.pixelColor(100, 85), QColor(Qt::red)); // below its height
    // With no mask the pixel that was cut at x = 230 has to be red again.
    view->setMaskPath(std::nullopt);
    EXPECT_EQ(rendered(&window).pixelColor(230, 10), QColor(Qt::red));
}

class AssetImageGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = QDir(testsupport::testHome()).filePath("clip.mp4");
        QString error;
        // A fatal failure in SetUp() keeps the test body from running, so no test goes on without
        // its clip.
        ASSERT_TRUE(testsupport::writeTestVideo(m_path, QSize(64, 48), 10, 10, 90,
                                                [](int i) { return testsupport::testVideoFrame({64, 48}, i); }, &error))
            << error.toStdString();
    }
    QString m_path;
};

TEST_F(AssetImageGeneratorTest, ExactFramesTurnedAsTheTrackSays)
{
    AssetImageGenerator generator(m_path);
    generator.setAppliesPreferredTrackTransform(true);
    // With no tolerance either way the generator may not settle for a nearby frame that is easier
    // to reach.
    generator.setRequestedTimeToleranceBefore(0);
    generator.setRequestedTimeToleranceAfter(0);
    EXPECT_EQ(generator.naturalSize(), QSize(64, 48));
    EXPECT_DOUBLE_EQ(generator.preferredRotation(), 90);
    // Allows for about one frame of 0.1 s in how the clip's length is counted.
    EXPECT_NEAR(generator.duration(), 1.0, 0.11);

    struct Case {
        double time;
        int frame;
    };
    // A time inside a frame gives that frame: 0.35 lies between 0.3 and 0.4, so frame 3. 7.0 is
    // past the end and gives the last frame. The final 0.1 asks for an early frame after a late
    // one, so the generator has to go back.
    for (const Case c : {Case{0.1, 1}, Case{0.35, 3}, Case{0.0, 0}, Case{0.95, 9}, Case{7.0, 9}, Case{0.1, 1}}) {
        SCOPED_TRACE(c.time);
        double actual = -1;
        QString error;
        const QImage image = generator.copyImageAtTime(c.time, &actual, &error);
        ASSERT_FALSE(image.isNull()) << error.toStdString();
        // The time reported is where the frame starts, not the time asked for: 0.3 for a request
        // of 0.35.
        EXPECT_NEAR(actual, c.frame * 0.1, 1e-6);
        // Upright: the frame stood 64 x 48 with its red block top left; turned a quarter
        // clockwise, it stands 48 x 64 with the block top right.
        EXPECT_EQ(image.size(), QSize(48, 64));
        // A quarter turn clockwise takes (x, y) of the 64 x 48 frame to (47 - y, x), so (5, 5)
        // inside the block lands on (42, 5).
        EXPECT_TRUE(near(image.pixelColor(42, 5), QColor(230, 20, 20), 40));
        EXPECT_FALSE(near(image.pixelColor(5, 5), QColor(230, 20, 20), 40));
        const QColor background = testsupport::testVideoFrame({64, 48}, c.frame).pixelColor(40, 30);
        // Pixel (20, 40) comes from (40, 27) in the unturned frame, close to the background point
        // sampled above.
        EXPECT_TRUE(near(image.pixelColor(20, 40), background, 30)) << image.pixelColor(20, 40).name().toStdString();
    }
}

TEST_F(AssetImageGeneratorTest, StoredFramesSizesAndFailures)
{
    AssetImageGenerator stored(m_path);
    stored.setMaximumSize(QSize(32, 32));
    const QImage image = stored.copyImageAtTime(0.5);
    // Halving 64 x 48 makes the longer side fit 32 and leaves 24 for the other.
    EXPECT_EQ(image.size(), QSize(32, 24)); // unturned, scaled down in shape
    EXPECT_TRUE(near(image.pixelColor(2, 2), QColor(230, 20, 20), 50));

    QString error;
    AssetImageGenerator missing(QDir(testsupport::testHome()).filePath("none.mp4"));
    EXPECT_TRUE(missing.copyImageAtTime(0.1, nullptr, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(missing.duration(), 0);

    const QString text = QDir(testsupport::testHome()).filePath("notes.mp4");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video at all");
    // Closed first so that the text is on disk when the generator opens the file.
    file.close();
    // Emptied because the message from the missing file would otherwise satisfy the check below.
    error.clear();
    EXPECT_TRUE(AssetImageGenerator(text).copyImageAtTime(0.1, nullptr, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
}
