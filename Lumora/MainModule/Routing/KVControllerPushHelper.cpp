/*
 * Finds the screen the user is looking at and opens others from it: routed pages, chats, the login
 * screen and phone calls. The lookups walk from a window's root through tab bars, navigation
 * stacks and presented screens. A route is first resolved to a new controller or a tab change, and
 * the caller's completion then decides where the controller goes. Other modules add pages through
 * a shared table of factories, which is consulted after the built-in names.
 */
#include "KVControllerPushHelper.h"

#include "InterfaceOrientationsConfig.h"
#include "KVAccountManager.h"
#include "KVContactListDBHelper.h"
#include "KVJsonReading.h"
#include "KVLocalizedHelper.h"
#include "KVLoginAccountController.h"
#include "KVNavigationController.h"
#include "KVProgressHUD.h"
#include "KVUdpNetwork.h"
#include "KVWebViewController.h"
#include "LumoraWire.h"
#include "QNMT_BaseChatController.h"

#include <platform/Application.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/TabBarController.h>
#include <platform/ui/Window.h>

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <limits>

using platform::NavigationController;
using platform::TabBarController;
using platform::ViewController;

namespace {

QHash<QString, KVControllerPushHelper::ScreenFactory> &routeScreens()
{
    static QHash<QString, KVControllerPushHelper::ScreenFactory> screens; // main thread only
    return screens;
}

ViewController *keyWindowRoot()
{
    // The key window can differ from the app delegate's window used by currentRootViewCtl.
    // Presented screens are searched from this one, tabs and routes from the other.
    platform::Window *window = platform::Window::keyWindow();
    return window ? window->rootViewController() : nullptr;
}

// Back to the stack's root without animation, then the tab at the index when the bar has one.
void popToRootAndSelect(TabBarController *tabBar, NavigationController *selected, int index)
{
    // The pop works on the stack that was selected before the tab changes, so the tab being left
    // is the one returned to its root.
    if (selected)
        selected->popToRootViewControllerAnimated(false);
    if (index >= 0 && index < tabBar->viewControllers().size())
        tabBar->setSelectedIndex(index);
}

// A service id as the contact table keeps it: the leading integer of the text, within 32 bits.
qint64 serviceIdValue(const QString &text)
{
    // Clamping keeps an oversized id from wrapping to an unrelated one: 3000000000 becomes
    // 2147483647.
    return std::clamp<qint64>(kvjson::integerValue(text), std::numeric_limits<qint32>::min(),
                              std::numeric_limits<qint32>::max());
}

} // namespace

ViewController *KVControllerPushHelper::currentRootViewCtl()
{
    platform::Window *window = platform::Window::appDelegateWindow();
    return window ? window->rootViewController() : nullptr;
}

ViewController *KVControllerPushHelper::getCurrentDisplayCtl()
{
    ViewController *root = currentRootViewCtl();
    // Only a tab bar or a KVNavigationController is recognised as the root here; any other root
    // gives null. Presented screens are not considered.
    if (auto *tabBar = qobject_cast<TabBarController *>(root)) {
        ViewController *selected = tabBar->selectedViewController();
        if (auto *nav = qobject_cast<NavigationController *>(selected))
            return nav->topViewController();
        return selected;
    }
    if (auto *nav = qobject_cast<KVNavigationController *>(root))
        return nav->topViewController();
    return nullptr;
}

ViewController *KVControllerPushHelper::getFirstPresentCtl()
{
    ViewController *root = keyWindowRoot();
    // Looks one level deep only and unwraps a navigation stack to its top screen. getTopPresentCtl
    // follows the whole chain instead.
    ViewController *presented = root ? root->presentedViewController() : nullptr;
    if (auto *nav = qobject_cast<NavigationController *>(presented))
        return nav->topViewController();
    return presented;
}

ViewController *KVControllerPushHelper::_topViewController(ViewController *controller)
{
    if (auto *nav = qobject_cast<NavigationController *>(controller)) {
        ViewController *top = nav->topViewController();
        // The search repeats through nested containers, for example tab bar, then stack, then
        // screen. An empty container returns itself, so a controller that is not null never leads
        // to a null result.
        return top ? _topViewController(top) : nav;
    }
    if (auto *tabBar = qobject_cast<TabBarController *>(controller)) {
        ViewController *selected = tabBar->selectedViewController();
        return selected ? _topViewController(selected) : tabBar;
    }
    return controller;
}

ViewController *KVControllerPushHelper::_topPresentViewController(ViewController *controller)
{
    if (auto *nav = qobject_cast<NavigationController *>(controller)) {
        ViewController *top = nav->topViewController();
        return top ? _topViewController(top) : nav;
    }
    if (qobject_cast<TabBarController *>(controller))
        return _topViewController(controller);
    return controller;
}

