// The sign-in screen against the in-process server's sign-in methods: the phone field's rule,
// the country, code requests and their count-down, the code never shown, automatic and single
// sign-in, failures; and a new user's whole road from a fresh home to the home tab.
#include "KVApp.h"
#include "ShellFixture.h"
#include "KVAppComposition.h"

#include "KVCountryCodeView.h"
#include "KVGradientButton.h"
#include "KVLoginAccountController.h"
#include "KVPhoneFieldRule.h"
#include "KVPrivacyPolicyAlertController.h"

#include <LoginService.h>
#include <ServerMethods.h>
#include <SmsGateway.h>
#include <UserService.h>

#include <TestSupport.h>

#include <platform/NotificationCenter.h>
#include <platform/ui/Button.h>
#include <platform/ui/CountDownButton.h>
#include <platform/ui/Keyboard.h>
#include <platform/ui/Label.h>
#include <platform/ui/ProgressHUD.h>
#include <platform/ui/TextField.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>

using testsupport::waitUntil;

namespace {

// Keeps the codes the server sends (on the server's thread).
class RecordingGateway : public lumora::SmsGateway {
public:
    // Files the code under the phone number exactly as the server passes it, so codeFor must be
    // asked with the same digits. A later code for a number replaces the earlier one; the two
    // unnamed arguments are dropped.
    bool sendCode(const QString &phone, const QString &, const QString &code, Kind) override
    {
        std::lock_guard lock(m_mutex);
        m_codes[phone] = code;
        return true;
    }
    // Gives the last code sent to the number, or an empty string if there was none. The tests call
    // it once the count-down runs, because that shows the code request has been answered.
    QString codeFor(const QString &phone) const
    {
        std::lock_guard lock(m_mutex);
        return m_codes.value(phone);
    }

private:
    // Guards m_codes, which the server's thread writes while the test's thread reads. It is
    // mutable so that the const codeFor can lock it too.
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_codes;
};

// Typing into a text input's editor.
void type(QWidget *input, const QString &text) { testsupport::typeText(input->focusProxy() ? input->focusProxy() : input, text); }

// One press of the delete key in a text input, as the machine's keyboard gives it.
void backspace(QWidget *input)
{
    // QCoreApplication::sendEvent delivers to exactly the object it is given and does not follow a
    // focus proxy, so the inner editor has to be looked up first.
    QWidget *editor = input->focusProxy() ? input->focusProxy() : input;
    // sendEvent handles the event before it returns and does not take it over, so both events can
    // live on the stack.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(editor, &release);
}

// Reads what the progress display over a view says at this moment. A null view, no display and a
// hidden one all give an empty string, so a check that some text is absent also passes once the
// display has gone.
QString hudText(QWidget *view)
{
    platform::ProgressHUD *hud = view ? platform::ProgressHUD::HUDForView(view) : nullptr;
    if (!hud || hud->isHidden())
        return {};
    // The two labels are joined with nothing between them, so an exact comparison with a message
    // works whichever label carries it.
    return hud->label()->text() + hud->detailsLabel()->text();
}

} // namespace

// Each row hands the rule an edited text and cursor plus the state before the edit. The cursor is
// kept by counting the digits in front of it: "138 013 8000" with cursor 5 has four digits before
// it, and after regrouping to "138 0138 000" the place behind the fourth digit is 5 again.
TEST(PhoneFieldRuleTest, KeepsDigitsGroupsThemAndKeepsTheCursorByItsDigit)
{
    struct Case {
        const char *what;
        QString previous;
        int previousCursor;
        QString edited;
        // Position in the edited text, counted in characters with spaces, letters and dashes
        // included. In "1a3" cursor 2 has only one digit before it, so the cleaned text "13" gets
        // cursor 1.
        int cursor;
        // Decided by the number of digits, not by the characters: "138-0013-8000" has eleven and
        // is taken, while the same number with "+86 " in front has thirteen and is refused as a
        // whole rather than cut short.
        bool accepted;
        // In the refused rows text and newCursor equal previous and previousCursor, since a
        // refusal puts the field back as it was before the edit.
        QString text;
        int newCursor;
    };
    const Case cases[] = {
        {"first digit", "", 0, "1", 1, true, "1", 1},
        {"fourth digit opens the second group", "138", 3, "1380", 4, true, "138 0", 5},
        {"eleven digits", "138 0013 800", 12, "138 0013 8000", 13, true, "138 0013 8000", 13},
        {"twelfth digit refused", "138 0013 8000", 13, "138 0013 80001", 14, false, "138 0013 8000", 13},
        {"refusal restores the earlier cursor", "138 0013 8000", 5, "138 09013 8000", 6, false, "138 0013 8000", 5},
        {"paste with prefix and dashes", "", 0, "+86 138-0013-8000", 17, false, "", 0},
        {"paste with dashes", "", 0, "138-0013-8000", 13, true, "138 0013 8000", 13},
        {"letters dropped, cursor moves left", "13", 2, "1a3", 2, true, "13", 1},
        {"insert inside keeps cursor by the digit", "138 0013 800", 5, "138 09013 800", 6, true, "138 0901 3800", 6},
        {"delete inside keeps cursor by the digit", "138 0013 8000", 6, "138 013 8000", 5, true, "138 0138 000", 5},
        {"deleting a space deletes nothing of the digits", "138 0", 4, "1380", 3, true, "138 0", 3},
        {"cleared", "138 0", 5, "", 0, true, "", 0},
        // A Thai number takes the same groups of 3 and 4 from its first digit, whichever country
        // is chosen: nine digits read 3-4-2, ten 3-4-3.
        {"Thai number without its leading 0", "812 3456 7", 10, "812 3456 78", 11, true, "812 3456 78", 11},
        {"Thai number with its leading 0", "081 2345 67", 11, "081 2345 678", 12, true, "081 2345 678", 12},
    };
    for (const Case &c : cases) {
        // All rows share the same assertions, so the row's description is what tells a failure's
        // reader which one broke. The checks are EXPECTs, and the remaining rows still run.
        SCOPED_TRACE(c.what);
        const auto r = KVPhoneFieldRule::apply(c.edited, c.cursor, c.previous, c.previousCursor);
        EXPECT_EQ(r.accepted, c.accepted);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.cursor, c.newCursor);
    }
}

