/*
 * Follows the start of a call from the button to the server's verdict and checks what the user
 * sees, which requests arrive and whether a call opens. A bare screen plays the caller, and
 * script() arranges the verdict through the balance or a prepared reply before the helper is run.
 * The tests then wait until the server has answered, drain the events and only then read the
 * screen. The main test is a table whose cases share one server, so request counts add up and each
 * case must clear away what it left on the screen.
 */
#include "KVAccountCalls.h"
#include "SignedInFixture.h"

#include "KVCallStartHelper.h"
#include "KVFaceTimeController.h"
#include "KVBoundedRequest.h"
#include "KVChargeAmountController.h"
#include "KVGradientButton.h"

#include <LumoraWire.h>
#include <platform/Application.h>
#include <platform/CallObserver.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/Keyboard.h>

#include <QPointer>

#include <optional>

using namespace platform;
using lumora::ServerReply;
using lumora::ServerRequest;

namespace {
using Status = AuthorizationStatus;
// The name under which requests are counted and read back. A case that should stop before the
// server is checked by the count for this name not growing.
constexpr char kCall[] = "translate.User.Call.callInterpreter";

// A calling screen with nothing of its own.
class CallingScreen : public ViewController {
public:
    CallingScreen() { setTitle(QStringLiteral("呼叫")); }
};

// What the server is made to answer. The first three come from the account's balance and the last
// two from a prepared reply.
enum class Verdict { Granted, NoBalance, LowBalance, Unsupported, Failure };
// The button pressed in the fee prompt: Later is "下次再充" and ChargeNow is "立即充值". Nothing belongs
// to cases that show no prompt.
enum class Then { Nothing, Later, ChargeNow };

// The defaults describe a signed-in user with every permission and enough money, and expect
// nothing on the screen. A row therefore names only what differs. The named initialisers must keep
// the order of the fields, as C++ requires.
struct Case {
    const char *name;
    bool signedIn = true;
    Status camera = Status::Authorized;
    bool callOnScreen = false;
    bool phoneCall = false;
    Status microphone = Status::Authorized;
    Verdict verdict = Verdict::Granted;
    Then then = Then::Nothing;
    // What the server received ("keep_call" of each request), what the user saw, and the call.
    QStringList keepCalls{};
    QString alertTitle{};
    QString promptContent{};
    QString overlay{};
    // Whether this start opens a call. A call that was on the screen beforehand is described by
    // callOnScreen and does not count here.
    bool callOpened = false;
    bool chargeScreen = false;
};

class CallStart : public SignedInFixture {
protected:
    void SetUp() override
    {
        SignedInFixture::SetUp();
        screen = new CallingScreen;
        nav = show(screen);
    }

    // Arranges the server for one verdict. It can be called again and again in one test, so it
    // first clears what an earlier call may have left.
    void script(Verdict verdict)
    {
        // An empty function takes the prepared reply away. Otherwise the answer of an Unsupported
        // or Failure case would also meet the cases after it.
        server->scriptCallVerdict({});
        // 300 is the price of a minute in cents, and 10 the number of minutes below which the
        // server warns of a low balance.
        methods.calls().setSettings(lumora::CallSettings{300, 10});
        switch (verdict) {
        case Verdict::Granted:
            // 100000 cents at 300 a minute last 333 minutes, far above the 10 of the warning.
            setBalanceCents(100000);
            // A granted call rings a free interpreter.
            if (methods.calls().interpreters().isEmpty())
                methods.calls().addInterpreter(QStringLiteral("素帕"));
            break;
        case Verdict::NoBalance:
            setBalanceCents(0);
            break;
        case Verdict::LowBalance:
            // 2550 / 300 is 8.5, cut to 8 whole minutes. The prompt shows the balance as 25.5.
            setBalanceCents(2550); // 8 minutes at 3.00: under the 10 of the prompt
            break;
        case Verdict::Unsupported:
            // The refusal comes inside a successful reply, with an error_type and a message, and
            // the message itself is what the user must see. The Failure case below is the other
            // way, a reply that is an error.
            server->scriptCallVerdict([](const ServerRequest &) -> std::optional<ServerReply> {
                return ServerReply::ok(QJsonObject{{"error_type", 3}}, QStringLiteral("暂不支持该语种的翻译"));
            });
            break;
        case Verdict::Failure:
            server->scriptCallVerdict([](const ServerRequest &) -> std::optional<ServerReply> {
                return ServerReply::error(1500, QStringLiteral("服务器繁忙，请稍后重试"));
            });
            break;
        }
    }