ViewController *KVControllerPushHelper::getTopPresentCtl()
{
    ViewController *current = keyWindowRoot();
    ViewController *last = nullptr;
    // Each round notes the presented controller, then continues from the screen visible inside it.
    // If the root presents a stack whose top screen presents B, the first round notes the stack
    // and the second B. The result is the presented controller itself, possibly a container, or
    // null when nothing is presented.
    while (current && current->presentedViewController()) {
        last = current->presentedViewController();
        current = _topPresentViewController(last);
    }
    return last;
}

ViewController *KVControllerPushHelper::getTopDisplayCtl()
{
    ViewController *top = getTopPresentCtl();
    return top ? top : getCurrentDisplayCtl();
}

void KVControllerPushHelper::getTargetControllerWithPushInfo(const KVScreenLinks &links, const QJsonValue &route,
                                                             const KVRouteCompletion &completion)
{
    // The completion takes over the controller it receives. Without a completion the new
    // controller would have no owner, so it is scheduled for deletion.
    const auto complete = [&](bool ok, ViewController *controller) {
        if (completion)
            completion(ok, controller);
        else if (controller)
            controller->deleteLater(); // nobody takes it
    };
    auto *tabBar = qobject_cast<TabBarController *>(currentRootViewCtl());
    const QJsonObject info = route.toObject();
    const QString page = info.value(QStringLiteral("page")).toString();
    // An unusable route, or a root without a tab bar, reports true with no controller. A page name
    // that nobody knows reports false at the end of the chain.
    if (!route.isObject() || info.isEmpty() || page.isEmpty() || !tabBar) {
        complete(true, nullptr);
        return;
    }
    auto *selected = qobject_cast<NavigationController *>(tabBar->selectedViewController());
    if (page == QLatin1String("tkm://index")) {
        // The tab routes act on the bar directly and do not run the completion, so a caller cannot
        // wait for it on these pages.
        popToRootAndSelect(tabBar, selected, 0);
    } else if (page == QLatin1String("tkm://webview")) {
        auto *web = new KVWebViewController(links);
        web->setUrl(info.value(QStringLiteral("key1")).toString());
        complete(true, web);
    } else if (page == QLatin1String("tkm://customers")) {
        // Nothing to show.
    } else if (page == QLatin1String("tkm://recommend/list")) {
        popToRootAndSelect(tabBar, selected, 1);
    } else if (page == QLatin1String("tkm://personal")) {
        // Asks for a fourth tab the bar does not have: the stack returns to its root only.
        popToRootAndSelect(tabBar, selected, 3);
    } else if (const ScreenFactory factory = routeScreens().value(page)) {
        complete(true, factory());
    } else {
        complete(false, nullptr);
    }
}

void KVControllerPushHelper::pushControllerWithPushParamer(const KVScreenLinks &links, const QJsonValue &route)
{
    // Routes are ignored while nobody is signed in or while a screen is presented, since a push
    // would then happen underneath the presented one.
    if (KVAccountManager::currentUid() <= 0 || getTopPresentCtl())
        return;
    getTargetControllerWithPushInfo(links, route, [](bool ok, ViewController *controller) {
        if (!ok || !controller)
            return;
        // The displayed screen is looked up after the route has been resolved. If it has no
        // navigation stack, the new controller is released here because this callback owns it.
        ViewController *display = getCurrentDisplayCtl();
        NavigationController *nav = display ? display->navigationController() : nullptr;
        if (nav)
            nav->pushViewController(controller, true);
        else
            controller->deleteLater();
    });
}

QNMT_BaseChatController *KVControllerPushHelper::chatViewCtlWithContactItem(const KVChatLinks &links,
                                                                             const KVContactItemPtr &contact,
                                                                             NavigationController *navCtl,
                                                                             bool removeCurrentCtl)
{
    if (!navCtl)
        return nullptr;
    const QList<ViewController *> stack = navCtl->viewControllers();
    // The search starts at the bottom of the stack and reuses the first chat found, so no second
    // chat is stacked. That chat is pointed at the new contact, the screens above it are popped,
    // and removeCurrentCtl plays no part.
    for (ViewController *controller : stack) {
        if (auto *chat = qobject_cast<QNMT_BaseChatController *>(controller)) {
            chat->configCurrentChatViewController(contact, 1);
            navCtl->popToViewController(chat, false);
            return chat;
        }
    }
    auto *chat = new QNMT_BaseChatController(links);
    chat->setAllowsSendVoice(true);
    chat->configCurrentChatViewController(contact, 1);
    // With Home and Detail on the stack, removal gives Home and Chat, while a plain push gives
    // Home, Detail and Chat. Replacing the list in one step avoids a separate pop before the push.
    if (removeCurrentCtl && !stack.isEmpty()) {
        QList<ViewController *> replaced = stack;
        replaced.removeLast();
        replaced.append(chat);
        navCtl->setViewControllers(replaced, true);
    } else {
        navCtl->pushViewController(chat, true);
    }
    return chat;
}