// Puts the server's own sign-in methods behind the launched app and keeps the codes they send. A
// test can thus ask for a code on the screen, read it from the gateway and type it back, as a user
// would from a text message.
class SignInTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // bodiesOf and the request counts read this log, so it is set up before a test launches
        // the app.
        server->setRequestLog(testsupport::TestServer::kRequestLogSize, true);
        methods = std::make_unique<lumora::ServerMethods>(server.server());
        // The gateway is in place before the first launch, so even the first code a test asks for
        // is recorded.
        methods->login().setGateway(gateway);
        // With the consent recorded, the launch leaves the tab bar free to present the sign-in
        // screen. The tests that want the consent card remove or clear this value before they
        // launch.
        platform::UserDefaults::standard().setValue(KVUserDefaultsOfPrivacyGuideAgree, true);
    }
    void TearDown() override
    {
        // The base goes first: it signs out, waits for outstanding requests and drops the app.
        // Until that is done a request may still reach the server, so the sign-in methods are
        // freed only afterwards.
        ShellTest::TearDown();
        methods.reset();
    }

    // A centre of a test's own, handed to a screen: it outlives what the screen made with it
    // (the account it signed in), which goes only with the tear-down.
    platform::NotificationCenter ownCentre;

    // The sign-in screen over the launched tab bar, as the mine tab's gate presents it.
    KVLoginAccountController *openSignIn()
    {
        // A failed ASSERT inside launch() only leaves launch() itself. The missing tab bar is
        // therefore checked here and passed on as null, which the callers assert on.
        launch();
        if (!tabBar())
            return nullptr;
        KVControllerPushHelper::presentLoginController(KVApp::shared().screenLinks(), tabBar());
        testsupport::drainEvents();
        auto *nav = qobject_cast<platform::NavigationController *>(tabBar()->presentedViewController());
        // Null also when something other than the sign-in screen is on top of the presented stack.
        return nav ? qobject_cast<KVLoginAccountController *>(nav->topViewController()) : nullptr;
    }

    // The text goes in at the field's cursor and nothing is cleared first, so a second call
    // continues the number: "1380013800" followed by "0" makes eleven digits.
    static void typePhone(KVLoginAccountController *login, const QString &text)
    {
        login->phoneField()->becomeFirstResponder();
        type(login->phoneField(), text);
    }

    // The bodies of the logged requests for one method, in the order of the log. Callers read them
    // with value(0), which gives an empty object when there is none, so a request that was never
    // sent fails the comparison instead of crashing the test.
    QList<QJsonObject> bodiesOf(const QString &method)
    {
        QList<QJsonObject> out;
        for (const auto &r : server->requestLog())
            if (r.method == method)
                out << r.body;
        return out;
    }

    // Looks only at the top of what the tab bar presents, so it turns false when the screen is
    // dismissed and also when another screen covers it. It needs a launched app, since tabBar() is
    // used without a check.
    bool signInScreenUp() const
    {
        auto *nav = qobject_cast<platform::NavigationController *>(tabBar()->presentedViewController());
        return nav && qobject_cast<KVLoginAccountController *>(nav->topViewController());
    }

    // Shared, because the sign-in service is handed the same object that the test goes on reading
    // codes from.
    std::shared_ptr<RecordingGateway> gateway = std::make_shared<RecordingGateway>();
    std::unique_ptr<lumora::ServerMethods> methods;
    QObject observer; // owns the test's notification observers
};

