// Every screen a user meets, laid out in each of the three interface languages against the
// in-process server: no fixed text may be elided, lose lines or be clipped by the view it lies in.
// Where a screen's layout cuts a text in one language only, this is where it shows.
#include "KVApp.h"
#include "KVAccountCalls.h"
#include "ShellFixture.h"
#include "../Calls/RecordingCallClient.h"
#include "KVAppComposition.h"

#include "KVAboutController.h"
#include "KVChargeAmountController.h"
#include "KVChargeRecordController.h"
#include "KVChatListCell.h"
#include "KVChatListController.h"
#include "KVComplaintListController.h"
#include "KVFaceTimeController.h"
#include "KVFaceTimeManager.h"
#include "KVFaceTimeMenuContainerView.h"
#include "KVFacetimeRecordListController.h"
#include "KVFeedbackController.h"
#include "KVLocalizedHelper.h"
#include "KVLoginAccountController.h"
#include "KVMineController.h"
#include "KVNotificationNames.h"
#include "KVPrivacyPolicyAlertController.h"
#include "KVPrivacyPolicyController.h"
#include "KVUserInfoSetController.h"
#include "QNMT_BaseChatController.h"
#include "QNReceivedFilesVC.h"

#include <TestSupport.h>

#include <platform/NotificationCenter.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/Window.h>

#include <functional>

namespace {

// One row of the test's table. The name goes into the failure trace and the picture's file name;
// show runs only when the loop reaches the row, once per language, so the screen it makes is built
// after the language was set.
struct Screen {
    const char *name;
    // Shows the screen from the home tab's stack (pushed or presented) and answers what to do
    // to take it away again.
    std::function<std::function<void()>(platform::NavigationController *home)> show;
};

// The way back pops to the root rather than one level, so whatever the screen has pushed on top of
// itself goes with it. The stack is held as a bare pointer: the returned function must run while
// the home tab still exists.
std::function<void()> pushed(platform::NavigationController *home, platform::ViewController *screen)
{
    home->pushViewController(screen, false);
    return [home] { home->popToRootViewControllerAnimated(false); };
}

std::function<void()> presented(platform::NavigationController *home, platform::ViewController *screen)
{
    // The tab bar controller presents when the stack has one, and the stack itself otherwise. The
    // same object is kept for the way back, because the dismissal is asked of the presenter and
    // not of the screen.
    platform::ViewController *root = home->tabBarController();
    if (!root)
        root = home;
    root->presentViewController(new KVNavigationController(screen), false);
    return [root] { root->dismissViewControllerAnimated(false); };
}

// A conversation row's name and summary take one line each, cut at the end: a long message
// summarised is the rule there, not a fault.
bool elidedByDesign(const QWidget *label)
{
    // The label may lie several views deep in the row, so the walk goes up through the parents
    // until a row is found. Only that row's two labels are excused: another label in the same row
    // is still checked, and so is one outside a row.
    for (const QWidget *view = label; view; view = view->parentWidget())
        if (const auto *row = qobject_cast<const KVChatListCell *>(view))
            return label == row->contentLabel() || label == row->nameLabel();
    return false;
}

// A file message made in memory only. Its address is on the local machine's port 9, and its name
// stays Chinese in each language, since it is content and not interface text.
KVMessageItemPtr receivedArchive()
{
    auto item = std::make_shared<KVMessageItem>();
    item->guid = QStringLiteral("texts-archive");
    item->msgType = KVMessageTypeFile;
    item->filename = QStringLiteral("资料.zip");
    item->fileurl = QStringLiteral("http://127.0.0.1:9/files/a.zip");
    item->filesize = 20480;
    return item;
}

// How far a call on screen has got when its texts are looked at.
enum class CallStage { Calling, Connected, Small, FeeWarning };

// A call over the home tab, as its manager opens it (the recording client stands in for the
// media); the answer takes it away.
std::function<void()> call(qint64 type, CallStage stage)
{
    KVFaceTimeManager &manager = KVFaceTimeManager::sharedManager();
    // The first value, 801, is the record the fee warning below names as its record_id, so the
    // warning is about this call.
    manager.showFacetimeViewWithChatUser(nullptr, true, type, KVFaceTimeConfig{"801", "100801", "svc"});
    // Work queued by the opening is run first, because the next line asks for the call's
    // controller.
    testsupport::drainEvents();
    KVFaceTimeController *screen = KVAccountCalls::currentController();
    // The stages add up: Calling stops here, Connected joins, Small joins and presses the zoom
    // button, and FeeWarning does both and then posts its notification.
    if (screen && stage != CallStage::Calling) {
        // The join is reported by hand: with a recording client there is no conference to report
        // it.
        screen->call().onJoin(0);
        testsupport::drainEvents();
        if (stage != CallStage::Connected)
            screen->menuContainerView()->clickZoomBtnBlock();
        if (stage == CallStage::FeeWarning)
            platform::NotificationCenter::defaultCenter().post(
                QNNotificationKeyForVideoCallbackNoti,
                QJsonObject{{"type", "210"}, {"handletype", "17"}, {"record_id", "801"}, {"balance", "4.5"}, {"minute", "1"}});
        testsupport::drainEvents();
    }
    // The capture refers to the shared manager itself and not to the local name, so it stays valid
    // after this function has returned.
    return [&manager] {
        manager.hideFacetimeViewWithDelay(false);
        testsupport::drainEvents();
    };
}

} // namespace

