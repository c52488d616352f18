// The privacy consent card: its width on narrow and wide screens, the links found in the
// localised texts and where they lead, in Chinese and English.
#include "KVInterfaceConfig.h"
#include "KVAppComposition.h"
#include "KVLocalizedHelper.h"
#include "KVNavigationController.h"
#include "KVPrivacyPolicyAlertController.h"
#include "KVWebViewController.h"
#include "TestSupport.h"

#include <platform/Application.h>
#include <platform/ui/AttributedString.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/NavigationBar.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Label.h>
#include <platform/ui/TextView.h>
#include <platform/ui/View.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh window whose root is an empty controller, and present() lays the card
// over that root. The language belongs to a shared helper that outlives the fixture, so it is set
// to Chinese before a test and put back after it; a test that ends in English would otherwise hand
// that on to the next.
class ConsentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        window = new platform::Window;
        root = new platform::ViewController;
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        delete window;
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        testsupport::drainEvents();
    }

    // The card goes up inside its own navigation controller, because the agreement pages open on
    // that controller's stack. Presenting without animation and then draining events leaves the
    // card ready to measure on return. Dismiss the card before calling this again.
    KVPrivacyPolicyAlertController *present()
    {
        auto *card = new KVPrivacyPolicyAlertController(KVAppComposition::screenLinks());
        auto *nav = new KVNavigationController(card);
        nav->setModalPresentationStyle(platform::ModalPresentationStyle::Custom);
        root->presentViewController(nav, false);
        testsupport::drainEvents();
        return card;
    }

    // The link values of the agreement text and the texts that carry them.
    static QList<QPair<QString, QString>> links(const platform::TextView *view)
    {
        QList<QPair<QString, QString>> out;
        const platform::AttributedString text = view->attributedText();
        // Runs without a link are skipped and the others keep their order in the text, which lets
        // the caller check them by index. A link split over two runs would give two entries.
        for (const auto &run : text.runs())
            if (run.attributes.link)
                out.append({run.attributes.link->toString(), run.text});
        return out;
    }

    platform::Window *window = nullptr;
    platform::ViewController *root = nullptr;
};

} // namespace

TEST_F(ConsentTest, CardIsAtLeast300WideAndHoldsItsButtonsAtTheBottom)
{
    struct Case {
        int screenWidth;
        double cardWidth;
    };
    // The card leaves 30 on each side but does not go below 300: 375 - 60 = 315 and 414 - 60 =
    // 354, while 320 - 60 = 260 is raised to 300.
    for (const Case &c : {Case{320, 300}, Case{375, 315}, Case{414, 354}}) {
        SCOPED_TRACE(c.screenWidth);
        window->resize(c.screenWidth, 736);
        KVPrivacyPolicyAlertController *card = present();
        card->view()->resize(c.screenWidth, 736);
        testsupport::drainEvents();
        const QRectF frame = card->cardView()->frame();
        EXPECT_DOUBLE_EQ(frame.width(), c.cardWidth);
        EXPECT_NEAR(frame.center().x(), c.screenWidth / 2.0, 0.5);
        // The button's frame is relative to the card, so its bottom is compared with the card's
        // height and not with the card's bottom edge on the screen.
        EXPECT_DOUBLE_EQ(frame.height() - card->agreeButton()->frame().bottom(), 21);
        EXPECT_DOUBLE_EQ(card->refuseButton()->frame().width(), card->agreeButton()->frame().width());
        EXPECT_DOUBLE_EQ(card->agreeButton()->frame().left() - card->refuseButton()->frame().right(), 19);
        EXPECT_GE(card->agreementTextView()->frame().height(), 100);
        EXPECT_GT(card->refuseButton()->borderWidth(), 0) << "the decline button has its hairline";
        // Taken down before the next width, so that the following present() starts from a root
        // that shows nothing.
        root->dismissViewControllerAnimated(false);
        testsupport::drainEvents();
    }
}