// Follows the number through ten, eleven, a refused twelfth and again ten digits. The code button
// is enabled at exactly eleven, whichever direction the number is edited in.
TEST_F(SignInTest, TypedNumberIsGroupedAndDecidesTheCodeButton)
{
    KVLoginAccountController *login = openSignIn();
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->phoneField()->isFirstResponder()) << "the number field takes the focus";
    EXPECT_FALSE(login->countBtn()->isEnabled());
    EXPECT_FALSE(login->loginBtn()->isEnabled());
    testsupport::screenshot(delegate->window(), QStringLiteral("signin_empty"));

    typePhone(login, QStringLiteral("1380013800"));
    EXPECT_EQ(login->phoneField()->text(), QStringLiteral("138 0013 800"));
    EXPECT_FALSE(login->countBtn()->isEnabled());
    typePhone(login, QStringLiteral("0"));
    EXPECT_EQ(login->phoneField()->text(), QStringLiteral("138 0013 8000"));
    EXPECT_TRUE(login->countBtn()->isEnabled());
    EXPECT_TRUE(login->codeView()->textField()->isFirstResponder()) << "eleven digits move on to the code";
    // The field shows spaces for reading; this is the plain number, the form in which the code
    // request carries it.
    EXPECT_EQ(login->formatedPhone(), QStringLiteral("13800138000"));

    // A twelfth digit is refused: text and cursor stay.
    login->phoneField()->becomeFirstResponder();
    // Eleven digits and two spaces make 13 characters, so this is an empty selection at the very
    // end. The focus had moved to the code field and is brought back just before.
    login->phoneField()->setSelectedRange({13, 0});
    type(login->phoneField(), QStringLiteral("9"));
    EXPECT_EQ(login->phoneField()->text(), QStringLiteral("138 0013 8000"));
    EXPECT_EQ(login->phoneField()->selectedRange().location, 13);

    // Deleting a digit disables the button again.
    login->phoneField()->setSelectedRange({13, 0});
    backspace(login->phoneField());
    EXPECT_EQ(login->phoneField()->text(), QStringLiteral("138 0013 800"));
    EXPECT_FALSE(login->countBtn()->isEnabled());
}

// Builds the screen directly, without launching the app. The country starts from the interface
// language, and a tap changes the country alone: in Chinese the label goes from "中国(86)" to
// "泰国(66)", still written in Chinese.
TEST_F(SignInTest, CountryFollowsTheInterfaceAndTogglesOnTap)
{
    struct Case {
        const char *language;
        const char *shown;
        const char *country;
        const char *afterTap;
        const char *countryAfterTap;
    };
    for (const Case &c : {Case{"zh-Hans", "中国(86)", "CN", "泰国(66)", "TH"}, Case{"th", "ไทย (66)", "TH", "จีน (86)", "CN"}}) {
        SCOPED_TRACE(c.language);
        // Has to come before the controller is made, because the country it starts with follows
        // the language in force.
        KVLocalizedHelper::shared().setCurrentLanguageType(
            QLatin1String(c.language) == QLatin1String("th") ? KVLanguageTypeThai : KVLanguageTypeChinese, {});
        auto *login = new KVLoginAccountController(KVAppComposition::screenLinks());
        auto *nav = new KVNavigationController(login);
        // No window holds this stack, so it is given a size by hand, and the screen's view is
        // asked for before its label is read and tapped.
        nav->view()->resize(375, 812);
        (void)login->view();
        EXPECT_EQ(login->countryCodeView()->codeLabel()->text(), QString::fromUtf8(c.shown));
        // Wrapping one side in std::string compares the characters; two plain C strings would be
        // compared by address.
        EXPECT_EQ(login->selectLanguageType == KVLanguageTypeThai ? "TH" : "CN", std::string(c.country));
        testsupport::tap(login->countryCodeView());
        EXPECT_EQ(login->countryCodeView()->codeLabel()->text(), QString::fromUtf8(c.afterTap));
        EXPECT_EQ(login->selectLanguageType == KVLanguageTypeThai ? "TH" : "CN", std::string(c.countryAfterTap));
        delete nav;
    }
}

