/*
 * Shows one of several child controllers above a tab bar and switches between them. Taps and
 * programmatic changes meet in select(), told apart by a flag that decides whether the delegate is
 * involved. While the controller is on screen, a change of selection is bracketed: both children
 * begin their appearance transition, the views are swapped, then both end it. Before the view is
 * loaded just the list and index are kept, and viewDidLoad later brings the bar and the selected
 * view up to date. layoutContainer sets the final frames and visibility.
 */
#include "TabBarController.h"

#include "BarItems.h"
#include "NavigationController.h"
#include "TabBar.h"
#include "View.h"

namespace platform {

namespace {
// Hands its layout pass to a callback. The one given in loadView captures the controller, which
// must therefore still exist whenever this view is laid out.
class TabContainerView : public View {
public:
    explicit TabContainerView(std::function<void()> layout) : m_layout(std::move(layout))
    {
        setBackgroundColor(Qt::white);
    }

protected:
    void layoutSubviews() override { m_layout(); }

private:
    std::function<void()> m_layout;
};
} // namespace

TabBarController::TabBarController(QObject *parent) : ViewController(parent) {}

TabBarController::~TabBarController() { m_controllers.clear(); }

QList<ViewController *> TabBarController::viewControllers() const
{
    QList<ViewController *> out;
    for (const auto &vc : m_controllers) {
        // Entries that have become null are left out, so callers can use the pointers directly.
        if (vc)
            out.append(vc);
    }
    return out;
}

ViewController *TabBarController::selectedViewController() const
{
    return (m_selected >= 0 && m_selected < m_controllers.size()) ? m_controllers[m_selected].data() : nullptr;
}

TabBar *TabBarController::tabBar()
{
    // The bar is created in loadView, so the view is asked for first.
    view();
    return m_tabBar;
}

void TabBarController::loadView()
{
    auto *container = new TabContainerView([this] { layoutContainer(); });
    setView(container);
    m_tabBar = new TabBar(container);
    m_tabBar->show();
    m_tabBar->setSelectionHandler([this](int index) { select(index, true); });
}

void TabBarController::viewDidLoad()
{
    QList<TabBarItem *> items;
    for (ViewController *vc : viewControllers())
        items.append(vc->tabBarItem());
    // Items go in before the index, because setItems may itself change the bar's selection.
    m_tabBar->setItems(items);
    m_tabBar->setSelectedIndex(m_selected);
    // The selected child's view alone is requested; the other tabs' views are not asked for until
    // they are selected.
    if (ViewController *selected = selectedViewController()) {
        QWidget *v = selected->view();
        v->setParent(view());
        v->show();
    }
    updateTabBarVisibility();
}

QList<ViewController *> TabBarController::childrenForAppearance() const
{
    // Hidden tabs are left out, and the list is empty until this controller's own view is loaded.
    ViewController *selected = selectedViewController();
    return selected && isViewLoaded() ? QList<ViewController *>{selected} : QList<ViewController *>{};
}

void TabBarController::childWasRemoved(ViewController *child)
{
    const int index = int(m_controllers.indexOf(child));
    // setViewControllers takes a dropped child out of m_controllers before detaching it, so a call
    // for that child ends here.
    if (index < 0)
        return;
    m_controllers.removeAt(index);
    // Removing the last of three tabs while it is selected moves the index from 2 to 1; removing
    // the sole tab gives -1.
    if (m_selected >= m_controllers.size())
        m_selected = int(m_controllers.size()) - 1;
    if (m_tabBar) {
        QList<TabBarItem *> items;
        for (ViewController *vc : viewControllers())
            items.append(vc->tabBarItem());
        m_tabBar->setItems(items);
        m_tabBar->setSelectedIndex(m_selected);
        layoutContainer();
    }
}

void TabBarController::setViewControllers(const QList<ViewController *> &controllers, bool)
{
    // Both are read before the list is rebuilt, since the dropped children must still be hidden
    // and detached afterwards.
    ViewController *oldSelected = selectedViewController();
    const QList<ViewController *> old = viewControllers();
    m_controllers.clear();
    for (ViewController *vc : controllers) {
        // Nulls and repeats are skipped, so the stored list can be shorter than the one passed in.
        if (!vc || m_controllers.contains(vc))
            continue;
        if (vc->parentViewController() != this)
            addChildViewController(vc);
        m_controllers.append(vc);
    }
    // The position is kept, not the controller: index 3 becomes 1 with two new tabs, and -1
    // becomes 0 as soon as there is a tab.
    m_selected = m_controllers.isEmpty() ? -1 : qBound(0, m_selected, int(m_controllers.size()) - 1);
    ViewController *newSelected = selectedViewController();
    const bool onScreen = appearance() == Appearance::Appeared;
    // Must come before any view is hidden or shown; the matching end calls follow once the views
    // are in place.
    if (onScreen && oldSelected != newSelected) {
        if (oldSelected)
            oldSelected->beginAppearanceTransition(false, false);
        if (newSelected)
            newSelected->beginAppearanceTransition(true, false);
    }
    for (ViewController *vc : old) {
        if (!m_controllers.contains(vc)) {
            if (QWidget *v = vc->viewIfLoaded())
                v->hide();
            // A dropped child has to finish its transition before it is detached, as the block at
            // the end handles just those still in the list.
            if (onScreen && vc == oldSelected)
                vc->endAppearanceTransition();
            vc->removeFromParentViewController();
        }
    }
    if (m_tabBar) {
        QList<TabBarItem *> items;
        for (ViewController *vc : viewControllers())
            items.append(vc->tabBarItem());
        m_tabBar->setItems(items);
        m_tabBar->setSelectedIndex(m_selected);
        if (newSelected) {
            QWidget *v = newSelected->view();
            v->setParent(view());
            v->show();
        }
        updateTabBarVisibility();
    }
    if (onScreen && oldSelected != newSelected) {
        if (oldSelected && m_controllers.contains(oldSelected))
            oldSelected->endAppearanceTransition();
        if (newSelected)
            newSelected->endAppearanceTransition();
    }
}

void TabBarController::setSelectedIndex(int index) { select(index, false); }

void TabBarController::setSelectedViewController(ViewController *controller)
{
    const int index = int(m_controllers.indexOf(controller));
    if (index >= 0)
        select(index, false);
}

void TabBarController::select(int index, bool fromUser)
{
    if (index < 0 || index >= m_controllers.size())
        return;
    ViewController *target = m_controllers[index];
    // The delegate can refuse a tap, but a selection made by code is not put to it.
    if (fromUser && m_delegate && !m_delegate->shouldSelectViewController(this, target))
        return;
    // Must be read before m_selected changes, or the outgoing controller would be lost.
    ViewController *old = selectedViewController();
    if (index == m_selected) {
        // Tapping the selected tab takes its stack back to the first screen.
        if (fromUser) {
            if (auto *nav = qobject_cast<NavigationController *>(target))
                nav->popToRootViewControllerAnimated(true);
            // The delegate hears of this tap too, although the selection stays the same.
            if (m_delegate)
                m_delegate->didSelectViewController(this, target);
        }
        return;
    }
    m_selected = index;
    if (m_tabBar)
        m_tabBar->setSelectedIndex(index);
    // Creates the target's view before its appearance transition begins.
    if (isViewLoaded())
        target->view();
    const bool onScreen = appearance() == Appearance::Appeared;
    if (onScreen) {
        if (old)
            old->beginAppearanceTransition(false, false);
        target->beginAppearanceTransition(true, false);
    }
    if (isViewLoaded()) {
        QWidget *v = target->view();
        // A view already in the container is not reparented, since setParent would hide it and
        // restack it.
        if (v->parentWidget() != view())
            v->setParent(view());
        v->show();
        if (old && old->viewIfLoaded())
            old->viewIfLoaded()->hide();
        updateTabBarVisibility();
    }
    if (onScreen) {
        if (old)
            old->endAppearanceTransition();
        target->endAppearanceTransition();
    }
    if (fromUser && m_delegate)
        m_delegate->didSelectViewController(this, target);
    setNeedsStatusBarAppearanceUpdate();
}

void TabBarController::updateTabBarVisibility()
{
    // One controller anywhere in the stack is enough: if the second of three asks for it, the bar
    // stays hidden under the third. A selected child that is not a NavigationController leaves the
    // bar visible.
    bool hide = false;
    if (auto *nav = qobject_cast<NavigationController *>(selectedViewController())) {
        for (ViewController *vc : nav->viewControllers())
            hide = hide || vc->hidesBottomBarWhenPushed();
    }
    m_tabBarHidden = hide;
    layoutContainer();
}

void TabBarController::layoutContainer()
{
    QWidget *v = viewIfLoaded();
    if (!v || !m_tabBar)
        return;
    const double bottom = safeAreaInsets().bottom;
    // With a bottom inset of 34 the bar is 83 high; in a container 800 high it starts at 717, and
    // the content ends there.
    const double barHeight = TabBar::kContentHeight + bottom;
    m_tabBar->setBottomInset(bottom);
    m_tabBar->setFrame(QRectF(0, v->height() - barHeight, v->width(), barHeight));
    m_tabBar->setVisible(!m_tabBarHidden);
    // A hidden bar gives its space to the content, inset included.
    const QRectF content = m_tabBarHidden ? QRectF(v->rect()) : QRectF(0, 0, v->width(), v->height() - barHeight);
    ViewController *selected = selectedViewController();
    for (ViewController *vc : viewControllers()) {
        QWidget *cv = vc->viewIfLoaded();
        // Views not yet loaded are skipped, so a layout pass does not force the other tabs to
        // load.
        if (!cv)
            continue;
        if (vc == selected) {
            setFrameOf(cv, content);
            cv->show();
        } else {
            cv->hide();
        }
    }
    // A view newly parented to the container lands on top of its siblings, so the bar is brought
    // back to the front.
    m_tabBar->raise();
}

} // namespace platform