QNMT_BaseChatController *KVControllerPushHelper::chatViewCtlForCustomerWithNavCtl(const KVChatLinks &links,
                                                                                  NavigationController *navCtl,
                                                                                  bool removeCurrentCtl)
{
    const KVAccountSellerItemPtr seller = KVAccountManager::currentAccountSeller();
    // Without a seller an empty block is used, so the lines below need no null checks.
    const KVAccountSellerItem block = seller ? *seller : KVAccountSellerItem();
    const qint64 groupId = serviceIdValue(block.serviceGid);
    const qint64 contactId = serviceIdValue(block.serviceUid);
    // The stored contact is preferred. Otherwise one is assembled in memory from the seller's
    // service fields, and this function does not write it to the store.
    KVContactItemPtr contact = links.conversation.store->contact(groupId, contactId);
    if (!contact) {
        contact = std::make_shared<KVContactItem>();
        contact->groupId = groupId;
        contact->contactId = contactId;
        contact->phone = block.servicePhone;
        contact->setNickname(block.serviceName);
        contact->avatarUrl = block.serviceLogo;
    }
    return chatViewCtlWithContactItem(links, contact, navCtl, removeCurrentCtl);
}

bool KVControllerPushHelper::presentLoginController(const KVScreenLinks &links, ViewController *presenter,
                                                    const std::function<void()> &presentCompletion)
{
    // The result says whether someone is already signed in, not whether the login screen appeared.
    // On true the completion is not run; false covers both a missing presenter and a login screen
    // being presented.
    if (KVAccountManager::currentUid() > 0)
        return true;
    if (!presenter)
        return false;
    auto *nav = new NavigationController(new KVLoginAccountController(links));
    setKv_automaticallySetModalPresentationStyle(nav, false);
    nav->setModalPresentationStyle(platform::ModalPresentationStyle::Custom);
    presenter->presentViewController(nav, false, [presentCompletion] {
        if (presentCompletion)
            presentCompletion();
    });
    return false;
}

void KVControllerPushHelper::displayCallWithTel(const KVScreenLinks &links, const QString &tel)
{
    // The number is trimmed before it joins the scheme, so a number given with blanks around it
    // still dials.
    const QString number = tel.trimmed();
    // Text made only of blanks counts as missing. The message needs a key window, and without one
    // the call ends silently.
    if (number.isEmpty()) {
        if (QWidget *window = platform::Window::keyWindow())
            kv_showMessageWithGestureEnable(
                window, links.strings.localizedStringForKey(QStringLiteral("电话号码异常，请重新登录后重试")), 1.2);
        return;
    }
    // The number stays the address's path: "telprompt://" + digits would read them as a host.
    links.application.openURL(platform::Application::phoneURL(QStringLiteral("telprompt"), number));
}

void KVControllerPushHelper::reqForVirtualPhoneWithContactId(const KVScreenLinks &links, const QJsonValue &contactId,
                                                             QWidget *superView)
{
    // The view may be destroyed while the request is under way, so it is tested again before each
    // use in the reply.
    QPointer<QWidget> view(superView);
    if (view)
        kv_showActivity(view);
    links.requests.reqWithInterface(
        QLatin1String(lumora::wire::method::kCallPhone), QJsonObject{{QStringLiteral("connect_uid"), contactId}},
        [links, view](quint64 status, qint32, const QString &msg, const QJsonValue &data) {
            if (status != 0) {
                if (view)
                    kv_showError(view, msg, 1.2);
                return;
            }
            // The progress message goes away even if the screen below gets no number; the number
            // check is left to displayCallWithTel.
            if (view)
                kv_hideHUD(view);
            const QJsonValue middle = data.toObject().value(QStringLiteral("middleNumber"));
            // The number may arrive as a JSON number or as text. Going through an integer keeps
            // all its digits: 10000000001 formatted as a double would come out as "1e+10". A
            // missing field gives empty text, which displayCallWithTel answers with its error
            // message.
            displayCallWithTel(links, middle.isDouble() ? QString::number(middle.toInteger()) : middle.toString());
        });
}

QStringList KVControllerPushHelper::checkHasOwnApp(const KVScreenLinks &links)
{
    auto &strings = links.strings;
    auto &application = links.application;
    // The first entry is added without a check, so the list is never empty. The others follow in
    // the fixed order below when their scheme can be opened.
    QStringList apps{strings.localizedStringForKey(QStringLiteral("苹果地图"))};
    const std::pair<const char *, const char *> others[] = {
        {"baidumap://", "百度地图"}, {"iosamap://", "高德地图"}, {"qqmap://", "腾讯地图"}};
    for (const auto &[scheme, name] : others) {
        if (application.canOpenURL(QUrl(QLatin1String(scheme))))
            apps << strings.localizedStringForKey(QString::fromUtf8(name));
    }
    return apps;
}

void KVControllerPushHelper::registerRouteScreen(const QString &page, ScreenFactory factory)
{
    // Registering a page again replaces its factory. The built-in page names are compared first,
    // so a factory registered under one of them is not reached.
    routeScreens().insert(page, std::move(factory));
}

// Later routes to this page report false, like any unknown one; removing a page that was not
// registered changes nothing.
void KVControllerPushHelper::unregisterRouteScreen(const QString &page) { routeScreens().remove(page); }
