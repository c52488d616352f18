// The interpreter page's call button against the in-process server, signed in: it hands the page
// and the interpreter's id to the call-start helper (whose own sequence its tests cover), so what
// the server receives names the interpreter, and a call already on screen stops it before any
// request.
#include "KVAccountCalls.h"
#include "SignedInFixture.h"

#include "KVFaceTimeController.h"
#include "KVGradientButton.h"
#include "KVTranslaterInfoController.h"

#include <LumoraWire.h>

using namespace platform;

namespace {
constexpr char kTranslaterInfoCall[] = "translate.User.Call.callInterpreter";

class TranslaterInfoCall : public SignedInFixture {
protected:
    KVTranslaterInfoController *openPage(const QString &interpreterId)
    {
        auto item = std::make_shared<KVHomePageListItem>();
        item->interpreterId = interpreterId;
        item->nickname = QStringLiteral("阿南");
        auto *page = new KVTranslaterInfoController(callFlowLinks());
        page->setListItem(item);
        show(page);
        return page;
    }
};
} // namespace

TEST_F(TranslaterInfoCall, TheButtonAndTheForcedCallNameTheInterpreterAndACallOnScreenStopsThem)
{
    const auto interpreter = methods.calls().addInterpreter(QStringLiteral("阿南"));
    ASSERT_TRUE(interpreter.has_value());
    const QString id = QString::number(interpreter->id);
    enum class How {
        Tap,    // a tap on the button
        Action, // the button's action: the call's window covers the page's button
        Forced, // the low-balance prompt's "call anyway", which the helper sends back here
    };
    struct Case {
        const char *name;
        bool callOnScreen;
        How how;
        QString keepCall; // empty: nothing sent
        QString overlay;
    };
    const Case cases[] = {
        {"the button", false, How::Tap, "0", {}},
        {"the forced call", false, How::Forced, "1", {}},
        {"the button while a call is on screen", true, How::Action, {}, "通话中,请结束通话后再试!"},
    };
    // Overlays stay until the clock moves.
    testsupport::ManualClock clock;
    int sent = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVFaceTimeManager::sharedManager().hideFacetimeViewWithDelay(false);
        testsupport::drainEvents();
        KVTranslaterInfoController *page = openPage(id);
        // The page's own list load ends first, so what is pending afterwards is the button's.
        ASSERT_TRUE(testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }));
        if (c.callOnScreen)
            KVFaceTimeManager::sharedManager().showFacetimeViewWithChatUser(nullptr, true, 1, KVFaceTimeConfig{"1", "2", "3"});
        switch (c.how) {
        case How::Tap:
            testsupport::tap(page->callButton());
            break;
        case How::Action:
            page->callBtnClick();
            break;
        case How::Forced:
            page->reqForCallWithForceCall(true);
            break;
        }
        const int expected = sent + (c.keepCall.isEmpty() ? 0 : 1);
        if (c.keepCall.isEmpty()) {
            // The refusal comes before any request, at once.
            testsupport::drainEvents();
            EXPECT_EQ(KVUdpNetwork::shared().pendingCount(), 0);
        } else {
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return settled(kTranslaterInfoCall, expected) && KVFaceTimeManager::sharedManager().isFacetimeDisplaying(); }));
        }
        const QList<QJsonObject> bodies = bodiesOf(kTranslaterInfoCall);
        ASSERT_EQ(bodies.size(), expected);
        if (!c.keepCall.isEmpty()) {
            EXPECT_EQ(bodies.last().value("interpreter_id").toString(), id);
            EXPECT_EQ(bodies.last().value("keep_call").toString(), c.keepCall);
            // The started call is the one with that interpreter.
            const auto started = methods.calls().records(uid).first();
            EXPECT_EQ(started.interpreterId, interpreter->id);
            ASSERT_TRUE(KVAccountCalls::currentConfig().has_value());
            EXPECT_EQ(KVAccountCalls::currentConfig()->recordId, QString::number(started.recordId));
        }
        EXPECT_EQ(hudText(page->view()), c.overlay);
        sent = bodies.size();
        ProgressHUD::hideHUDForView(page->view(), false);
    }
}