// One run through a full count-down, a second request made while it is still going, and the return
// to the resting state, all on a clock the test moves by hand.
TEST_F(SignInTest, CodeRequestCountsDownAndNeverShowsTheCode)
{
    // Made before the app is launched and moved only by advance(). However long the replies take
    // on a slow machine, the title stays at "60s" until the test lets a second pass.
    testsupport::ManualClock clock;
    // A known code gives the test a definite string to look for in what the screen shows.
    methods->login().setFixedCode(QStringLiteral("4821"));
    KVLoginAccountController *login = openSignIn();
    ASSERT_NE(login, nullptr);
    typePhone(login, QStringLiteral("13812345678"));
    ASSERT_TRUE(login->countBtn()->isEnabled());
    testsupport::tap(login->countBtn());
    EXPECT_TRUE(login->codeRequested) << "set before any reply";
    ASSERT_TRUE(waitUntil([&] { return login->countBtn()->isCounting(); }));
    EXPECT_EQ(bodiesOf("translate.User.Login.smsCode").value(0).value("phone").toString(), QStringLiteral("13812345678"));
    EXPECT_EQ(bodiesOf("translate.User.Login.smsCode").value(0).value("country").toString(), QStringLiteral("CN"));
    // QJsonValue::toString gives an empty string for a number, so this passes only if the value is
    // sent as the text "0".
    EXPECT_EQ(bodiesOf("translate.User.Login.smsCode").value(0).value("sms_type").toString(), QStringLiteral("0"));
    EXPECT_EQ(hudText(login->view()), QStringLiteral("验证码已发送"));
    EXPECT_FALSE(hudText(login->view()).contains(QStringLiteral("4821")));
    EXPECT_EQ(login->countBtn()->currentTitle(), QStringLiteral("60s"));
    EXPECT_FALSE(login->countBtn()->isEnabled());
    EXPECT_DOUBLE_EQ(login->countBtn()->frame().width(), KVLoginAccountController::kCountingButtonWidth);
    EXPECT_TRUE(login->codeView()->textField()->isFirstResponder());
    testsupport::screenshot(delegate->window(), QStringLiteral("signin_counting"));

    clock.advance(1);
    EXPECT_EQ(login->countBtn()->currentTitle(), QStringLiteral("59s"));

    // An edit of the number re-enables the button during the count-down; the server's limit
    // answers with "频繁", which counts down again and shows nothing of its message.
    login->phoneField()->becomeFirstResponder();
    login->phoneField()->setSelectedRange({13, 0});
    // Removing the 8 and typing a 9 turns 13812345678 into 13812345679. The number is complete
    // again, which enables the button although the first count-down has not ended.
    backspace(login->phoneField());
    typePhone(login, QStringLiteral("9"));
    EXPECT_TRUE(login->countBtn()->isEnabled());
    testsupport::tap(login->countBtn());
    // Two logged requests alone would not do, as a request is logged before it is answered. The
    // wait also lasts until the progress text has left the display.
    ASSERT_TRUE(waitUntil([&] {
        return bodiesOf("translate.User.Login.smsCode").size() == 2 && !hudText(login->view()).contains(QStringLiteral("获取验证码"));
    }));
    // The clock has not moved since the title read "59s", so "60s" can only come from a count-down
    // that was started afresh.
    ASSERT_TRUE(waitUntil([&] { return login->countBtn()->currentTitle() == QStringLiteral("60s"); }));
    EXPECT_FALSE(hudText(login->view()).contains(QStringLiteral("频繁")));

    // Lets the whole count-down pass in one step. The number still has its eleven digits, so the
    // button comes back enabled, under its "ask again" title.
    clock.advance(60);
    EXPECT_FALSE(login->countBtn()->isCounting());
    EXPECT_EQ(login->countBtn()->currentTitle(), QStringLiteral("重新获取"));
    EXPECT_TRUE(login->countBtn()->isEnabled());
    // The title is right at once, but the width is read only after pending events have run, so
    // that a layout still waiting in the queue is counted.
    testsupport::drainEvents();
    EXPECT_DOUBLE_EQ(login->countBtn()->frame().width(), KVLoginAccountController::kCountButtonWidth);
}

// The counterpart to the limit answer above: with any other error, here 1001, the server's own
// message is shown word for word and the button stays ready for another try.
TEST_F(SignInTest, OtherFailureShowsTheMessageAndStartsNoCountDown)
{
    KVLoginAccountController *login = openSignIn();
    ASSERT_NE(login, nullptr);
    // Registered after the fixture's sign-in methods, so this answer is the one the tap gets.
    // SessionRule::None is needed because nobody is signed in yet.
    server->registerMethod(
        "translate.User.Login.smsCode",
        [](const lumora::ServerRequest &) { return lumora::ServerReply::error(1001, QStringLiteral("手机号格式不正确")); },
        lumora::SessionRule::None);
    typePhone(login, QStringLiteral("13800138000"));
    testsupport::tap(login->countBtn());
    ASSERT_TRUE(waitUntil([&] { return hudText(login->view()) == QStringLiteral("手机号格式不正确"); }));
    EXPECT_FALSE(login->countBtn()->isCounting());
    EXPECT_TRUE(login->countBtn()->isEnabled());
}