    CallingScreen *screen = nullptr;
    NavigationController *nav = nullptr;
};
} // namespace

// Each row starts the call once and, where a prompt appears, presses one button. The rows run in
// order on one server and one screen, so the set-up at the top of the loop and the clean-up at its
// end belong together.
TEST_F(CallStart, TheSequenceFromTheButtonToTheVerdict)
{
    const QString lowBalance = QStringLiteral("当前费用余额25.5元，还可通话大约8分钟，请及时充值，费用用完系统将自动挂断。");
    const Case cases[] = {
        {.name = "granted", .keepCalls = {"0"}, .callOpened = true},
        {.name = "signed out", .signedIn = false},
        {.name = "camera denied", .camera = Status::Denied, .alertTitle = "无法使用相机"},
        {.name = "camera restricted stops here too", .camera = Status::Restricted, .alertTitle = "无法使用相机"},
        {.name = "camera not determined is asked, then granted", .camera = Status::NotDetermined, .keepCalls = {"0"}, .callOpened = true},
        {.name = "a call already on screen", .callOnScreen = true, .overlay = "通话中,请结束通话后再试!"},
        {.name = "a phone call in progress", .phoneCall = true, .alertTitle = "电话通话中，请结束后再拨打"},
        {.name = "microphone denied", .microphone = Status::Denied, .alertTitle = "麦克风权限未开启"},
        {.name = "no balance, then later", .verdict = Verdict::NoBalance, .then = Then::Later, .keepCalls = {"0"},
         .promptContent = "您的余额不足，请充值后再呼叫", .overlay = "已取消"},
        {.name = "no balance, then top up", .verdict = Verdict::NoBalance, .then = Then::ChargeNow, .keepCalls = {"0"},
         .promptContent = "您的余额不足，请充值后再呼叫", .chargeScreen = true},
        {.name = "low balance, then call anyway", .verdict = Verdict::LowBalance, .then = Then::Later,
         .keepCalls = {"0", "1"}, .promptContent = lowBalance, .callOpened = true},
        {.name = "low balance, then top up", .verdict = Verdict::LowBalance, .then = Then::ChargeNow, .keepCalls = {"0"},
         .promptContent = lowBalance, .chargeScreen = true},
        {.name = "another verdict", .verdict = Verdict::Unsupported, .keepCalls = {"0"}, .overlay = "暂不支持该语种的翻译"},
        {.name = "a failed request", .verdict = Verdict::Failure, .keepCalls = {"0"}, .overlay = "服务器繁忙，请稍后重试"},
    };
    // Toasts stay until the clock moves.
    testsupport::ManualClock clock;
    // The number of requests in the server's list before the current case. All waits and indexes
    // below are counted from it.
    int sent = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The state of the case.
        c.signedIn ? signIn() : signOut();
        // Also starts the count of permission questions afresh, so that timesAsked speaks of this
        // case alone.
        MediaAuthorization::reset();
        MediaAuthorization::setAuthorizationStatus(MediaType::Video, c.camera);
        MediaAuthorization::setAuthorizationStatus(MediaType::Audio, c.microphone);
        CallObserver::setCalls(c.phoneCall ? QList<CallObserver::Call>{CallObserver::Call{QUuid::createUuid()}}
                                           : QList<CallObserver::Call>{});
        // Puts down the call that a former case opened. Without this, the next start would be
        // stopped as a second call.
        KVFaceTimeManager::sharedManager().hideFacetimeViewWithDelay(false);
        if (c.callOnScreen)
            KVFaceTimeManager::sharedManager().showFacetimeViewWithChatUser(nullptr, true, 1, KVFaceTimeConfig{"1", "2", "3"});
        script(c.verdict);
        testsupport::drainEvents();

        KVCallStartHelper::beginCall(callFlowLinks(), screen);
        // Waits for the first request at most. A case that stops early has no keepCalls and waits
        // for sent + 0, which already holds. The low-balance case has two but waits for sent + 1,
        // because its second request follows only after the button.
        ASSERT_TRUE(testsupport::waitUntil([&] { return settled(kCall, sent + std::min<int>(1, c.keepCalls.size())); }));
        testsupport::drainEvents();
        if (c.camera == Status::NotDetermined) {
            EXPECT_EQ(MediaAuthorization::timesAsked(MediaType::Video), 1);
        }
        // What the user sees after the first reply.
        if (!c.promptContent.isEmpty()) {
            PopupAlertController *prompt = popup();
            ASSERT_TRUE(prompt);
            EXPECT_EQ(labelText(prompt->dialogView(), "title"), "费用提示");
            EXPECT_EQ(labelText(prompt->dialogView(), "content"), c.promptContent);
            if (c.verdict == Verdict::LowBalance && c.then == Then::Later)
                testsupport::screenshot(&window, "home-fee-prompt");
            const QString button = c.then == Then::ChargeNow ? QStringLiteral("立即充值") : QStringLiteral("下次再充");
            testsupport::tap(buttonTitled(prompt->dialogView(), button));
            // Now the full number is due: sent + 2 when the user calls anyway, and still sent + 1
            // when the user tops up or gives up.
            ASSERT_TRUE(testsupport::waitUntil([&] { return settled(kCall, sent + int(c.keepCalls.size())); }));
            testsupport::drainEvents();
            EXPECT_EQ(popup(), nullptr);
        }
        if (!c.alertTitle.isEmpty()) {
            ASSERT_TRUE(alert());
            EXPECT_EQ(alert()->title(), c.alertTitle);
            if (c.alertTitle == QStringLiteral("无法使用相机")) {
                EXPECT_EQ(alert()->message(), "请在设备的 设置-隐私-相机 中允许访问相机");
                testsupport::screenshot(&window, "home-camera-alert");
                // Neither the manager's check asked for anything.
                EXPECT_EQ(MediaAuthorization::timesAsked(MediaType::Audio), 0);
                // "确定" opens the settings only when the system says it can: here it can for
                // the denied camera's case and cannot for the restricted one's.
                const bool canOpen = c.camera == Status::Denied;
                Application &app = Application::shared();
                // Clears URLs and handlers left by the other camera case, so openedURLs below
                // tells of this tap only.
                app.reset();
                QList<QUrl> asked;
                app.setCanOpenURLHandler([&](const QUrl &url) {
                    asked << url;
                    return canOpen;
                });
                app.setOpenURLHandler([](const QUrl &) { return true; });
                ASSERT_EQ(alert()->actions().size(), 2);
                EXPECT_EQ(alert()->actions()[1]->title(), "确定");
                alert()->tapAction(alert()->actions()[1]);
                testsupport::drainEvents();
                // The system is asked in both cases, exactly once and for the settings page. Only
                // the denied case, where the answer is yes, goes on to open it.
                EXPECT_EQ(asked, QList<QUrl>{Application::openSettingsURL()});
                EXPECT_EQ(app.openedURLs(), canOpen ? QList<QUrl>{Application::openSettingsURL()} : QList<QUrl>{});
                // The handler holds references to asked and canOpen, which end with this block. It
                // has to be taken out before they do.
                app.reset();
            }
            if (alert())
                alert()->dismissViewControllerAnimated(false);
        } else {
            EXPECT_EQ(alert(), nullptr);
        }
        if (!c.signedIn) {
            // The sign-in gate presented the sign-in screen.
            EXPECT_NE(presented(), nullptr);
            if (presented())
                presented()->dismissViewControllerAnimated(false);
        }

        // What the server received.
        const QList<QJsonObject> bodies = bodiesOf(kCall);
        // An exact count, so a case without keepCalls also proves that the sequence stopped before
        // it reached the server.
        ASSERT_EQ(bodies.size(), sent + c.keepCalls.size());
        for (int i = 0; i < c.keepCalls.size(); ++i) {
            const QJsonObject body = bodies[sent + i];
            EXPECT_EQ(body.value("from").toString(), "CN");
            EXPECT_EQ(body.value("to").toString(), "TH");
            // The first request carries "0". Calling anyway after the low-balance prompt sends the
            // same request again with "1".
            EXPECT_EQ(body.value("keep_call").toString(), c.keepCalls[i]);
            EXPECT_FALSE(body.contains("interpreter_id"));
        }
        // Taken from the whole list, so it includes this case's requests when the next case starts
        // counting.
        sent = bodies.size();

        // Compared in every case. Where overlay is empty this demands that no message is on the
        // screen.
        EXPECT_EQ(hudText(screen->view()), c.overlay);
        if (c.callOpened) {
            ASSERT_TRUE(KVAccountCalls::currentConfig().has_value());
            const KVFaceTimeConfig config = *KVAccountCalls::currentConfig();
            // The configuration as the server handed it out for the started call.
            const auto started = methods.calls().records(uid).first();
            // Several cases open a call, so the first record has to be the one that was started
            // last.
            EXPECT_EQ(config.recordId, QString::number(started.recordId));
            EXPECT_FALSE(config.roomId.isEmpty());
            // The caller's service string for the call's room: the room service's address and a ticket.
            EXPECT_TRUE(config.service.startsWith(server->rooms().serviceAddress() + u':')) << qPrintable(config.service);
            EXPECT_EQ(KVAccountCalls::currentCall()->facetimeType(), 1);
        } else if (!c.callOnScreen) {
            // The case with a call already on the screen is left out, since that first call is
            // rightly still there.
            EXPECT_FALSE(KVFaceTimeManager::sharedManager().isFacetimeDisplaying());
        }
        // Compared both ways: the recharge screen must be on top after "立即充值" and must not be
        // there in any other case.
        EXPECT_EQ(qobject_cast<KVChargeAmountController *>(nav->topViewController()) != nullptr, c.chargeScreen);
        if (c.chargeScreen)
            nav->popToRootViewControllerAnimated(false);
        // Under the manual clock a toast would not go by itself, and the next case would read it
        // as its own.
        ProgressHUD::hideHUDForView(screen->view(), false);
        testsupport::drainEvents();
    }
}

