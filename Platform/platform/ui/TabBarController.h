#pragma once

#include <platform/PlatformExport.h>

#include "ViewController.h"

#include <QList>
#include <QPointer>

namespace platform PLATFORM_EXPORT {

class TabBar;
class TabBarController;

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(TabBarController *, ViewController *) { return true; }
    virtual void didSelectViewController(TabBarController *, ViewController *) {}
};

// Screens side by side behind a tab bar; one is shown at a time. The bar hides while the
// selected stack shows a screen that asks for it (hides-bottom-bar-when-pushed).
class TabBarController : public ViewController {
    Q_OBJECT
public:
    explicit TabBarController(QObject *parent = nullptr);
    ~TabBarController() override;

    QList<ViewController *> viewControllers() const;
    void setViewControllers(const QList<ViewController *> &controllers, bool animated = false);
    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    ViewController *selectedViewController() const;
    void setSelectedViewController(ViewController *controller);

    TabBar *tabBar();
    bool isTabBarHidden() const { return m_tabBarHidden; }
    // Shows or hides the bar for the selected screen; navigation controllers call it when their
    // stack changes.
    void updateTabBarVisibility();

    TabBarControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(TabBarControllerDelegate *delegate) { m_delegate = delegate; }

protected:
    void loadView() override;
    void viewDidLoad() override;
    QList<ViewController *> childrenForAppearance() const override;
    void childWasRemoved(ViewController *child) override;

private:
    void layoutContainer();
    void select(int index, bool fromUser);

    QList<QPointer<ViewController>> m_controllers;
    int m_selected = -1;
    TabBar *m_tabBar = nullptr;
    bool m_tabBarHidden = false;
    TabBarControllerDelegate *m_delegate = nullptr;
};

} // namespace platform