// The whole sign-in as a user does it: number, code, box, four digits. It then checks what must be
// in place afterwards: one request, one announcement, the account in memory, its session in the
// keychain and the messaging channel signed in.
TEST_F(SignInTest, FourDigitsWithTheBoxTickedSignInOnceAndLandOnHome)
{
    KVLoginAccountController *login = openSignIn();
    ASSERT_NE(login, nullptr);
    int announced = 0;
    // The handler writes to a local variable, so it is removed by its owner at the end of the
    // test, before the tear-down signs out and may post further notifications.
    platform::NotificationCenter::defaultCenter().addObserver(
        KVUserDidLoginSuccessNotification, [&](const platform::Notification &) { ++announced; }, &observer);
    bool handlerRan = false;
    login->loginSuccessHandler = [&] { handlerRan = true; };

    typePhone(login, QStringLiteral("13912345678"));
    testsupport::tap(login->countBtn());
    ASSERT_TRUE(waitUntil([&] { return login->countBtn()->isCounting(); }));
    const QString code = gateway->codeFor(QStringLiteral("13912345678"));
    ASSERT_EQ(code.size(), 4);
    // The box is ticked before the code is typed, which is what lets the fourth digit start the
    // sign-in by itself. The button stays disabled for now, since there is no code yet.
    testsupport::tap(login->agreeBtn());
    EXPECT_TRUE(login->agreeBtn()->isSelected());
    EXPECT_FALSE(login->loginBtn()->isEnabled());
    testsupport::screenshot(delegate->window(), QStringLiteral("signin_filled"));

    login->codeView()->becomeResponder();
    type(login->codeView()->textField(), code);
    EXPECT_TRUE(login->startLogining) << "four digits with the box ticked start the sign-in";
    // Calls the button's handler directly while startLogining is still set; the single mobileLogin
    // request counted below shows that the second call was dropped.
    login->loginBtnClicked(); // a second tap while it is outstanding sends nothing
    ASSERT_TRUE(waitUntil([&] { return !signInScreenUp(); }));
    EXPECT_EQ(bodiesOf("translate.User.Login.mobileLogin").size(), 1);
    EXPECT_EQ(bodiesOf("translate.User.Login.mobileLogin").value(0).value("verification_code").toString(), code);
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(handlerRan);

    const KVAccountPtr account = KVAccountManager::currentAccount();
    ASSERT_NE(account, nullptr);
    EXPECT_GT(account->uid, 0);
    EXPECT_FALSE(account->sessionId.isEmpty());
    // The item is filed under the uid written as decimal text, and its content is bytes, hence the
    // conversion of the session before comparing.
    EXPECT_EQ(platform::Keychain::shared().secret(QStringLiteral("com.corvan.account.sessionId"), QString::number(account->uid)),
              account->sessionId.toUtf8())
        << "the session lies in the keychain";
    // The channel signs in on its own connection, and the screen does not wait for it before
    // closing, so this needs a wait of its own.
    EXPECT_TRUE(waitUntil([&] { return server->isSignedIn(account->uid); })) << "signed into the messaging channel";
    EXPECT_EQ(tabBar()->selectedIndex(), 0);
    platform::NotificationCenter::defaultCenter().removeObservers(&observer);
}

// Hands the screen every link of the process except the notification centre, and counts on both
// centres. Only the one it was handed may hear of the sign-in.
TEST_F(SignInTest, TheSignInIsAnnouncedOnTheCentreTheScreenIsHanded)
{
    launch();
    ASSERT_NE(tabBar(), nullptr);
    platform::NotificationCenter &own = ownCentre;
    const KVScreenLinks process = KVAppComposition::screenLinks();
    // The braces fill the members by position, so the values must stand in the order in which
    // KVScreenLinks declares them.
    const KVScreenLinks links{own,           process.application, process.defaults, process.strings,
                              process.settings, process.pages,     process.keyboard, process.requests,
                              process.channel,  process.session};
    int ownAnnounced = 0;
    int processAnnounced = 0;
    own.addObserver(KVUserDidLoginSuccessNotification, [&](const platform::Notification &) { ++ownAnnounced; });
    platform::NotificationCenter::defaultCenter().addObserver(
        KVUserDidLoginSuccessNotification, [&](const platform::Notification &) { ++processAnnounced; }, &observer);
    EXPECT_FALSE(KVControllerPushHelper::presentLoginController(links, tabBar()));
    testsupport::drainEvents();
    auto *nav = qobject_cast<platform::NavigationController *>(tabBar()->presentedViewController());
    auto *login = nav ? qobject_cast<KVLoginAccountController *>(nav->topViewController()) : nullptr;
    ASSERT_NE(login, nullptr);

    typePhone(login, QStringLiteral("13912345670"));
    testsupport::tap(login->countBtn());
    ASSERT_TRUE(waitUntil([&] { return login->countBtn()->isCounting(); }));
    const QString code = gateway->codeFor(QStringLiteral("13912345670"));
    ASSERT_EQ(code.size(), 4);
    testsupport::tap(login->agreeBtn());
    login->codeView()->becomeResponder();
    type(login->codeView()->textField(), code);
    ASSERT_TRUE(waitUntil([&] { return !signInScreenUp(); }));
    ASSERT_NE(KVAccountManager::currentAccount(), nullptr);
    EXPECT_GT(KVAccountManager::currentUid(), 0);
    EXPECT_EQ(ownAnnounced, 1);
    EXPECT_EQ(processAnnounced, 0);
    // Taken off before the notification is posted by hand below, so that the post reaches the
    // app's listeners but not this test's counter.
    platform::NotificationCenter::defaultCenter().removeObservers(&observer);
    // The app's own listeners are on the process's centre: told now, they take the account on
    // as after any sign-in, so the tear-down signs out an app in a state a user can reach.
    platform::NotificationCenter::defaultCenter().post(KVUserDidLoginSuccessNotification);
    testsupport::drainEvents();
}

// The reverse order of the automatic sign-in: code first, box second. Ticking the box then only
// enables the button and leaves the sign-in to the user's tap, and unticking it disables the
// button again.
TEST_F(SignInTest, BoxTickedAfterTheCodeEnablesTheButton)
{
    KVLoginAccountController *login = openSignIn();
    ASSERT_NE(login, nullptr);
    typePhone(login, QStringLiteral("13912345679"));
    testsupport::tap(login->countBtn());
    ASSERT_TRUE(waitUntil([&] { return login->countBtn()->isCounting(); }));
    login->codeView()->becomeResponder();
    type(login->codeView()->textField(), gateway->codeFor(QStringLiteral("13912345679")));
    EXPECT_FALSE(login->startLogining) << "an unticked box only ends the typing";
    EXPECT_FALSE(login->codeView()->textField()->isFirstResponder());
    EXPECT_FALSE(login->loginBtn()->isEnabled());
    testsupport::tap(login->agreeBtn());
    EXPECT_TRUE(login->loginBtn()->isEnabled());
    testsupport::tap(login->agreeBtn());
    EXPECT_FALSE(login->loginBtn()->isEnabled());
}