// The low balance is chosen because it brings two requests, the first and the one after "下次再充".
// The interpreter's id must be in both, or the second would ask for just anyone.
TEST_F(CallStart, ACallForOneInterpreterNamesItEveryTime)
{
    const auto interpreter = methods.calls().addInterpreter(QStringLiteral("阿南"));
    ASSERT_TRUE(interpreter.has_value());
    script(Verdict::LowBalance);
    const QString id = QString::number(interpreter->id);
    KVCallStartHelper::beginCall(callFlowLinks(), screen, id);
    ASSERT_TRUE(testsupport::waitUntil([&] { return popup() != nullptr; }));
    testsupport::tap(buttonTitled(popup()->dialogView(), QStringLiteral("下次再充")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return settled(kCall, 2) && KVFaceTimeManager::sharedManager().isFacetimeDisplaying(); }));
    const QList<QJsonObject> bodies = bodiesOf(kCall);
    EXPECT_EQ(bodies[0].value("interpreter_id").toString(), id);
    EXPECT_EQ(bodies[1].value("interpreter_id").toString(), id);
    EXPECT_EQ(bodies[1].value("keep_call").toString(), "1");
    // With an empty id the key is left out altogether and not sent as an empty string. The names
    // are in alphabetical order because QJsonObject keeps its keys sorted.
    EXPECT_EQ(KVCallStartHelper::callBody(false, QString()).keys(), QStringList({"from", "keep_call", "to"}));
}

