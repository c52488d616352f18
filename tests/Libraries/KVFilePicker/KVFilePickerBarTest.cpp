// The picker's bar under the app's navigation theme, whose tint is white on a white bar.
#include "TestSupport.h"

#include "KVFilePickerController.h"
#include "KVNavigationController.h"

#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

using namespace platform;

TEST(KVFilePickerBar, TheCancelItemStaysBlackOnAWhiteTintedBarAndCloses)
{
    Window window;
    auto *root = new ViewController;
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    auto *picker = new KVFilePickerController;
    auto *nav = new KVNavigationController(picker);
    root->presentViewController(nav, false);
    testsupport::drainEvents();
    nav->navigationBar()->setBarTintColor(Qt::white);
    nav->navigationBar()->setTintColor(Qt::white);
    testsupport::drainEvents();

    const QList<QWidget *> left = nav->navigationBar()->leftItemViews();
    ASSERT_EQ(left.size(), 1);
    auto *cancel = qobject_cast<Button *>(left.first());
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->currentTitle(), QStringLiteral("取消"));
    EXPECT_EQ(cancel->titleLabel()->textColor(), QColor(Qt::black)) << "white on the white bar cannot be seen";
    EXPECT_EQ(cancel->titleLabel()->font().pixelSize(), 17);

    testsupport::tap(cancel);
    EXPECT_TRUE(testsupport::waitUntil([&] { return root->presentedViewController() == nullptr; }));
}