// Covers a code the server rejects and a successful reply that carries no account. Either way the
// user stays on the screen with the code still typed, nothing is announced and no account is left
// behind.
TEST_F(SignInTest, FailedSignInKeepsTheScreenAndOffersANewCode)
{
    struct Case {
        const char *what;
        // Empty for the row that is answered by the server's own sign-in method.
        std::function<void(lumora::LumoraServer &)> script;
        const char *shown;
    };
    // The order matters: the second row replaces mobileLogin on a server that both rows share, so
    // the row that needs the real method has to run first.
    const Case cases[] = {
        {"wrong code", {}, "验证码错误"},
        {"reply without an account",
         [](lumora::LumoraServer &s) {
             s.registerMethod(
                 "translate.User.Login.mobileLogin",
                 [](const lumora::ServerRequest &) { return lumora::ServerReply::ok(QJsonObject{{"nickname", "x"}}); },
                 lumora::SessionRule::None);
         },
         "登录失败，请稍后重试"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.script)
            c.script(server.server());
        KVLoginAccountController *login = openSignIn();
        ASSERT_NE(login, nullptr);
        int announced = 0;
        platform::NotificationCenter::defaultCenter().addObserver(
            KVUserDidLoginSuccessNotification, [&](const platform::Notification &) { ++announced; }, &observer);
        // Each row has its own number, 13700000002 and then 13700000001, so the gateway cannot
        // hand the second row the code sent in the first.
        const QString phone = QStringLiteral("1370000000%1").arg(c.script ? 1 : 2);
        typePhone(login, phone);
        testsupport::tap(login->countBtn());
        ASSERT_TRUE(waitUntil([&] { return login->countBtn()->isCounting(); }));
        const QString right = gateway->codeFor(phone);
        // The real code could happen to be "0000"; "1111" is used then, so the typed code is wrong
        // in every run.
        const QString wrong = right == QStringLiteral("0000") ? QStringLiteral("1111") : QStringLiteral("0000");
        testsupport::tap(login->agreeBtn());
        login->codeView()->becomeResponder();
        type(login->codeView()->textField(), c.script ? right : wrong);
        // A failed sign-in is reported over the navigation controller's view, unlike the messages
        // about the code request, which appear over the screen's own view.
        QWidget *container = login->navigationController()->view();
        ASSERT_TRUE(waitUntil([&] { return !login->startLogining; }));
        EXPECT_TRUE(waitUntil([&] { return hudText(container) == QString::fromUtf8(c.shown); }));
        EXPECT_TRUE(signInScreenUp());
        EXPECT_EQ(announced, 0);
        EXPECT_EQ(KVAccountManager::currentUid(), 0);
        EXPECT_EQ(login->codeView()->text().size(), 4) << "the code stays";
        if (!c.script) {
            EXPECT_FALSE(login->countBtn()->isCounting()) << "a failed sign-in stops the count-down";
            EXPECT_EQ(login->countBtn()->currentTitle(), QStringLiteral("重新获取"));
            EXPECT_TRUE(login->countBtn()->isEnabled());
        }
        // The counter belongs to this round of the loop, so its handler goes with it. Dropping the
        // delegate lets the next round launch the app anew, while the server keeps running.
        platform::NotificationCenter::defaultCenter().removeObservers(&observer);
        delegate.reset();
        testsupport::drainEvents();
    }
}

