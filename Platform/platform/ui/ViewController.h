#pragma once

#include <platform/PlatformExport.h>

#include "Geometry.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace platform PLATFORM_EXPORT {

class NavigationController;
class NavigationItem;
class TabBarController;
class TabBarItem;
class Window;

enum class ModalPresentationStyle { Automatic, FullScreen, PageSheet, OverFullScreen, Custom };

enum class InterfaceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 4, LandscapeRight = 3 };
enum class InterfaceOrientationMask : unsigned {
    Portrait = 1 << 1,
    LandscapeLeft = 1 << 4,
    LandscapeRight = 1 << 3,
    PortraitUpsideDown = 1 << 2,
    Landscape = (1 << 4) | (1 << 3),
    All = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4),
    AllButUpsideDown = (1 << 1) | (1 << 3) | (1 << 4),
};

enum class StatusBarStyle { Default, LightContent, DarkContent };

class ViewController;

// App-wide answers for every controller that does not give its own. The platform's own are
// these defaults; an app may install others once, before its first screen.
class ViewControllerDefaults {
public:
    virtual ~ViewControllerDefaults() = default;
    virtual bool shouldAutorotate(const ViewController *) const { return true; }
    virtual InterfaceOrientationMask supportedInterfaceOrientations(const ViewController *) const
    {
        return InterfaceOrientationMask::AllButUpsideDown;
    }
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation(const ViewController *) const
    {
        return InterfaceOrientation::Portrait;
    }
    virtual bool prefersStatusBarHidden(const ViewController *) const { return false; }
    virtual StatusBarStyle preferredStatusBarStyle(const ViewController *) const { return StatusBarStyle::Default; }
    virtual ViewController *childViewControllerForStatusBarStyle(const ViewController *) const { return nullptr; }
    virtual ViewController *childViewControllerForStatusBarHidden(const ViewController *) const { return nullptr; }
};

// A screen: owns a view that is made on first use (loadView, then viewDidLoad), hears when it
// appears and disappears, carries the items the bars show for it, and presents other screens.
//
// Ownership: a container owns its children, a presenter what it presents, a window its root.
// A controller that leaves all of these (popped, dismissed, replaced) is deleted on the next
// turn of the event loop unless it was given a new place by then.
class ViewController : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void()>;

    explicit ViewController(QObject *parent = nullptr);
    ~ViewController() override;

    QWidget *view();
    QWidget *viewIfLoaded() const { return m_view; }
    bool isViewLoaded() const { return m_view != nullptr; }
    void loadViewIfNeeded() { view(); }

    QString title() const { return m_title; }
    // Also the title of the navigation item and the tab bar item.
    void setTitle(const QString &title);
    NavigationItem *navigationItem();
    TabBarItem *tabBarItem();

    bool hidesBottomBarWhenPushed() const { return m_hidesBottomBar; }
    void setHidesBottomBarWhenPushed(bool hides) { m_hidesBottomBar = hides; }

    // The full-screen back gesture's two per-screen flags, honoured by the navigation
    // controller: the navigation bar stays hidden while this screen is on top, and the back
    // swipe does not take this screen away.
    bool prefersNavigationBarHidden() const { return m_prefersBarHidden; }
    void setPrefersNavigationBarHidden(bool hidden);
    bool isInteractivePopDisabled() const { return m_popDisabled; }
    void setInteractivePopDisabled(bool disabled) { m_popDisabled = disabled; }

    ModalPresentationStyle modalPresentationStyle() const { return m_modalStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_modalStyle = style; }

    // Rotation and status bar answers; unless a screen overrides them, the app-wide defaults.
    virtual bool shouldAutorotate() const;
    virtual InterfaceOrientationMask supportedInterfaceOrientations() const;
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() const;
    virtual bool prefersStatusBarHidden() const;
    virtual StatusBarStyle preferredStatusBarStyle() const;
    virtual ViewController *childViewControllerForStatusBarStyle() const;
    virtual ViewController *childViewControllerForStatusBarHidden() const;
    void setNeedsStatusBarAppearanceUpdate();
    static void setDefaults(std::shared_ptr<ViewControllerDefaults> defaults);
    static const ViewControllerDefaults &defaults();

    // Containment.
    ViewController *parentViewController() const { return m_parent; }
    QList<ViewController *> childViewControllers() const;
    void addChildViewController(ViewController *child);
    void removeFromParentViewController();
    NavigationController *navigationController() const;
    TabBarController *tabBarController() const;

    // Presentation. presentViewController goes through the app-wide presentation handler when
    // one is installed, else straight to the platform's presentation.
    void presentViewController(ViewController *controller, bool animated, Completion completion = {});
    void platformPresentViewController(ViewController *controller, bool animated, Completion completion = {});
    void dismissViewControllerAnimated(bool animated, Completion completion = {});
    ViewController *presentedViewController() const;
    ViewController *presentingViewController() const;
    bool isBeingPresented() const { return m_beingPresented; }
    bool isBeingDismissed() const { return m_beingDismissed; }
    using PresentationHandler =
        std::function<void(ViewController *presenter, ViewController *controller, bool animated, Completion completion)>;
    static void setPresentationHandler(PresentationHandler handler);

    // The window the view is in, if any.
    Window *window() const;
    // How far the window's status bar, home indicator and the containers' bars reach into the view.
    EdgeInsets safeAreaInsets() const;
    EdgeInsets additionalSafeAreaInsets() const { return m_additionalInsets; }
    void setAdditionalSafeAreaInsets(const EdgeInsets &insets);

    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const { return m_appearance; }
    bool isVisible() const { return m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing; }
    // Containers drive their children's appearance with these.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // The dynamic class name, for rules that go by class.
    QString className() const;

protected:
    // Makes the view; the default is a plain white view. An override calls setView.
    virtual void loadView();
    void setView(QWidget *view);
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void viewSafeAreaInsetsDidChange() {}
    // The children that appear and disappear with this controller.
    virtual QList<ViewController *> childrenForAppearance() const;
    // A child was removed by any means (containers drop it from their lists here).
    virtual void childWasRemoved(ViewController *) {}

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class Window;
    void releaseLaterIfOrphan();
    ViewController *rootAncestor();

    QPointer<QWidget> m_view;
    bool m_loading = false;
    bool m_destroying = false;
    QString m_title;
    NavigationItem *m_navigationItem = nullptr;
    TabBarItem *m_tabBarItem = nullptr;
    bool m_hidesBottomBar = false;
    bool m_prefersBarHidden = false;
    bool m_popDisabled = false;
    ModalPresentationStyle m_modalStyle = ModalPresentationStyle::Automatic;
    ViewController *m_parent = nullptr;
    QList<ViewController *> m_children;
    ViewController *m_presented = nullptr;
    ViewController *m_presenting = nullptr;
    bool m_beingPresented = false;
    bool m_beingDismissed = false;
    EdgeInsets m_additionalInsets;
    Appearance m_appearance = Appearance::Disappeared;
    bool m_appearanceAnimated = false;
};

} // namespace platform