// The superseded reply settles the request at the server but gives the flow no verdict to show.
// The loading panel must then stay until the request's own time limit ends it with a message.
TEST_F(CallStart, AWithheldVerdictEndsTheLoadingPanelAfterTheBound)
{
    testsupport::ManualClock clock;
    server->scriptCallVerdict([](const ServerRequest &) -> std::optional<ServerReply> {
        return ServerReply::error(lumora::wire::reply::kSessionSuperseded, QStringLiteral("会话已被替换"));
    });
    KVCallStartHelper::checkAccessAndBuildCall(callFlowLinks(), screen);
    EXPECT_FALSE(ProgressHUD::HUDForView(screen->view()) == nullptr); // the loading panel is up
    ASSERT_TRUE(testsupport::waitUntil([&] { return settled(kCall, 1); }));
    testsupport::drainEvents();
    // The server has answered by now and the panel is still up, so what ends it below is the clock
    // and not the reply.
    EXPECT_TRUE(ProgressHUD::HUDForView(screen->view()) && ProgressHUD::HUDForView(screen->view())->isVisible());
    // Moves the clock by exactly the limit the request itself uses, so the test still holds if the
    // limit is changed.
    clock.advanceMs(KVBoundedRequest::boundMs());
    testsupport::drainEvents();
    EXPECT_EQ(hudText(screen->view()), "请求超时，请稍后重试");
}