// Joins the steps the other tests take singly: consent, the gate on the mine tab, a Thai number,
// the first sign-in and its greeting, then a restart that must find the same account without
// asking anything.
TEST_F(SignInTest, NewUserFromAFreshHomeReachesHomeSignedInAndIsRestored)
{
    // The set-up has recorded the consent; without the value the launch behaves as on a first run.
    platform::UserDefaults::standard().remove(KVUserDefaultsOfPrivacyGuideAgree);
    launch();
    ASSERT_NE(tabBar(), nullptr);
    auto *consentNav = qobject_cast<platform::NavigationController *>(tabBar()->presentedViewController());
    ASSERT_NE(consentNav, nullptr);
    auto *consent = qobject_cast<KVPrivacyPolicyAlertController *>(consentNav->topViewController());
    ASSERT_NE(consent, nullptr);
    testsupport::tap(consent->agreeButton());
    EXPECT_EQ(tabBar()->presentedViewController(), nullptr);

    platform::TabBar *bar = tabBar()->tabBar();
    // Three quarters of the width is the middle of the bar's right half, for a bar 375 wide about
    // 281.
    testsupport::tap(bar, QPointF(bar->width() * 3 / 4, 20)); // the mine tab
    ASSERT_TRUE(waitUntil([&] { return signInScreenUp(); }));
    EXPECT_EQ(tabBar()->selectedIndex(), 0) << "the gate keeps the home tab";
    auto *login = qobject_cast<KVLoginAccountController *>(
        qobject_cast<platform::NavigationController *>(tabBar()->presentedViewController())->topViewController());
    // A Thai number: the country is switched on the screen and goes with the code request.
    const QString phone = QStringLiteral("66812345678");
    // The interface is Chinese here, so the screen starts with China and one tap gives Thailand.
    // The number is written with its 66, which brings it to the eleven digits that enable the code
    // button.
    testsupport::tap(login->countryCodeView());
    EXPECT_EQ(login->selectLanguageType, KVLanguageTypeThai);
    typePhone(login, phone);
    testsupport::tap(login->countBtn());
    ASSERT_TRUE(waitUntil([&] { return login->countBtn()->isCounting(); }));
    ASSERT_FALSE(gateway->codeFor(phone).isEmpty());
    EXPECT_EQ(bodiesOf("translate.User.Login.smsCode").value(0).value("country").toString(), QStringLiteral("TH"));
    EXPECT_EQ(bodiesOf("translate.User.Login.smsCode").value(0).value("phone").toString(), phone);
    testsupport::tap(login->agreeBtn());
    EXPECT_TRUE(login->agreeBtn()->isSelected());
    login->codeView()->becomeResponder();
    type(login->codeView()->textField(), gateway->codeFor(phone));
    // Waits for both, since the account and the closing of the screen are separate results and the
    // lines below rely on each.
    ASSERT_TRUE(waitUntil([&] { return KVAccountManager::currentUid() > 0 && !signInScreenUp(); }));

    const qint32 newUid = KVAccountManager::currentUid();
    const QString session = KVAccountManager::currentAccount()->sessionId;
    EXPECT_FALSE(session.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return server->isSignedIn(newUid); }));
    EXPECT_EQ(tabBar()->selectedIndex(), 0);
    // The sign-in refreshes the account: the customer-service contact is stored and the new user
    // is greeted in that conversation at once, not only after a restart.
    ASSERT_TRUE(waitUntil([&] { return KVMessageDBHelper::selectMessageWithGuid(KVAccountWelcomeMessageGuid) != nullptr; }));
    ASSERT_TRUE(KVAccountManager::currentAccountSeller());
    // One refresh for the sign-in. After the relaunch below the count must reach two, which is how
    // that launch's own refresh is recognised.
    EXPECT_EQ(bodiesOf("translate.User.User.getUserInfo").size(), 1);
    testsupport::screenshot(delegate->window(), QStringLiteral("signin_home_after"));

    // A restart restores the account and signs in again, with no consent and no sign-in screen.
    delegate.reset();
    // Clears the account from memory and closes its database, so that the next launch can find it
    // only in what was stored, as in a new process.
    KVAccountManager::sharedManager().setAccount(nullptr);
    KVDatabaseManager::closeUserTableDatabase();
    testsupport::drainEvents();
    launch();
    ASSERT_NE(tabBar(), nullptr);
    // Checked without waiting: the account and its session come back from local storage during the
    // launch itself, and only the channel's sign-in has to be waited for.
    EXPECT_EQ(KVAccountManager::currentUid(), newUid);
    EXPECT_EQ(KVAccountManager::currentAccount()->sessionId, session);
    EXPECT_EQ(tabBar()->presentedViewController(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return server->isSignedIn(newUid); }));
    // The launch refreshes again; the contact is already stored, so the greeting stays one.
    ASSERT_TRUE(waitUntil([&] { return bodiesOf("translate.User.User.getUserInfo").size() == 2; }));
    // The server logs the request before it answers: wait for the answer to be applied.
    ASSERT_TRUE(waitUntil([&] { return KVAccountManager::currentAccountSeller() != nullptr; }));
    // The greeting is looked up by its fixed guid and must belong to the conversation with the
    // stored contact, whose serviceGid is text and is converted for the comparison.
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(KVAccountWelcomeMessageGuid)->chatId,
              KVAccountManager::currentAccountSeller()->serviceGid.toLongLong());
    KVIMClientManager::shared().logout();
}

namespace {

// Whether a label shows all of its text: on one line within its width (or in its smaller font),
// or wrapped within its height.
bool labelShowsWholeText(platform::Label *label)
{
    // A label that shrinks its font may draw its text at half the size.
    const double shrink = label->adjustsFontSizeToFitWidth() ? 0.5 : 1.0;
    // The half pixel allows for rounding. A text 150 wide fits a label of width 80 if the font may
    // shrink, as 75 is below 80.5, and does not fit otherwise.
    if (label->numberOfLines() == 1)
        return QFontMetricsF(label->font()).horizontalAdvance(label->text()) * shrink <= label->width() + 0.5;
    // Wrapped: as many lines as the text needs, each line within the width.
    return label->heightForWidth(int(label->width())) <= label->height() + 1;
}

} // namespace

