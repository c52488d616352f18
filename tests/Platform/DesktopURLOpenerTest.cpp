// What the platform's URL opener does on the desktop when no handler decides: web addresses go
// to the desktop's browser, phone addresses to the call prompt and from it to the desktop's
// telephone application, the store's to its application or its web page, the settings address
// to the app's settings page, anything else is reported.
#include "TemporaryDesktop.h"
#include "TestSupport.h"

#include <platform/Application.h>
#include <platform/Diagnostics.h>
#include <platform/DispatchQueue.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/KeyboardHostView.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QPointer>

#include <thread>

using namespace platform;

namespace {

// Gives each test a window whose root screen can present the prompt, and a list of the problems
// reported meanwhile. The sink and the language source are shared by the process, so both are
// reset afterwards.
class DesktopURLOpener : public ::testing::Test {
protected:
    void SetUp() override
    {
        setProblemSink([this](const QString &text) { problems << text; });
        window = new Window;
        root = new ViewController;
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // The window goes first, while the sink is still in place, so a problem reported on its
        // way out still has a list to go to.
        delete window;
        setProblemSink({});
        KeyboardHostView::setLanguageSource({});
    }
    // Null when nothing is presented or when what is presented is not an alert.
    AlertController *prompt() const { return qobject_cast<AlertController *>(root->presentedViewController()); }
    // Needs a prompt on show, so the tests check for one before they call this. The title has to
    // match exactly; null means there is no such action.
    AlertAction *action(const QString &title) const
    {
        for (AlertAction *a : prompt()->actions())
            if (a->title() == title)
                return a;
        return nullptr;
    }

    QStringList problems;
    Window *window = nullptr;
    ViewController *root = nullptr;
};

} // namespace

TEST_F(DesktopURLOpener, WebAddressesGoToTheDesktopsBrowser)
{
    Application &app = Application::shared();
    for (const QString &address : {QStringLiteral("https://apps.example/app/id1?x=1"), QStringLiteral("http://127.0.0.1:7180/a.html")}) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_TRUE(app.openURL(QUrl(address)));
        // Has to stop the test here, since the last element of an empty list must not be read.
        ASSERT_FALSE(testsupport::desktopOpenedURLs().isEmpty());
        EXPECT_EQ(testsupport::desktopOpenedURLs().last().toString(), address);
    }
    // Opening a web address asks nothing: no prompt appears on the root screen.
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join('\n'));
}

