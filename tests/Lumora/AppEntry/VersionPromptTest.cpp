// The update prompt: optional and forced, the title by version, which addresses "升级" opens.
#include "KVGradientButton.h"
#include "KVAppComposition.h"
#include "KVLocalizedHelper.h"
#include "KVVersionUpdateController.h"
#include "TestSupport.h"

#include <platform/Application.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/TextView.h>
#include <platform/ui/View.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

namespace {

// Shows the update prompt over a plain root controller and checks its layout, its title, when it
// closes and which addresses its update button hands to the application. SetUp builds a key window
// around the root, and present() fills in a prompt, shows it without animation and drains the
// events. The tests then tap its buttons and read the outcome from the root's presented controller
// and the application's list of opened addresses.
class VersionPromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The titles asserted are the Chinese ones, whatever language the machine has.
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        window = new platform::Window;
        root = new platform::ViewController;
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // The window goes first, and the events still queued are then handled here instead of
        // during the next test.
        delete window;
        testsupport::drainEvents();
    }

    // Shows a prompt and returns it for inspection. The pointer is meant for use while the prompt
    // is up: once a test has closed it, it asks root for the state instead.
    KVVersionUpdateController *present(bool forced, const QString &version, const QString &url,
                                       const QString &content = QStringLiteral("修复了已知问题，提升了通话质量。"))
    {
        auto *prompt = new KVVersionUpdateController(KVAppComposition::screenLinks());
        // The fields are filled in before presenting, so the prompt has its mode, version and text
        // by the time it is shown.
        prompt->forceUpdate = forced;
        prompt->targetVersion = version;
        prompt->targetUrl = url;
        prompt->updateContent = content;
        root->presentViewController(prompt, false);
        testsupport::drainEvents();
        return prompt;
    }

    platform::Window *window = nullptr;
    platform::ViewController *root = nullptr;
};

} // namespace