// Longer words in another language can cut off labels or push the button under the keyboard, so
// both cards are shown and measured in all three languages.
TEST_F(SignInTest, TheCardsFitInEveryLanguageAndTheSignInButtonClearsTheKeyboard)
{
    // Inside this loop the name type is the language and hides the helper function that types
    // text.
    for (const auto &[type, suffix] : {std::pair{KVLanguageTypeChinese, "zh"}, std::pair{KVLanguageTypeEnglish, "en"},
                                       std::pair{KVLanguageTypeThai, "th"}}) {
        SCOPED_TRACE(suffix);
        // Set again in each round, because the set-up that ends the previous round puts the
        // interface back to Chinese.
        KVLocalizedHelper::shared().setCurrentLanguageType(type, {});
        platform::UserDefaults::standard().setValue(KVUserDefaultsOfPrivacyGuideAgree, false);
        launch();
        // The consent comes once the tab bar has appeared, which a loaded machine may take a
        // few more turns of the event loop to show.
        platform::NavigationController *consentNav = nullptr;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            consentNav = qobject_cast<platform::NavigationController *>(tabBar()->presentedViewController());
            return consentNav != nullptr;
        }));
        auto *consent = qobject_cast<KVPrivacyPolicyAlertController *>(consentNav->topViewController());
        ASSERT_NE(consent, nullptr) << "presented: "
                                    << (consentNav->topViewController() ? consentNav->topViewController()->metaObject()->className() : "none");
        testsupport::drainEvents();
        // Takes labels at every depth of the card, hidden ones included. The sign-in card below is
        // checked more narrowly, only for labels that are visible and have text.
        for (platform::Label *label : consent->cardView()->findChildren<platform::Label *>()) {
            EXPECT_TRUE(labelShowsWholeText(label)) << qPrintable(label->text());
        }
        testsupport::screenshot(delegate->window(), QStringLiteral("new-user-consent-%1").arg(QLatin1String(suffix)));
        testsupport::tap(consent->agreeButton());
        testsupport::drainEvents();

        KVControllerPushHelper::presentLoginController(KVApp::shared().screenLinks(), tabBar());
        testsupport::drainEvents();
        auto *nav = qobject_cast<platform::NavigationController *>(tabBar()->presentedViewController());
        auto *login = nav ? qobject_cast<KVLoginAccountController *>(nav->topViewController()) : nullptr;
        ASSERT_NE(login, nullptr);
        login->phoneField()->becomeFirstResponder();
        testsupport::drainEvents();
        const QRectF keyboard = platform::Keyboard::shared().frame();
        ASSERT_FALSE(keyboard.isEmpty()) << "the keyboard is up";
        QWidget *window = delegate->window();
        // The button's lower left corner in the window's coordinates, whatever views it is nested
        // in, to be compared with the keyboard's upper edge.
        const QPointF buttonBottom = login->loginBtn()->mapTo(window, QPoint(0, login->loginBtn()->height()));
        EXPECT_LE(buttonBottom.y(), keyboard.top()) << "the sign-in button above the keyboard";
        for (platform::Label *label : login->containerView()->findChildren<platform::Label *>())
            if (label->isVisible() && !label->text().isEmpty()) {
                EXPECT_TRUE(labelShowsWholeText(label)) << qPrintable(label->text());
            }
        const QImage shot = testsupport::screenshot(window, QStringLiteral("new-user-signin-keyboard-%1").arg(QLatin1String(suffix)))
                                .convertToFormat(QImage::Format_RGB32);
        // The lines under the number row and under the code row show along their whole length.
        int lines = 0;
        // The lines are recognised by their colour among the container's direct children; a line
        // nested deeper or given another colour would no longer be found, and the count below
        // would fail.
        for (auto *v : login->containerView()->findChildren<platform::View *>(Qt::FindDirectChildrenOnly)) {
            if (v->backgroundColor() != QColor(0xD8, 0xD8, 0xD8))
                continue;
            ++lines;
            // A line squeezed to no height would have no pixel of its own, and the sample would
            // show whatever lies there instead.
            ASSERT_GE(v->height(), 1);
            const QPoint start = v->mapTo(window, QPoint(0, 0));
            for (double along : {0.1, 0.5, 0.9}) {
                const QPoint at(start.x() + int(v->width() * along), start.y());
                // The picture is in device pixels and the point in window coordinates; at a ratio
                // of 2 the point (50, 300) is read at pixel (100, 600).
                const QColor c = shot.pixelColor(at * shot.devicePixelRatio());
                // The differences of the three channels are added up. A shade off by 7 in each
                // gives 21 and passes; off by 8 it gives 24 and fails.
                EXPECT_LT(qAbs(c.red() - 0xD8) + qAbs(c.green() - 0xD8) + qAbs(c.blue() - 0xD8), 24)
                    << "line at " << at.x() << "," << at.y() << " shows " << qPrintable(c.name());
            }
        }
        // Without this the loop could find no line at all and pass with nothing checked.
        EXPECT_EQ(lines, 2);
        // Each language gets a fresh app by running the fixture's own steps by hand. The set-up
        // after the last round is needed as well, since the test framework still runs its own
        // tear-down when the test ends.
        TearDown();
        SetUp();
    }
}