TEST_F(DesktopURLOpener, PhoneAddressesKeepTheirNumberAndAskBeforeCalling)
{
    // The number is the address's path: digits alone are not a host (an IPv4 address), and a
    // number with a plus and dashes stays valid.
    struct Case {
        QString scheme;
        QString number;
        QString text; // the address as it reaches the opener
    };
    const QList<Case> cases = {
        {QStringLiteral("telprompt"), QStringLiteral("4008208820"), QStringLiteral("telprompt:4008208820")},
        {QStringLiteral("telprompt"), QStringLiteral("+86-138-0013-8000"), QStringLiteral("telprompt:+86-138-0013-8000")},
        {QStringLiteral("tel"), QStringLiteral("13812345678"), QStringLiteral("tel:13812345678")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The number makes the round trip: "tel" and "13812345678" become "tel:13812345678", and
        // the same digits are read back from the built address and from one parsed out of plain
        // text.
        const QUrl url = Application::phoneURL(c.scheme, c.number);
        EXPECT_TRUE(url.isValid());
        EXPECT_EQ(url.toString(), c.text);
        EXPECT_EQ(Application::phoneNumberOfURL(url), c.number);
        EXPECT_EQ(Application::phoneNumberOfURL(QUrl(c.text)), c.number);
    }
    // An address of another scheme has no phone number, so the answer is empty rather than a part
    // of its path.
    EXPECT_EQ(Application::phoneNumberOfURL(QUrl(QStringLiteral("https://x.example/1"))), QString());

    // The prompt speaks the screens' language; "call" hands the number to the desktop's
    // telephone application.
    testsupport::TemporaryDesktop desktop;
    // The application is registered for "tel" alone. The checks below show that "telprompt" can be
    // opened as well, since its calls go out as "tel" addresses.
    desktop.addApplication(QStringLiteral("org.example.Phone.desktop"), QStringLiteral("%u"), {QStringLiteral("tel")});
    desktop.registerHandler(QStringLiteral("tel"), QStringLiteral("org.example.Phone.desktop"));
    EXPECT_TRUE(Application::shared().canOpenURL(QUrl(QStringLiteral("tel:1"))));
    EXPECT_TRUE(Application::shared().canOpenURL(QUrl(QStringLiteral("telprompt:1"))));
    struct Prompt {
        QString language;
        QString title;
        QString call;
        QString cancel;
    };
    const QList<Prompt> prompts = {
        {QStringLiteral("zh-Hans"), QStringLiteral("呼叫 4008208820?"), QStringLiteral("呼叫"), QStringLiteral("取消")},
        {QStringLiteral("en"), QStringLiteral("Call 4008208820?"), QStringLiteral("Call"), QStringLiteral("Cancel")},
        {QStringLiteral("th"), QStringLiteral("โทร 4008208820?"), QStringLiteral("โทร"), QStringLiteral("ยกเลิก")},
    };
    for (const Prompt &p : prompts) {
        SCOPED_TRACE(p.language.toStdString());
        // The language is captured by value because the source outlives this pass of the loop. The
        // last one, Thai, stays in force after the loop, which is why the call further down is
        // tapped by its Thai title.
        KeyboardHostView::setLanguageSource([p] { return p.language; });
        problems.clear();
        // True means that the prompt was put up; nothing has been dialled at this point.
        EXPECT_TRUE(Application::shared().openURL(Application::phoneURL(QStringLiteral("telprompt"), QStringLiteral("4008208820"))));
        ASSERT_NE(prompt(), nullptr);
        EXPECT_EQ(prompt()->title(), p.title);
        ASSERT_NE(action(p.cancel), nullptr);
        ASSERT_NE(action(p.call), nullptr);
        EXPECT_EQ(action(p.cancel)->style(), AlertAction::Style::Cancel);
        // Cancel: nothing is dialled.
        EXPECT_TRUE(prompt()->tapAction(action(p.cancel)));
        // The prompt's going is checked after the events are drained, so the next pass starts with
        // nothing presented.
        testsupport::drainEvents();
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_TRUE(problems.isEmpty());
        // The same desktop serves all three languages, so this also shows that no earlier pass
        // started the telephone application.
        EXPECT_TRUE(desktop.launchedWith(QStringLiteral("org.example.Phone.desktop")).isEmpty());
    }
    // Call: the telephone application gets the number as a "tel:" address, whichever phone
    // scheme asked.
    EXPECT_TRUE(Application::shared().openURL(Application::phoneURL(QStringLiteral("telprompt"), QStringLiteral("+86-138-0013-8000"))));
    ASSERT_NE(prompt(), nullptr);
    EXPECT_TRUE(prompt()->tapAction(action(QStringLiteral("โทร"))));
    // The "telprompt" address arrives as "tel:", with the plus and the dashes of the number kept.
    EXPECT_EQ(desktop.waitForLaunch(QStringLiteral("org.example.Phone.desktop")), QStringList{QStringLiteral("tel:+86-138-0013-8000")});
    testsupport::drainEvents();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join('\n'));
    // The number went to the telephone application and not to the browser as well.
    EXPECT_TRUE(testsupport::desktopOpenedURLs().isEmpty());
}

