// The picker's bar under the app's navigation theme, whose tint is white on a white bar.
#include "TestSupport.h"

#include "KVFilePickerController.h"
#include "KVLocalizedHelper.h"
#include "KVNavigationController.h"

#include <platform/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// The picker presented in its navigation container over a plain screen of the window.
struct PresentedPicker {
    ViewController *root;
    KVFilePickerController *picker;
    KVNavigationController *nav;
};

PresentedPicker presentPicker(Window &window)
{
    auto *root = new ViewController;
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    auto *picker = new KVFilePickerController;
    auto *nav = new KVNavigationController(picker);
    root->presentViewController(nav, false);
    testsupport::drainEvents();
    return {root, picker, nav};
}

} // namespace

TEST(KVFilePickerBar, TheCancelItemStaysBlackOnAWhiteTintedBarAndCloses)
{
    Window window;
    const auto [root, picker, nav] = presentPicker(window);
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

TEST(KVFilePickerBar, ItsTextsFollowTheLanguageTheAppShows)
{
    struct Case {
        KVLanguageType type;
        QString title, cancel, send;
    };
    const Case cases[] = {
        {KVLanguageTypeChinese, QStringLiteral("选择文件"), QStringLiteral("取消"), QStringLiteral("发送")},
        {KVLanguageTypeEnglish, QStringLiteral("Choose a File"), QStringLiteral("Cancel"), QStringLiteral("Send")},
        {KVLanguageTypeThai, QStringLiteral("เลือกไฟล์"), QStringLiteral("ยกเลิก"), QStringLiteral("ส่ง")},
    };
    // The helper lives for the process and, once made, answers the picker's texts: the next
    // case of this binary finds it in Chinese, as the picker's texts are without it.
    struct BackToChinese {
        ~BackToChinese() { KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans")); }
    } backToChinese;
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        // The language the user chose (stored), its tables in use.
        KVLocalizedHelper &helper = KVLocalizedHelper::shared();
        platform::UserDefaults::standard().setValue(QStringLiteral("userLanguage"), helper.languageStringWithType(c.type));
        helper.changeBundle(helper.languageStringWithType(c.type));
        Window window;
        const auto [root, picker, nav] = presentPicker(window);
        EXPECT_EQ(picker->title(), c.title);
        auto *cancel = qobject_cast<Button *>(nav->navigationBar()->leftItemViews().value(0));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->currentTitle(), c.cancel);
        EXPECT_EQ(picker->sendButton()->currentTitle(), c.send);
    }
}