// A known version gives the question as title, and not being forced gives the close button.
TEST_F(VersionPromptTest, OptionalPromptOpensTheAddressAndCloses)
{
    KVVersionUpdateController *prompt = present(false, QStringLiteral("9.0"), QStringLiteral("https://example.com/app"));
    EXPECT_EQ(prompt->modalPresentationStyle(), platform::ModalPresentationStyle::Custom);
    EXPECT_EQ(prompt->titleLabel()->text(), QStringLiteral("是否升级到新版本？"));
    ASSERT_NE(prompt->closeButton(), nullptr);
    const QRectF card = prompt->cardView()->frame();
    EXPECT_DOUBLE_EQ(card.left(), 35);
    EXPECT_DOUBLE_EQ(card.right(), prompt->view()->width() - 35);
    EXPECT_NEAR(card.center().y(), prompt->view()->height() / 2, 0.5);
    EXPECT_DOUBLE_EQ(prompt->contentTextView()->frame().height(), 100);
    EXPECT_DOUBLE_EQ(prompt->updateButton()->frame().height(), 36);
    // The button's frame is relative to the card, so this is the gap of 20 left beneath it inside
    // the card.
    EXPECT_DOUBLE_EQ(card.height() - prompt->updateButton()->frame().bottom(), 20);
    // The close button sits outside the card, 20 below its bottom edge, and is measured in the
    // same coordinates as the card.
    EXPECT_DOUBLE_EQ(prompt->closeButton()->frame().top(), card.bottom() + 20);
    EXPECT_NEAR(prompt->closeButton()->frame().center().x(), prompt->view()->width() / 2, 1.0); // whole points
    testsupport::screenshot(window, QStringLiteral("version_prompt_optional"));

    testsupport::tap(prompt->updateButton());
    // Comparing whole lists also proves that one tap opened the address exactly once.
    EXPECT_EQ(platform::Application::shared().openedURLs(), QList<QUrl>{QUrl(QStringLiteral("https://example.com/app"))});
    // On the desktop the address opens in the browser.
    ASSERT_EQ(testsupport::desktopOpenedURLs().size(), 1);
    EXPECT_EQ(testsupport::desktopOpenedURLs().first().toString(), QStringLiteral("https://example.com/app"));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(VersionPromptTest, ClosingOptionalPromptOpensNothing)
{
    // With an empty version the title falls back to the plain announcement.
    KVVersionUpdateController *prompt = present(false, QString(), QStringLiteral("https://example.com/app"));
    EXPECT_EQ(prompt->titleLabel()->text(), QStringLiteral("有新版本"));
    testsupport::tap(prompt->closeButton());
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(platform::Application::shared().openedURLs().isEmpty());
}

// A forced prompt has no close button, and its update button opens the address without dismissing
// it. Two taps therefore leave the same prompt up and two addresses opened.
TEST_F(VersionPromptTest, ForcedPromptStaysAfterEveryTap)
{
    KVVersionUpdateController *prompt = present(true, QStringLiteral("9.0"), QStringLiteral("http://example.com/app.apk"));
    EXPECT_EQ(prompt->closeButton(), nullptr);
    testsupport::screenshot(window, QStringLiteral("version_prompt_forced"));
    testsupport::tap(prompt->updateButton());
    testsupport::tap(prompt->updateButton());
    EXPECT_EQ(root->presentedViewController(), prompt);
    EXPECT_EQ(platform::Application::shared().openedURLs().size(), 2);
}

TEST_F(VersionPromptTest, OnlyWebAddressesOpen)
{
    struct Case {
        const char *url;
        bool opens;
    };
    for (const Case &c : {Case{"https://example.com/app", true}, Case{"http://example.com/app", true},
                          Case{"", false}, Case{"itms-services://?action=download-manifest", false},
                          Case{"javascript:alert(1)", false}, Case{"file:///etc/passwd", false},
                          Case{"tkm://index", false}, Case{"https://", false}}) {
        SCOPED_TRACE(c.url);
        // Clears the opened addresses of the previous pass. Without it the second case would count
        // 2 instead of 1.
        platform::Application::shared().reset();
        present(false, QStringLiteral("9.0"), QString::fromLatin1(c.url));
        // Taken from root and not from present(), so the pass also proves that a prompt is really
        // up after the previous one closed.
        auto *prompt = qobject_cast<KVVersionUpdateController *>(root->presentedViewController());
        ASSERT_NE(prompt, nullptr);
        testsupport::tap(prompt->updateButton());
        EXPECT_EQ(platform::Application::shared().openedURLs().size(), c.opens ? 1 : 0);
        EXPECT_EQ(root->presentedViewController(), nullptr) << "an optional prompt closes either way";
    }
}

// The card keeps its height however long the description is; the text view scrolls instead. The
// address stays empty because the update button is never tapped here.
TEST_F(VersionPromptTest, LongDescriptionScrollsInsideTheCard)
{
    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines << QStringLiteral("%1. 新增功能说明").arg(i);
    KVVersionUpdateController *shortOne = present(false, QStringLiteral("9.0"), QString());
    // Copied as a number before the first prompt closes, so the comparison below does not need
    // that prompt any more.
    const double shortHeight = shortOne->cardView()->frame().height();
    // Closes the first prompt so that root is free to present the second.
    shortOne->colseClicked();
    KVVersionUpdateController *longOne = present(false, QStringLiteral("9.0"), QString(), lines.join(QLatin1Char('\n')));
    EXPECT_DOUBLE_EQ(longOne->cardView()->frame().height(), shortHeight);
    // Measures the thirty lines at the view's own width with practically unlimited height. More
    // than 100, the view's fixed height, means the text cannot fit without scrolling.
    EXPECT_GT(longOne->contentTextView()->sizeThatFits(QSizeF(longOne->contentTextView()->width(), 1e6)).height(), 100);
    EXPECT_TRUE(longOne->contentTextView()->isScrollEnabled());
    EXPECT_FALSE(longOne->contentTextView()->isEditable());
}