// The screen is popped and released while the request is under way. The verdict then finds no
// screen to report to, yet a granted call must open, because its window does not depend on that
// screen.
TEST_F(CallStart, AScreenThatHasGoneSeesNothingButAGrantedCallStillOpens)
{
    ASSERT_TRUE(methods.calls().addInterpreter(QStringLiteral("素帕"))); // a granted call rings a free interpreter
    auto *other = new CallingScreen;
    nav->pushViewController(other, false);
    KVCallStartHelper::checkAccessAndBuildCall(callFlowLinks(), other);
    nav->popViewControllerAnimated(false);
    testsupport::drainEvents(); // the popped screen is released
    ASSERT_TRUE(testsupport::waitUntil([&] { return settled(kCall, 1); }));
    testsupport::drainEvents();
    EXPECT_TRUE(KVFaceTimeManager::sharedManager().isFacetimeDisplaying());
}

// The recharge screen the fee prompt leads to is made with the links the calling screen handed
// in: it follows the keyboard on the caller's notification centre, not on the process's.
TEST_F(CallStart, TheRechargeScreenIsMadeWithTheCallersLinks)
{
    // Declared before the links that refer to it, and it has to outlive the recharge screen, which
    // observes it. The end of the test checks that the screen went first.
    NotificationCenter own;
    const KVScreenLinks process = KVApp::shared().screenLinks();
    // The links are the process's own but for the first, the notification centre. A difference in
    // behaviour can therefore only come from the centre.
    const KVCallFlowLinks links{KVScreenLinks{own, process.application, process.defaults, process.strings,
                                              process.settings, process.pages, process.keyboard, process.requests,
                                              process.channel, process.session},
                                KVApp::shared().chargeLinks()};
    script(Verdict::NoBalance);
    KVCallStartHelper::beginCall(links, screen);
    ASSERT_TRUE(testsupport::waitUntil([&] { return settled(kCall, 1) && popup() != nullptr; }));
    testsupport::drainEvents();
    testsupport::tap(buttonTitled(popup()->dialogView(), QStringLiteral("立即充值")));
    const auto chargeOnTop = [&] { return qobject_cast<KVChargeAmountController *>(nav->topViewController()); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return chargeOnTop() != nullptr; }));
    KVChargeAmountController *charge = chargeOnTop();
    testsupport::drainEvents();

    // A keyboard of a height of its own, so that the stand-in keyboard's rise for the amount field
    // cannot pass for it.
    const double keyboard = 200;
    // The frame the keyboard ends in: as wide as the screen, 200 high, with its lower edge on the
    // view's. For a view 812 high its top would be at 612.
    const QVariantMap up{{KeyboardFrameEndUserInfoKey, QRectF(0, charge->view()->height() - keyboard, 375, keyboard)}};
    // The distance from the button's lower edge to the bottom of the view, which grows as the
    // button rises with the keyboard.
    const auto buttonBottom = [charge] { return charge->view()->height() - charge->applyBtn()->frame().bottom(); };
    // The same message goes out on the wrong centre first. If the screen listened there, the
    // button would already stand at its raised place.
    NotificationCenter::defaultCenter().post(KeyboardWillShowNotification, {}, up);
    testsupport::drainEvents();
    EXPECT_NE(buttonBottom(), keyboard + 12) << "the process's centre";
    own.post(KeyboardWillShowNotification, {}, up);
    testsupport::drainEvents();
    // The 200 of the keyboard and a gap of 12 above it, so 212.
    EXPECT_DOUBLE_EQ(buttonBottom(), keyboard + 12);
    // The screen goes before the centre it observes.
    QPointer<KVChargeAmountController> gone(charge);
    nav->popToRootViewControllerAnimated(false);
    testsupport::drainEvents();
    EXPECT_FALSE(gone);
}