// No application is registered for "tel" here, so the prompt appears as a message with one button
// instead of an offer to call.
TEST_F(DesktopURLOpener, WithoutATelephoneApplicationThePromptSaysNothingHereCalls)
{
    KeyboardHostView::setLanguageSource([] { return QStringLiteral("en"); });
    Application &app = Application::shared();
    EXPECT_FALSE(app.canOpenURL(QUrl(QStringLiteral("tel:4008208820"))));
    EXPECT_FALSE(app.canOpenURL(QUrl(QStringLiteral("telprompt:4008208820"))));
    // The result is false although a prompt appears, because the address was not opened.
    EXPECT_FALSE(app.openURL(Application::phoneURL(QStringLiteral("telprompt"), QStringLiteral("4008208820"))));
    ASSERT_NE(prompt(), nullptr);
    EXPECT_EQ(prompt()->title(), QStringLiteral("Call 4008208820?"));
    EXPECT_EQ(prompt()->message(), QStringLiteral("No app on this computer can make phone calls."));
    ASSERT_EQ(prompt()->actions().size(), 1);
    EXPECT_EQ(prompt()->actions().first()->title(), QStringLiteral("OK"));
    // The two questions above reported nothing; the one report comes from the attempt to open.
    EXPECT_EQ(problems.size(), 1) << "logged once, where it is handled";
    EXPECT_TRUE(prompt()->tapAction(prompt()->actions().first()));
    testsupport::drainEvents();
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(DesktopURLOpener, StoreAddressesGoToTheStoreApplicationElseToTheStoresWebPage)
{
    Application &app = Application::shared();
    const QUrl store(QStringLiteral("itms-apps://apps.example/cn/app/unzip/id649649718?l=en&mt=8"));
    // No store application: the same page on the web, in the browser.
    EXPECT_TRUE(app.canOpenURL(store));
    EXPECT_TRUE(app.openURL(store));
    // The scheme alone changes, from "itms-apps" to "https". Host, path and query are carried
    // over, both query items included.
    EXPECT_EQ(testsupport::desktopOpenedURLs(),
              QList<QUrl>{QUrl(QStringLiteral("https://apps.example/cn/app/unzip/id649649718?l=en&mt=8"))});
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join('\n'));

    // A store application registered for the scheme takes the address as it is.
    testsupport::TemporaryDesktop desktop;
    desktop.addApplication(QStringLiteral("org.example.Store.desktop"), QStringLiteral("%u"), {QStringLiteral("itms-apps")});
    desktop.registerHandler(QStringLiteral("itms-apps"), QStringLiteral("org.example.Store.desktop"));
    EXPECT_TRUE(app.openURL(store));
    EXPECT_EQ(desktop.waitForLaunch(QStringLiteral("org.example.Store.desktop")), QStringList{store.toString()});
    // Still the one address from the first half: with a store application present the web page is
    // not opened too.
    EXPECT_EQ(testsupport::desktopOpenedURLs().size(), 1);
}

TEST_F(DesktopURLOpener, TheSettingsAddressOpensTheSettingsPageInstalled)
{
    Application &app = Application::shared();
    const QUrl settings = Application::openSettingsURL();
    EXPECT_EQ(settings.scheme(), QStringLiteral("app-settings"));
    // None installed: nothing opens it.
    EXPECT_FALSE(app.canOpenURL(settings));
    // Before a page is set, the settings address is treated like any that nothing opens, with
    // false and one report.
    EXPECT_FALSE(app.openURL(settings));
    EXPECT_EQ(problems.size(), 1);
    int shown = 0;
    // The page refers to a local counter, so it has to be taken away again before the test ends.
    app.setSettingsPage([&shown] { ++shown; });
    EXPECT_TRUE(app.canOpenURL(settings));
    EXPECT_TRUE(app.openURL(settings));
    EXPECT_EQ(shown, 1);
    // From another thread: shown on the main thread.
    bool onMain = false;
    app.setSettingsPage([&] { onMain = isMainThread(); ++shown; });
    // The join waits for the call on the other thread, not for the page. The main thread is
    // blocked until then, so the page can be shown only once it handles events again.
    std::thread([&app, settings] { app.openURL(settings); }).join();
    // Handles events until the second showing has happened. The flag is set before the counter
    // goes up, so it is valid once the counter reads 2.
    EXPECT_TRUE(testsupport::waitUntil([&] { return shown == 2; }));
    EXPECT_TRUE(onMain);
    app.setSettingsPage(nullptr);
    // The report from before the page was set is still the only one, so the opening from the other
    // thread was not reported either.
    EXPECT_EQ(problems.size(), 1);
    EXPECT_TRUE(testsupport::desktopOpenedURLs().isEmpty());
}

TEST_F(DesktopURLOpener, OtherSchemesAreReportedAsUnopenable)
{
    // "telprompt:" has no number to call, so it ends here like an unknown scheme, without a
    // prompt.
    for (const QString &address : {QStringLiteral("weixin://dl/business?token=secret"), QStringLiteral("baidumap://map?token=secret"),
                                   QStringLiteral("telprompt:")}) {
        SCOPED_TRACE(address.toStdString());
        // Cleared for each address, so the count of one below belongs to the current one.
        problems.clear();
        EXPECT_FALSE(Application::shared().openURL(QUrl(address)));
        ASSERT_EQ(problems.size(), 1);
        EXPECT_FALSE(problems.first().contains(QStringLiteral("secret"))) << "only the scheme is told";
    }
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(testsupport::desktopOpenedURLs().isEmpty());
    // A handler still decides alone.
    Application::shared().setOpenURLHandler([](const QUrl &) { return true; });
    // A web address would otherwise go to the browser. The handler's true becomes the result, and
    // the browser's list stays empty.
    EXPECT_TRUE(Application::shared().openURL(QUrl(QStringLiteral("https://x.example/"))));
    EXPECT_TRUE(testsupport::desktopOpenedURLs().isEmpty());
}
