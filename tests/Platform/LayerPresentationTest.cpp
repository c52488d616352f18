// A screen of a layer (a window over the app's window, as the call window) presents over itself
// inside that layer and dismisses from there; the app's window keeps its own screens.
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/ui/Animation.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

using namespace platform;

TEST(LayerPresentation, AScreenOfALayerPresentsAndDismissesInThatLayer)
{
    Animation::setAnimationsEnabled(false);
    Window app;
    auto *home = new ViewController;
    app.setRootViewController(home);
    app.makeKeyAndVisible();
    Window layer(&app);
    layer.setFrame(QRectF(0, 0, 375, 812));
    auto *inLayer = new ViewController;
    layer.setRootViewController(inLayer);
    layer.show();
    testsupport::drainEvents();

    auto *prompt = new ViewController;
    inLayer->presentViewController(prompt, false);
    testsupport::drainEvents();
    EXPECT_EQ(inLayer->presentedViewController(), prompt);
    EXPECT_EQ(layer.presentationLayers(), (QList<ViewController *>{inLayer, prompt}));
    EXPECT_EQ(app.presentationLayers(), QList<ViewController *>{home});
    ASSERT_TRUE(prompt->isViewLoaded());
    EXPECT_TRUE(layer.isAncestorOf(prompt->view()));

    // Dismissed from either end of the presentation.
    prompt->dismissViewControllerAnimated(false);
    testsupport::drainEvents();
    EXPECT_EQ(inLayer->presentedViewController(), nullptr);
    EXPECT_EQ(layer.presentationLayers(), QList<ViewController *>{inLayer});
    auto *again = new ViewController;
    inLayer->presentViewController(again, false);
    testsupport::drainEvents();
    inLayer->dismissViewControllerAnimated(false);
    testsupport::drainEvents();
    EXPECT_EQ(inLayer->presentedViewController(), nullptr);

    // The app's window presents over its own screens as before.
    auto *alert = new ViewController;
    home->presentViewController(alert, false);
    testsupport::drainEvents();
    EXPECT_EQ(app.presentationLayers(), (QList<ViewController *>{home, alert}));
    home->dismissViewControllerAnimated(false);
    testsupport::drainEvents();
}
