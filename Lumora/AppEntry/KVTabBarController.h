#pragma once

#include <platform/Cancelable.h>
#include <platform/NotificationCenter.h>
#include <platform/ui/TabBarController.h>

#include <QPointer>
#include <QString>

#include "KVHomePageController.h"
#include "KVScreenLinks.h"

// The window's root: the home tab, open to everyone, and the mine tab, open to a signed-in user
// only. It restores the signed-in account at load and signs it into the messaging channel, is
// the one place that answers sign-in, the user's own sign-out and forced sign-out, checks the
// app version at load and on every activation, and shows the privacy consent on every
// appearance until it is accepted. Main thread.
class KVTabBarController : public platform::TabBarController, public platform::TabBarControllerDelegate {
    Q_OBJECT
public:
    // The services it uses and hands to its pages and the screens it opens.
    explicit KVTabBarController(KVScreenLinks links, QObject *parent = nullptr);
    ~KVTabBarController() override;

    KVHomePageController *homePageCtl() const { return m_homePageCtl; }

    // TabBarControllerDelegate: the home tab is open; any other asks the sign-in gate.
    bool shouldSelectViewController(platform::TabBarController *, platform::ViewController *controller) override;
    void didSelectViewController(platform::TabBarController *, platform::ViewController *) override {}

signals:
    // The unread refresh ran (configUnReadMessageCount); no tab shows an unread badge.
    void unreadCountRefreshed();

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    void applyTabBarTheme();
    void setTabTitles();
    void connectIMClient();
    void didMessageUnReadCountChanged();
    void configUnReadMessageCount();
    void WillEnterForegroundHandle() {}
    void becomeActiveHandle();
    void localizedChangedNoti();
    void didReceiveLoginAccountSuccessNoti();
    void configAccountLoginFinish();
    // Every sign-out, the user's own and forced: drops the account, stops the parser, closes
    // the account's screens.
    void configAccountExistFinish();
    // Every tab back to its root and the home list emptied.
    void closeAccountScreens();
    void didExistAccountFinish();
    void didExistAccountForReqError(const platform::Notification &notification);
    void didExistAccountForForbid(const platform::Notification &notification);
    void reqForLaunchAdInfo() {}
    void reqForCheckVersion();
    // reqForCheckVersion once the launch has drawn its first frame; at once afterwards.
    void checkVersionAfterLaunchFrame();
    void showAlertControllerWithForceExist(bool forced, const QString &content, const QString &version,
                                           const QString &jumpUrl);
    void showPrivacyAlertIfNeeded();
    // Drops the account and puts the sign-in screen up on the home tab; then the alert, if any.
    void presentSignInAfterSignOut(const QString &alertTitle, const QString &alertButton);

    KVScreenLinks m_links;
    QPointer<KVHomePageController> m_homePageCtl;
    platform::Cancelable m_unreadRefresh;
};
