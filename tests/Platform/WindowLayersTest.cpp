// The phone's one screen with windows laid over it as layers, views that let touches through
// themselves, scaled fading views, the dark frosted sheet, and the device's switch, vibration,
// looping player and idle-timer reports the call screen stands on.
#include "EventCounter.h"
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/Application.h>
#include <platform/AudioPlayer.h>
#include <platform/Device.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Animation.h>
#include <platform/ui/BlurView.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/PopupLayer.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>

using namespace platform;

namespace {
// A view that counts the presses that reach it.
class PressCounter : public View {
public:
    using View::View;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

QColor pixelAt(QWidget *w, QPoint p)
{
    const QImage image = w->grab().toImage();
    const double dpr = image.devicePixelRatio();
    return image.pixelColor(QPoint(int(p.x() * dpr), int(p.y() * dpr)));
}
} // namespace

TEST(WindowLayers, LayersStandInShowingOrderUnderTheBarsAndTouchesOutsideReachTheScreen)
{
    Window screen;
    screen.setBackgroundColor(Qt::white);
    auto *root = new ViewController;
    screen.setRootViewController(root);
    auto *under = new PressCounter(root->view());
    under->setFrame(QRectF(0, 0, 375, 812));
    screen.show();

    auto *first = new Window(&screen);
    auto *second = new Window(&screen);
    ASSERT_TRUE(first->isLayer());
    first->setFrame(QRectF(20, 100, 90, 166));
    second->setFrame(QRectF(50, 150, 90, 166));
    auto *firstRoot = new ViewController;
    first->setRootViewController(firstRoot);
    second->setRootViewController(new ViewController);
    // A layer keeps any frame and lays its root out in it.
    EXPECT_EQ(first->frame(), QRectF(20, 100, 90, 166));
    EXPECT_EQ(frameOf(firstRoot->view()), QRectF(0, 0, 90, 166));

    int firstTaps = 0;
    addGestureRecognizer(first, new TapGestureRecognizer([&](GestureRecognizer *) { ++firstTaps; }));
    second->show();
    first->show(); // shown last: on top of the other layer

    QList<QWidget *> order;
    for (QObject *o : screen.children())
        if (auto *w = qobject_cast<QWidget *>(o); w && w->isVisible())
            order.append(w);
    const auto at = [&](QWidget *w) { return order.indexOf(w); };
    EXPECT_LT(at(second), at(first));
    // The status bar and home indicator (the screen's own, drawn over every layer) come after.
    ASSERT_GE(at(first), 0);
    EXPECT_EQ(order.size() - 1 - at(first) >= 2, true);

    // A touch where both layers lie goes to the top one and its recognizer.
    testsupport::tap(&screen, QPointF(60, 160));
    EXPECT_EQ(firstTaps, 1);
    EXPECT_EQ(under->presses, 0);
    // Outside every layer's frame, the screen's own view takes it.
    testsupport::tap(&screen, QPointF(300, 600));
    EXPECT_EQ(under->presses, 1);

    // The input panel's layer stays on top of layers shown after it.
    auto *panel = new Window(&screen);
    panel->setWindowLevel(Window::kLevelInputPanel);
    panel->setFrame(QRectF(0, 500, 375, 312));
    panel->show();
    auto *late = new Window(&screen);
    late->setFrame(QRectF(0, 0, 375, 812));
    late->show();
    order.clear();
    for (QObject *o : screen.children())
        if (auto *w = qobject_cast<QWidget *>(o); w && w->isVisible())
            order.append(w);
    EXPECT_EQ(order.last(), panel);
    EXPECT_LT(at(late), at(panel));
}

TEST(WindowLayers, APassThroughViewHandsItsOwnTouchesBeneathWhileItsSubviewsTakeTheirs)
{
    Window screen;
    auto *root = new ViewController;
    screen.setRootViewController(root);
    auto *under = new PressCounter(root->view());
    under->setFrame(QRectF(0, 0, 375, 812));
    int underTaps = 0;
    addGestureRecognizer(under, new TapGestureRecognizer([&](GestureRecognizer *) { ++underTaps; }));
    // Two nested pass-through views, as an overlay holding a panel of buttons.
    auto *overlay = new View(root->view());
    overlay->setFrame(QRectF(0, 0, 375, 812));
    auto *panel = new View(overlay);
    panel->setFrame(QRectF(0, 562, 375, 250));
    auto *button = new Button(Button::Type::Custom, panel);
    button->setFrame(QRectF(10, 10, 90, 94));
    int buttonTaps = 0;
    button->addAction(ControlEvent::TouchUpInside, [&](Control *) { ++buttonTaps; });
    screen.show();

    struct Touch {
        QPointF at;
        int buttonTaps;
        int underPresses;
    };
    // Before the flag, the overlay swallows everything that misses the button.
    testsupport::tap(&screen, QPointF(200, 100));
    EXPECT_EQ(under->presses, 0);

    overlay->setPassesTouchesThroughSelf(true);
    panel->setPassesTouchesThroughSelf(true);
    const Touch touches[] = {
        {QPointF(200, 100), 0, 1}, // on the overlay itself
        {QPointF(300, 700), 0, 2}, // on the panel between its buttons
        {QPointF(50, 620), 1, 2},  // on the button
    };
    for (const Touch &t : touches) {
        testsupport::tap(&screen, t.at);
        EXPECT_EQ(buttonTaps, t.buttonTaps) << t.at.x() << "," << t.at.y();
        EXPECT_EQ(under->presses, t.underPresses) << t.at.x() << "," << t.at.y();
    }
    // The recognizers beneath see the whole touch, release included.
    EXPECT_EQ(underTaps, 2);
}

// The popup layer floats over the screens and their normal layers, under the bars; only its
// subviews take touches, wherever they move, and it is there only while one is shown.
TEST(WindowLayers, ThePopupLayerTakesTouchesOnlyOnItsSubviewsOverEveryNormalLayer)
{
    Window screen;
    auto *root = new ViewController;
    screen.setRootViewController(root);
    auto *under = new PressCounter(root->view());
    under->setFrame(QRectF(0, 0, 375, 812));
    screen.show();
    auto *call = new Window(&screen); // a layer of the normal level over the whole screen
    call->setRootViewController(new ViewController);
    auto *callView = new PressCounter(call->rootViewController()->view());
    callView->setFrame(QRectF(0, 0, 375, 812));

    View *layer = popupLayer(&screen);
    EXPECT_EQ(popupLayer(&screen), layer); // one, made on first use
    EXPECT_EQ(layer->geometry(), screen.rect());
    EXPECT_FALSE(layer->isVisible()); // nothing in it yet
    auto *banner = new PressCounter(layer);
    banner->setFrame(QRectF(8, 46, 359, 102));
    banner->show();
    EXPECT_TRUE(layer->isVisible());
    call->show(); // shown after the layer was made: still under it

    QList<QWidget *> order;
    for (QObject *o : screen.children())
        if (auto *w = qobject_cast<QWidget *>(o); w && w->isVisible())
            order.append(w);
    EXPECT_LT(order.indexOf(call), order.indexOf(layer));
    EXPECT_GE(order.size() - 1 - order.indexOf(layer), 2); // the status bar and the indicator above

    struct Touch {
        QPointF at;
        int banner, call;
    };
    const Touch touches[] = {
        {QPointF(100, 90), 1, 0},  // on the banner
        {QPointF(100, 400), 1, 1}, // on the layer beside it: the call window beneath
    };
    for (const Touch &t : touches) {
        testsupport::tap(&screen, t.at);
        EXPECT_EQ(banner->presses, t.banner) << t.at.y();
        EXPECT_EQ(callView->presses, t.call) << t.at.y();
    }
    // Moved, the banner takes its touches where it is now; its old place lets them through.
    banner->setFrame(QRectF(8, 300, 359, 102));
    testsupport::tap(&screen, QPointF(100, 90));
    testsupport::tap(&screen, QPointF(100, 350));
    EXPECT_EQ(banner->presses, 2);
    EXPECT_EQ(callView->presses, 2);
    // Hidden or gone, the layer goes with it.
    banner->hide();
    EXPECT_FALSE(layer->isVisible());
    banner->show();
    EXPECT_TRUE(layer->isVisible());
    delete banner;
    EXPECT_FALSE(layer->isVisible());
    testsupport::tap(&screen, QPointF(100, 350));
    EXPECT_EQ(callView->presses, 3);
    EXPECT_EQ(under->presses, 0);
}

TEST(WindowLayers, ScaleAndAlphaDrawAboutTheCentreWithoutMovingTheFrame)
{
    View host;
    host.setBackgroundColor(Qt::white);
    host.resize(200, 200);
    auto *box = new View(&host);
    box->setBackgroundColor(Qt::black);
    box->setFrame(QRectF(50, 50, 100, 100));
    host.show();
    // At scale 1.2 the box's drawing reaches 10 points beyond each edge.
    box->setScale(1.2);
    EXPECT_DOUBLE_EQ(box->scale(), 1.2);
    EXPECT_EQ(box->frame(), QRectF(50, 50, 100, 100));
    EXPECT_LT(pixelAt(&host, QPoint(44, 100)).lightness(), 30);
    EXPECT_GT(pixelAt(&host, QPoint(38, 100)).lightness(), 225);
    // With the alpha the same drawing is faded.
    box->setAlpha(0.5);
    const int half = pixelAt(&host, QPoint(44, 100)).lightness();
    EXPECT_GT(half, 100);
    EXPECT_LT(half, 160);
    // Back at 1, nothing beyond the frame.
    box->setScale(1.0);
    box->setAlpha(1.0);
    EXPECT_EQ(box->graphicsEffect(), nullptr);
    EXPECT_GT(pixelAt(&host, QPoint(44, 100)).lightness(), 225);
}

TEST(WindowLayers, TheDarkSheetBlursThePictureItLiesIn)
{
    ImageView image;
    image.resize(100, 100);
    image.setContentMode(ContentMode::AspectFill);
    QImage picture(100, 100, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        p.fillRect(QRect(0, 0, 50, 100), Qt::black);
    }
    image.setImage(picture);
    auto *sheet = new BlurView(&image);
    sheet->setFrame(QRectF(0, 0, 100, 100));
    image.show();
    EXPECT_TRUE(sheet->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The hard edge in the middle turns into a ramp, all of it darkened.
    const int left = pixelAt(&image, QPoint(10, 50)).lightness();
    const int edge = pixelAt(&image, QPoint(50, 50)).lightness();
    const int right = pixelAt(&image, QPoint(90, 50)).lightness();
    EXPECT_LT(left, edge);
    EXPECT_LT(edge, right);
    EXPECT_LT(right, 130); // white under the dark sheet
    // Without a picture under it, the sheet alone.
    View plain;
    plain.setBackgroundColor(Qt::white);
    plain.resize(50, 50);
    auto *alone = new BlurView(&plain);
    alone->setFrame(QRectF(0, 0, 50, 50));
    plain.show();
    EXPECT_NEAR(pixelAt(&plain, QPoint(25, 25)).lightness(), 102, 3);
}

TEST(WindowLayers, TheSheetBlursAPictureOnceAndAgainOnlyForAnotherPicture)
{
    auto halves = [](QColor left, QColor right) {
        QImage picture(80, 60, QImage::Format_ARGB32);
        picture.fill(right);
        QPainter p(&picture);
        p.fillRect(QRect(0, 0, 40, 60), left);
        return picture;
    };
    // An image view with a sheet over the picture, as large as the view.
    struct Covered {
        ImageView image;
        BlurView *sheet = new BlurView(&image);
        Covered(const QImage &picture, QSize size, ContentMode mode)
        {
            image.resize(size);
            image.setContentMode(mode);
            image.setImage(picture);
            sheet->setFrame(QRectF(image.rect()));
            image.show();
        }
        QImage look() { return image.grab().toImage(); }
    };
    const QImage blackLeft = halves(Qt::black, Qt::white);
    Covered covered(blackLeft, QSize(100, 100), ContentMode::AspectFill);
    const QImage first = covered.look();
    const qint64 blur = covered.sheet->blurredPicture().cacheKey();
    ASSERT_FALSE(covered.sheet->blurredPicture().isNull());
    EXPECT_EQ(covered.look(), first);
    EXPECT_EQ(covered.sheet->blurredPicture().cacheKey(), blur); // painted twice, blurred once

    // A new sheet over the same picture (a new call screen over the same avatar) blurs nothing.
    Covered again(blackLeft, QSize(100, 100), ContentMode::AspectFill);
    EXPECT_EQ(again.look(), first);
    EXPECT_EQ(again.sheet->blurredPicture().cacheKey(), blur);

    // Larger, or placed otherwise: the same blur, drawn as a new sheet draws it there.
    covered.image.resize(140, 120);
    covered.sheet->setFrame(QRectF(covered.image.rect()));
    covered.image.setContentMode(ContentMode::AspectFit);
    const QImage fitted = covered.look();
    EXPECT_NE(fitted, first);
    EXPECT_EQ(covered.sheet->blurredPicture().cacheKey(), blur);
    EXPECT_EQ(fitted, Covered(blackLeft, QSize(140, 120), ContentMode::AspectFit).look());

    // Another picture: blurred anew; the blur follows it (white on the left now).
    const QImage whiteLeft = halves(Qt::white, Qt::black);
    covered.image.setImage(whiteLeft);
    const QImage other = covered.look();
    EXPECT_NE(covered.sheet->blurredPicture().cacheKey(), blur);
    EXPECT_EQ(other, Covered(whiteLeft, QSize(140, 120), ContentMode::AspectFit).look());
    EXPECT_GT(pixelAt(&covered.image, QPoint(15, 60)).lightness(), pixelAt(&covered.image, QPoint(125, 60)).lightness());

    // No picture under it: the sheet alone, and no blur kept.
    covered.image.setImage(QImage());
    covered.look();
    EXPECT_TRUE(covered.sheet->blurredPicture().isNull());
}

// The sheet over a round picture (clear outside its circle, as the avatar placeholder): the
// picture under it is left out where the blur hides it, and the screen looks the same as when
// all of it is drawn, soft edge included.
TEST(WindowLayers, ThePictureUnderTheSheetIsLeftOutOnlyWhereTheBlurHidesIt)
{
    QImage round(88, 88, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    {
        QPainter p(&round);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x66, 0xdc, 0x79));
        p.drawEllipse(QRectF(0, 0, 88, 88));
        p.setBrush(QColor(0x3b, 0x3f, 0x3c));
        p.drawEllipse(QRectF(28, 20, 32, 32));
    }
    // A sheet that never says what it hides: under it the whole picture is drawn.
    class Silent : public BlurView {
    public:
        using BlurView::BlurView;
        QRegion opaqueRegion() const override { return {}; }
    };
    struct Screen {
        View root;
        ImageView *image = new ImageView(&root);
        BlurView *sheet;
        Screen(const QImage &picture, bool silent) : sheet(silent ? new Silent(image) : new BlurView(image))
        {
            root.setBackgroundColor(QColor(0xaa, 0xaa, 0xaa));
            root.resize(150, 300);
            image->setContentMode(ContentMode::AspectFill);
            image->setClipsToBounds(true);
            image->setImage(picture);
            image->setFrame(QRectF(root.rect()));
            sheet->setFrame(QRectF(image->rect()));
            root.show();
        }
        QImage look() { return root.grab().toImage(); }
    };
    Screen drawn(round, false), whole(round, true);
    EXPECT_EQ(drawn.look(), whole.look());
    const QRegion hidden = drawn.sheet->opaqueRegion();
    EXPECT_TRUE(hidden.contains(QPoint(75, 150))); // the middle of the circle
    for (const QPoint corner : {QPoint(0, 0), QPoint(149, 0), QPoint(0, 299), QPoint(149, 299)})
        EXPECT_FALSE(hidden.contains(corner)); // clear under the blur there

    // A picture with no opaque pixel hides nothing.
    QImage faint = round;
    faint.fill(QColor(0, 0, 0, 128));
    Screen veiled(faint, false);
    veiled.look();
    EXPECT_TRUE(veiled.sheet->opaqueRegion().isEmpty());
    EXPECT_EQ(veiled.look(), Screen(faint, true).look());
}

// A layer whose fill covers all of it (opaque, square, not faded) hides the screen under it:
// repainting the layer repaints nothing beneath. Any other layer lets the screen through.
TEST(WindowLayers, ALayerThatHidesTheScreenLeavesItUnpainted)
{
    Window screen;
    screen.setBackgroundColor(Qt::white);
    auto *root = new ViewController;
    screen.setRootViewController(root);
    auto *under = new View(root->view());
    under->setBackgroundColor(Qt::white);
    under->setFrame(QRectF(0, 0, 375, 812));
    testsupport::PaintCounter underPaints;
    under->installEventFilter(&underPaints);
    screen.show();
    struct Case {
        const char *name;
        QColor colour;
        double radius;
        double alpha;
        bool hides;
    };
    const Case cases[] = {
        {"opaque", Qt::black, 0, 1, true},
        {"translucent", QColor(0, 0, 0, 128), 0, 1, false},
        {"rounded", Qt::black, 10, 1, false},
        {"faded", Qt::black, 0, 0.5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *layer = new Window(&screen);
        layer->setBackgroundColor(c.colour);
        layer->setCornerRadius(c.radius);
        layer->setAlpha(c.alpha);
        layer->show();
        testsupport::drainEvents();
        underPaints.count = 0;
        layer->update();
        testsupport::drainEvents();
        EXPECT_EQ(underPaints.count == 0, c.hides) << underPaints.count;
        // Back to a clear fill, the screen shows through again.
        layer->setBackgroundColor(Qt::transparent);
        layer->setAlpha(1);
        underPaints.count = 0;
        layer->update();
        testsupport::drainEvents();
        EXPECT_GT(underPaints.count, 0);
        delete layer;
    }
}

TEST(WindowLayers, TheStatusBarIsDrawnAgainWhenItsTimeOrInkChanges)
{
    testsupport::ManualClock clock;
    class Styled : public ViewController {
    public:
        StatusBarStyle style = StatusBarStyle::Default;
        StatusBarStyle preferredStatusBarStyle() const override { return style; }
    };
    // The bar of a window over a grey screen with that style, as a window made now draws it.
    auto barOf = [](Window &window) { return window.grab(QRect(0, 0, 375, 44)).toImage(); };
    auto freshBar = [&](StatusBarStyle style) {
        Window window;
        window.setBackgroundColor(Qt::gray);
        window.resize(375, 812);
        auto *root = new Styled;
        root->style = style;
        window.setRootViewController(root);
        window.show();
        return barOf(window);
    };
    Window window;
    window.setBackgroundColor(Qt::gray);
    window.resize(375, 812);
    auto *root = new Styled;
    window.setRootViewController(root);
    window.show();

    const QImage first = barOf(window);
    EXPECT_EQ(barOf(window), first);
    EXPECT_EQ(first, freshBar(StatusBarStyle::Default));
    clock.advance(30); // the same minute
    EXPECT_EQ(barOf(window), first);
    clock.advance(60);
    const QImage later = barOf(window);
    EXPECT_NE(later, first); // another minute shown
    EXPECT_EQ(later, freshBar(StatusBarStyle::Default));
    root->style = StatusBarStyle::LightContent;
    window.setNeedsStatusBarAppearanceUpdate();
    const QImage light = barOf(window);
    EXPECT_NE(light, later);
    EXPECT_EQ(light, freshBar(StatusBarStyle::LightContent));
}

TEST(DeviceReports, TheRingSwitchReportsChangesAndVibrationIsRecorded)
{
    Device &device = Device::current();
    QList<bool> reports;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(
        Device::kRingerSwitchDidChangeNotification,
        [&](const Notification &n) { reports.append(n.userInfo.value(QStringLiteral("silent")).toBool()); }, &owner);
    EXPECT_FALSE(device.isRingerSilent());
    device.setRingerSilent(true);
    device.setRingerSilent(true); // no change, no report
    device.setRingerSilent(false);
    testsupport::drainEvents();
    EXPECT_EQ(reports, (QList<bool>{true, false}));

    device.playSystemSound(Device::kSystemSoundVibrate);
    device.playSystemSound(Device::kSystemSoundVibrate);
    EXPECT_EQ(device.playedSystemSounds(), (QList<int>{4095, 4095}));
    device.reset();
    EXPECT_TRUE(device.playedSystemSounds().isEmpty());
}

TEST(DeviceReports, EverySettingOfTheIdleTimerIsReported)
{
    QList<bool> reports;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(
        ApplicationIdleTimerDisabledDidChangeNotification,
        [&](const Notification &n) { reports.append(n.userInfo.value(QStringLiteral("new")).toBool()); }, &owner);
    Application &app = Application::shared();
    app.setIdleTimerDisabled(true);
    app.setIdleTimerDisabled(false);
    app.setIdleTimerDisabled(false);
    testsupport::drainEvents();
    EXPECT_EQ(reports, (QList<bool>{true, false, false}));
    EXPECT_FALSE(app.isIdleTimerDisabled());
}

TEST(AudioPlayerLoops, LoopsReplayTheSoundAndTheEndComesOnceAfterTheLast)
{
    testsupport::ManualClock clock;
    const int rate = 16000;
    QByteArray pcm(rate / 2 * 2, Qt::Uninitialized); // 0.5 s
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < rate / 2; ++i)
        s[i] = qint16(10000);
    AudioPlayer player(AudioFormat{rate, 1}, pcm);
    int ends = 0;
    player.didFinishPlaying = [&](bool ok, const QString &) { ends += ok ? 1 : 100; };
    player.setNumberOfLoops(2);
    player.setVolume(3.0);
    EXPECT_DOUBLE_EQ(player.volume(), 1.0);
    player.setVolume(0.5);
    EXPECT_DOUBLE_EQ(player.volume(), 0.5);
    EXPECT_TRUE(player.prepareToPlay());
    player.setCurrentTime(0);
    ASSERT_TRUE(player.play());
    clock.advanceMs(1200); // into the third time
    EXPECT_TRUE(player.isPlaying());
    EXPECT_NEAR(player.currentTime(), 0.2, 0.02);
    EXPECT_EQ(ends, 0);
    clock.advanceMs(400);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(player.isPlaying());
    // A new play runs all the loops again.
    ASSERT_TRUE(player.play());
    clock.advanceMs(1200);
    EXPECT_TRUE(player.isPlaying());
    player.stop();
    EXPECT_EQ(ends, 1);
}
