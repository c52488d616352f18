#pragma once

#include "KVChatLinks.h"
#include "KVContactItem.h"
#include "KVScreenLinks.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {
class NavigationController;
class ViewController;
}
class QNMT_BaseChatController;
class QWidget;

// The route completion: (YES, controller) asks the caller to push the controller, animated, on
// its navigation controller; (YES, none) and (NO, none) push nothing.
using KVRouteCompletion = std::function<void(bool, platform::ViewController *)>;

// Finds the controller on screen, turns route dictionaries ({"page", "key1"} from a tapped
// notification or a notice link) into a tab switch or a screen, opens conversations, gates
// features behind sign-in, and dials. Stateless; main thread only.
//
// A route never names code to create: a "page" that is not one of the fixed "tkm://" routes is
// looked up in an allow-list of screens (name -> factory) that each screen's module fills
// ("KVChatListController" with the conversation list); any other name gives (NO, none).
class KVControllerPushHelper {
public:
    // The app delegate window's root controller.
    static platform::ViewController *currentRootViewCtl();
    // The selected tab's screen (the top of its stack), or the top of a navigation root.
    static platform::ViewController *getCurrentDisplayCtl();
    // What the key window's root presents (the top of a presented stack); none.
    static platform::ViewController *getFirstPresentCtl();
    static platform::ViewController *_topViewController(platform::ViewController *controller);
    static platform::ViewController *_topPresentViewController(platform::ViewController *controller);
    // The last controller of the presentation chain from the key window's root; none.
    static platform::ViewController *getTopPresentCtl();
    // Where alerts and screens outside a navigation flow are presented.
    static platform::ViewController *getTopDisplayCtl();

    // Resolves a route; the completion is called synchronously (or not at all for the routes
    // that only switch tabs). A screen the route opens itself (the web page) is made with the
    // caller's links.
    static void getTargetControllerWithPushInfo(const KVScreenLinks &links, const QJsonValue &route,
                                                const KVRouteCompletion &completion);
    // A tapped notification's route: only for a signed-in user with nothing presented; the
    // screen is pushed on the displayed screen's navigation controller.
    static void pushControllerWithPushParamer(const KVScreenLinks &links, const QJsonValue &route);

    // Opens a one-to-one conversation: a stack holds at most one chat screen, which is reused; a
    // new one is made with the caller's links.
    static QNMT_BaseChatController *chatViewCtlWithContactItem(const KVChatLinks &links,
                                                              const KVContactItemPtr &contact,
                                                              platform::NavigationController *navCtl,
                                                              bool removeCurrentCtl);
    // Opens the conversation with the account's customer service.
    static QNMT_BaseChatController *chatViewCtlForCustomerWithNavCtl(const KVChatLinks &links,
                                                                     platform::NavigationController *navCtl,
                                                                     bool removeCurrentCtl);

    // The sign-in gate: true when signed in (the block is not called); otherwise presents the
    // sign-in screen from the controller (the block runs once it is up) and answers false.
    static bool presentLoginController(const KVScreenLinks &links, platform::ViewController *presenter,
                                       const std::function<void()> &presentCompletion = {});

    // Dials the number through "telprompt:" (Application::phoneURL); without a number, a toast on
    // the key window.
    static void displayCallWithTel(const KVScreenLinks &links, const QString &tel);
    // Asks the server for an intermediate number for the contact and dials it; progress and
    // errors are shown on the view.
    static void reqForVirtualPhoneWithContactId(const KVScreenLinks &links, const QJsonValue &contactId, QWidget *superView);
    // The map apps offered for navigation: Apple's, then those the platform can open.
    static QStringList checkHasOwnApp(const KVScreenLinks &links);

    // The allow-list of screens a route's "page" may name.
    using ScreenFactory = std::function<platform::ViewController *()>;
    static void registerRouteScreen(const QString &page, ScreenFactory factory);
    static void unregisterRouteScreen(const QString &page);
};