// The balance and the minutes may come as strings or as numbers, and "12.50" loses its last zero.
// In English the text also has a singular, "1 minute" beside "6 minutes".
TEST(CallStartTexts, TheLowBalanceTextFollowsTheInterfaceLanguage)
{
    const QJsonObject data{{"balance", "12.50"}, {"minute", "6"}};
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
    EXPECT_EQ(KVCallStartHelper::lowBalanceContent(data), "当前费用余额12.5元，还可通话大约6分钟，请及时充值，费用用完系统将自动挂断。");
    EXPECT_EQ(KVCallStartHelper::lowBalanceContent(QJsonObject{{"balance", 3}, {"minute", 1}}),
              "当前费用余额3元，还可通话大约1分钟，请及时充值，费用用完系统将自动挂断。");
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("en"));
    EXPECT_EQ(KVCallStartHelper::lowBalanceContent(data),
              "Your balance is 12.5 CNY, enough for about 6 minutes. Please top up in time: the call ends when the balance "
              "runs out.");
    EXPECT_EQ(KVCallStartHelper::lowBalanceContent(QJsonObject{{"balance", 3}, {"minute", 1}}),
              "Your balance is 3 CNY, enough for about 1 minute. Please top up in time: the call ends when the balance "
              "runs out.");
    // The language is set for the whole process, so it is put back, or later tests would look for
    // Chinese texts and find English ones.
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
}

// Every text of the sequence follows the interface language, but for the "已取消" toast after
// "下次再充", which is shown as it stands.
TEST_F(CallStart, TextsFollowTheInterfaceLanguageButTheCancelledToast)
{
    testsupport::ManualClock clock; // toasts stay until the clock moves
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("en"));
    // Any call on the screen will do. It makes the first start stop with the message that a call
    // is in progress, before a request is sent.
    KVFaceTimeManager::sharedManager().showFacetimeViewWithChatUser(nullptr, true, 1, KVFaceTimeConfig{"1", "2", "3"});
    KVCallStartHelper::beginCall(callFlowLinks(), screen);
    EXPECT_EQ(hudText(screen->view()), "A call is in progress. Please end it and try again.");
    ProgressHUD::hideHUDForView(screen->view(), false);
    // Takes that call down, or the second start would stop at the same message and never reach the
    // balance.
    KVFaceTimeManager::sharedManager().hideFacetimeViewWithDelay(false);

    script(Verdict::NoBalance);
    KVCallStartHelper::beginCall(callFlowLinks(), screen);
    // Waits for one request although this is the second start, since the first one never got as
    // far as the server.
    ASSERT_TRUE(testsupport::waitUntil([&] { return settled(kCall, 1) && popup() != nullptr; }));
    testsupport::drainEvents();
    EXPECT_EQ(labelText(popup()->dialogView(), "title"), "Fee notice");
    testsupport::tap(buttonTitled(popup()->dialogView(), QStringLiteral("Later")));
    testsupport::drainEvents();
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(hudText(screen->view()), "已取消");
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
}
