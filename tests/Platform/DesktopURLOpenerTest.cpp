// What the platform's URL opener does on the desktop when no handler decides: web addresses go
// to the desktop's browser, phone addresses to the call prompt, anything else is reported.
#include "TestSupport.h"

#include <platform/Application.h>
#include <platform/Diagnostics.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/KeyboardHostView.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QPointer>

using namespace platform;

namespace {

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
        delete window;
        setProblemSink({});
        KeyboardHostView::setLanguageSource({});
    }
    AlertController *prompt() const { return qobject_cast<AlertController *>(root->presentedViewController()); }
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
        ASSERT_FALSE(testsupport::desktopOpenedURLs().isEmpty());
        EXPECT_EQ(testsupport::desktopOpenedURLs().last().toString(), address);
    }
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
        const QUrl url = Application::phoneURL(c.scheme, c.number);
        EXPECT_TRUE(url.isValid());
        EXPECT_EQ(url.toString(), c.text);
        EXPECT_EQ(Application::phoneNumberOfURL(url), c.number);
        EXPECT_EQ(Application::phoneNumberOfURL(QUrl(c.text)), c.number);
    }
    EXPECT_EQ(Application::phoneNumberOfURL(QUrl(QStringLiteral("https://x.example/1"))), QString());

    // The prompt speaks the screens' language; "call" writes the call to the log (no phone here).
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
        KeyboardHostView::setLanguageSource([p] { return p.language; });
        problems.clear();
        EXPECT_TRUE(Application::shared().openURL(Application::phoneURL(QStringLiteral("telprompt"), QStringLiteral("4008208820"))));
        ASSERT_NE(prompt(), nullptr);
        EXPECT_EQ(prompt()->title(), p.title);
        ASSERT_NE(action(p.cancel), nullptr);
        ASSERT_NE(action(p.call), nullptr);
        EXPECT_EQ(action(p.cancel)->style(), AlertAction::Style::Cancel);
        // Cancel: nothing is dialled.
        EXPECT_TRUE(prompt()->tapAction(action(p.cancel)));
        testsupport::drainEvents();
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_TRUE(problems.isEmpty());
        // Call: the call goes to the log.
        Application::shared().openURL(Application::phoneURL(QStringLiteral("tel"), QStringLiteral("4008208820")));
        ASSERT_NE(prompt(), nullptr);
        EXPECT_TRUE(prompt()->tapAction(action(p.call)));
        testsupport::drainEvents();
        EXPECT_EQ(root->presentedViewController(), nullptr);
        ASSERT_EQ(problems.size(), 1);
        EXPECT_TRUE(problems.first().contains(QStringLiteral("4008208820"))) << qPrintable(problems.first());
    }
    EXPECT_TRUE(testsupport::desktopOpenedURLs().isEmpty());
}

TEST_F(DesktopURLOpener, OtherSchemesAreReportedAsUnopenable)
{
    for (const QString &address : {QStringLiteral("itms-apps://itunes.example/app/id1"), QStringLiteral("baidumap://map?token=secret"),
                                   QStringLiteral("telprompt:")}) {
        SCOPED_TRACE(address.toStdString());
        problems.clear();
        EXPECT_FALSE(Application::shared().openURL(QUrl(address)));
        ASSERT_EQ(problems.size(), 1);
        EXPECT_FALSE(problems.first().contains(QStringLiteral("secret"))) << "only the scheme is told";
    }
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(testsupport::desktopOpenedURLs().isEmpty());
    // A handler still decides alone.
    Application::shared().setOpenURLHandler([](const QUrl &) { return true; });
    EXPECT_TRUE(Application::shared().openURL(QUrl(QStringLiteral("https://x.example/"))));
    EXPECT_TRUE(testsupport::desktopOpenedURLs().isEmpty());
}