// The call factory is a member of the fixture, so it exists before SetUp runs and until TearDown
// is over, which covers each call the test opens.
class ScreenTextsTest : public ShellTest {
protected:
    // The call screens drive a recording client, not the conference framework.
    RecordingCallFactory callClients;

    // What the screens on show now cut, once the server's answers are in.
    QStringList cutNow()
    {
        // Waits up to five seconds for the requests still out. The result is not checked: after
        // that time the texts are looked at as they then stand.
        testsupport::waitUntil([] { return KVUdpNetwork::shared().pendingCount() == 0; }, 5000);
        // An answer that has arrived may have queued more work for the screen, which has to run
        // before the window is laid out.
        testsupport::drainEvents();
        delegate->window()->grab(); // laid out as for a frame
        return testsupport::cutTexts(delegate->window(), elidedByDesign);
    }
};

// One signed-in shell serves all passes: 22 screens in 3 languages make 66. Each row must
// therefore leave the shell as it found it, on the home tab's root with nothing presented, or the
// next row would be measured over its remains.
TEST_F(ScreenTextsTest, NoScreenCutsAFixedTextInAnyLanguage)
{
    ASSERT_TRUE(launchSignedIn());
    const Screen screens[] = {
        {"home", [](platform::NavigationController *) { return std::function<void()>([] {}); }},
        {"mine",
         [this](platform::NavigationController *) {
             // The mine tab is selected directly, without a tap. Its way back selects the home tab
             // again, on whose stack the following rows push.
             KVTabBarController *bar = tabBar();
             bar->setSelectedIndex(1);
             return std::function<void()>([bar] { bar->setSelectedIndex(0); });
         }},
        {"conversation-list",
         [](platform::NavigationController *home) {
             return pushed(home, new KVChatListController(KVApp::shared().chatLinks()));
         }},
        {"chat",
         [](platform::NavigationController *home) {
             // The helper pushes the chat itself, so this row does not go through pushed and gives
             // its own way back.
             KVControllerPushHelper::chatViewCtlForCustomerWithNavCtl(KVApp::shared().chatLinks(), home, false);
             return std::function<void()>([home] { home->popToRootViewControllerAnimated(false); });
         }},
        {"file-picker",
         [](platform::NavigationController *home) {
             QNMT_BaseChatController *chat =
                 KVControllerPushHelper::chatViewCtlForCustomerWithNavCtl(KVApp::shared().chatLinks(), home, false);
             // The chat's queued work runs before its file entry is used.
             testsupport::drainEvents();
             chat->didClickMoreTypeFile();
             // The order matters: the chat is asked to dismiss the picker while it is still on the
             // stack, and only then popped.
             return std::function<void()>([home, chat] {
                 chat->dismissViewControllerAnimated(false);
                 home->popToRootViewControllerAnimated(false);
             });
         }},
        {"location-picker",
         [](platform::NavigationController *home) {
             QNMT_BaseChatController *chat =
                 KVControllerPushHelper::chatViewCtlForCustomerWithNavCtl(KVApp::shared().chatLinks(), home, false);
             testsupport::drainEvents();
             chat->didClickMoreTypeLocation();
             // Unlike the file picker's row, the pop to the root is the whole way back here.
             return std::function<void()>([home] { home->popToRootViewControllerAnimated(false); });
         }},
        {"received-archive",
         [](platform::NavigationController *home) {
             auto *screen = new QNReceivedFilesVC(KVApp::shared().chatLinks());
             // The message is set before the push, so the screen has its file by the time it is
             // shown.
             screen->setItem(receivedArchive());
             return pushed(home, screen);
         }},
        {"top-up",
         [](platform::NavigationController *home) {
             const KVApp &app = KVApp::shared();
             return pushed(home, new KVChargeAmountController(app.screenLinks(), app.chargeLinks()));
         }},
        {"payment-records", [](platform::NavigationController *home) { return pushed(home, new KVChargeRecordController(KVApp::shared().screenLinks())); }},
        {"complaints", [](platform::NavigationController *home) { return pushed(home, new KVComplaintListController(KVApp::shared().screenLinks())); }},
        {"call-records", [](platform::NavigationController *home) { return pushed(home, new KVFacetimeRecordListController(KVApp::shared().screenLinks())); }},
        {"feedback", [](platform::NavigationController *home) { return pushed(home, new KVFeedbackController(KVAppComposition::screenLinks())); }},
        {"about", [](platform::NavigationController *home) { return pushed(home, new KVAboutController(KVAppComposition::screenLinks())); }},
        {"personal-information", [](platform::NavigationController *home) { return pushed(home, new KVUserInfoSetController(KVAppComposition::screenLinks())); }},
        {"agreements", [](platform::NavigationController *home) { return pushed(home, new KVPrivacyPolicyController(KVAppComposition::screenLinks())); }},
        {"sign-in", [](platform::NavigationController *home) { return presented(home, new KVLoginAccountController(KVAppComposition::screenLinks())); }},
        {"consent", [](platform::NavigationController *home) { return presented(home, new KVPrivacyPolicyAlertController(KVAppComposition::screenLinks())); }},
        {"call-calling", [](platform::NavigationController *) { return call(KVFaceTimeManager::FacetimeTypeVoice, CallStage::Calling); }},
        {"call-voice", [](platform::NavigationController *) { return call(KVFaceTimeManager::FacetimeTypeVoice, CallStage::Connected); }},
        {"call-video", [](platform::NavigationController *) { return call(KVFaceTimeManager::FacetimeTypeVideo, CallStage::Connected); }},
        {"call-small", [](platform::NavigationController *) { return call(KVFaceTimeManager::FacetimeTypeVoice, CallStage::Small); }},
        {"call-fee-warning", [](platform::NavigationController *) { return call(KVFaceTimeManager::FacetimeTypeVoice, CallStage::FeeWarning); }},
    };
    struct Language {
        KVLanguageType type;
        const char *name;
    };
    for (const Language language : {Language{KVLanguageTypeChinese, "zh"}, Language{KVLanguageTypeEnglish, "en"},
                                    Language{KVLanguageTypeThai, "th"}}) {
        // Set before the loop over the screens, so each one built there starts in this language.
        // The two tabs already exist and have to follow the switch.
        KVLocalizedHelper::shared().setCurrentLanguageType(language.type, {});
        for (const Screen &screen : screens) {
            // A failure then names its pass, for example "top-up in th".
            SCOPED_TRACE(std::string(screen.name) + " in " + language.name);
            const std::function<void()> close = screen.show(tab(0));
            const QStringList cut = cutNow();
            // An expectation and not an assertion: after a cut text the loop goes on, so the
            // screen is still closed and one run reports every pass that fails.
            EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
            // The picture is taken before the screen is closed, under a name such as
            // texts-top-up-th.
            testsupport::screenshot(delegate->window(), QStringLiteral("texts-%1-%2").arg(screen.name, language.name));
            // Closing may queue work of its own, so the events are drained before the next screen
            // is shown.
            close();
            testsupport::drainEvents();
        }
    }
    // The helper is shared, so the language goes back to Chinese, the one whose titles and alerts
    // the shell's other tests expect.
    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeChinese, {});
}