TEST_F(ConsentTest, LinksAreFoundInTheLocalisedTextsAndOpenTheirPagesInsideTheCard)
{
    struct Case {
        const char *language;
        const char *privacyText;
        const char *userText;
        const char *shot;
    };
    for (const Case &c : {Case{"zh-Hans", "《维朗隐私权政策》", "《维朗用户协议》", "consent_zh"},
                          Case{"en", "\"Privacy Policy\"", "\"User Agreement\"", "consent_en"}}) {
        SCOPED_TRACE(c.language);
        // The language has to change before the card is built, since the texts checked below are
        // the ones the new card carries.
        KVLocalizedHelper::shared().changeBundle(QString::fromLatin1(c.language));
        window->resize(375, 812);
        KVPrivacyPolicyAlertController *card = present();
        const auto found = links(card->agreementTextView());
        // An assertion that stops the test, because the next two lines index into the list.
        ASSERT_EQ(found.size(), 2);
        // The link value is the same in both languages and only the visible text differs; the
        // quotation marks are part of the linked text.
        EXPECT_EQ(found[0], qMakePair(QStringLiteral("privateProtocol"), QString::fromUtf8(c.privacyText)));
        EXPECT_EQ(found[1], qMakePair(QStringLiteral("userProtocol"), QString::fromUtf8(c.userText)));
        testsupport::screenshot(window, QString::fromLatin1(c.shot));

        struct Link {
            const char *value;
            QString address;
        };
        // Both links are followed from the same card, so each round has to end with the card on
        // top again.
        for (const Link &link : {Link{"privateProtocol", KVInterfaceConfig::shared().privacyUrl()},
                                 Link{"userProtocol", KVInterfaceConfig::shared().userProtocolUrl()}}) {
            SCOPED_TRACE(link.value);
            // False tells the text view not to follow the link. The values are bare words without
            // a scheme, which only the card can turn into a page.
            EXPECT_FALSE(card->shouldInteractWithURL(card->agreementTextView(), QUrl(QString::fromLatin1(link.value)), {}))
                << "the card opens the page itself";
            // The page is expected on top as soon as the call returns. If the card were still
            // there, the cast would give null and the test would stop.
            auto *page = qobject_cast<KVWebViewController *>(card->navigationController()->topViewController());
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->url(), link.address);
            EXPECT_FALSE(page->isShareEnable());
            // The page shows as the agreement pages of the mine tab do: under the navigation
            // bar, which holds its title and the back arrow.
            testsupport::drainEvents();
            platform::NavigationController *nav = card->navigationController();
            EXPECT_FALSE(nav->isNavigationBarHidden());
            EXPECT_TRUE(nav->navigationBar()->isVisibleTo(window));
            // The title is set by hand, so the check does not depend on the page loading.
            page->navigationItem()->setTitle(QStringLiteral("Privacy"));
            testsupport::drainEvents();
            EXPECT_TRUE(nav->navigationBar()->findChildren<platform::Label *>().size() > 0);
            bool titleShown = false;
            // The bar may hold several labels; one that both has the text and is visible is
            // enough.
            for (platform::Label *label : nav->navigationBar()->findChildren<platform::Label *>())
                titleShown = titleShown || (label->text() == QStringLiteral("Privacy") && label->isVisibleTo(window));
            EXPECT_TRUE(titleShown);
            platform::BarButtonItem *back = page->navigationItem()->leftBarButtonItem();
            ASSERT_NE(back, nullptr);
            ASSERT_NE(back->customView(), nullptr);
            EXPECT_TRUE(back->customView()->isVisibleTo(window));
            // Both points are mapped to the window, as the page and the bar have different
            // parents. The page's top may touch the bar's lower edge but not lie above it.
            EXPECT_GE(page->view()->mapTo(window, QPoint(0, 0)).y(),
                      nav->navigationBar()->mapTo(window, QPoint(0, nav->navigationBar()->height())).y())
                << "the page starts under the bar";
            testsupport::tap(back->customView());
            // Leaving the page may take some turns of the event loop, so the card's return is
            // waited for before the bar is checked.
            ASSERT_TRUE(testsupport::waitUntil([&] { return nav->topViewController() == card; }));
            testsupport::drainEvents();
            EXPECT_TRUE(nav->isNavigationBarHidden()) << "the card itself shows no bar";
        }
        EXPECT_TRUE(card->shouldInteractWithURL(card->agreementTextView(), QUrl("https://example.com/other"), {}))
            << "other links keep the default handling";
        root->dismissViewControllerAnimated(false);
        testsupport::drainEvents();
    }
}
