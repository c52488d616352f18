/*
 * Builds a screen's view on first use, turns layout and appearance changes into overridable hooks,
 * and keeps the links between a screen, its parent, its children and its presentation partners.
 * Appearance changes travel down the tree: a container calls beginAppearanceTransition and later
 * endAppearanceTransition, and each passes the step on to children. Presenting and dismissing go
 * up instead, to the root ancestor, and from there to the Window found around its view. Two
 * process-wide slots, one for the default answers and one for the presentation handler, are shared
 * by all controllers.
 */
#include "ViewController.h"

#include "MethodHooks.h"

#include "../DispatchQueue.h"
#include "BarItems.h"
#include "NavigationController.h"
#include "TabBarController.h"
#include "View.h"
#include "Window.h"

#include <QEvent>

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace platform {

namespace {
// Built on first use and never left null, so defaults() can dereference it without a check.
std::shared_ptr<ViewControllerDefaults> &defaultsSlot()
{
    static std::shared_ptr<ViewControllerDefaults> slot = std::make_shared<ViewControllerDefaults>();
    return slot;
}

// Starts empty, which presentViewController reads as "no handler installed".
ViewController::PresentationHandler &handlerSlot()
{
    static ViewController::PresentationHandler handler;
    return handler;
}

// The default root view of a controller: its layout step is the controller's.
class ControllerView : public View {
public:
    ControllerView(std::function<void()> willLayout, std::function<void()> didLayout)
        : m_will(std::move(willLayout)), m_did(std::move(didLayout))
    {
    }

protected:
    void layoutSubviews() override
    {
        // Both hooks run back to back: the base view places nothing itself, so subviews can be
        // placed in either one.
        m_will();
        m_did();
    }

private:
    std::function<void()> m_will, m_did;
};
} // namespace

ViewController::ViewController(QObject *parent) : QObject(parent) {}

ViewController::~ViewController()
{
    // Set first, so that layout or resize events caused by the teardown below no longer reach the
    // layout hooks.
    m_destroying = true;
    if (m_presented) {
        ViewController *presented = m_presented;
        // Both links are cut before the delete; otherwise the presented controller's destructor
        // would write back into this half-destroyed one.
        m_presented = nullptr;
        presented->m_presenting = nullptr;
        delete presented;
    }
    if (m_presenting) {
        m_presenting->m_presented = nullptr;
        m_presenting = nullptr;
    }
    // Works on a copy with the member already emptied, and clears each child's m_parent, so a
    // child's destructor skips its own removal from this list and makes no childWasRemoved call
    // here.
    const QList<ViewController *> children = m_children;
    m_children.clear();
    for (ViewController *child : children) {
        child->m_parent = nullptr;
        delete child;
    }
    if (m_parent) {
        ViewController *parent = m_parent;
        m_parent = nullptr;
        parent->m_children.removeOne(this);
        // The parent gets a pointer whose derived part is already destroyed, so an override of
        // childWasRemoved may compare it or drop it from lists, but not use it as its former
        // class.
        parent->childWasRemoved(this);
    }
    // m_view is a QPointer, so it reads null here if a parent widget has already deleted the view.
    if (m_view)
        delete m_view.data();
}

QWidget *ViewController::view()
{
    // A loadView that calls view() gets back whatever is set so far, possibly null, instead of
    // recursing. Since m_view turns null when the widget is deleted elsewhere, a later call loads
    // again and viewDidLoad runs again.
    if (m_view || m_loading)
        return m_view;
    m_loading = true;
    loadView();
    // Covers an override of loadView that set no view: the default root is made, so viewDidLoad
    // finds one.
    if (!m_view)
        setView(nullptr);
    m_loading = false;
    MethodCall call;
    call.self = this;
    MethodHooks::invoke(HookableMethod::ViewDidLoad, call, [](const MethodCall &c) { c.self->viewDidLoad(); });
    return m_view;
}

void ViewController::loadView() { setView(nullptr); }

void ViewController::setView(QWidget *view)
{
    // Null is let through on purpose, as it asks for a new default root.
    if (m_view == view && view)
        return;
    if (m_view)
        m_view->removeEventFilter(this);
    if (!view) {
        // The default root reports layout through its own layoutSubviews, so it gets no event
        // filter; with both, a resize would run the hooks twice.
        auto *root = new ControllerView(
            [this] {
                if (!m_destroying)
                    viewWillLayoutSubviews();
            },
            [this] {
                if (!m_destroying)
                    viewDidLayoutSubviews();
            });
        root->setBackgroundColor(Qt::white);
        m_view = root;
        return;
    }
    m_view = view;
    // Any other widget has no link to the controller's layout hooks, so its resize events are
    // watched instead.
    view->installEventFilter(this);
}

bool ViewController::eventFilter(QObject *watched, QEvent *event)
{
    // A filter runs before the widget handles the event, so the hooks come before its own
    // resizeEvent, though its geometry is already the new one. The event is then passed on, not
    // consumed.
    if (watched == m_view && event->type() == QEvent::Resize && !m_destroying) {
        viewWillLayoutSubviews();
        viewDidLayoutSubviews();
    }
    return QObject::eventFilter(watched, event);
}

void ViewController::setTitle(const QString &title)
{
    m_title = title;
    // The getters create both items if they don't exist yet. m_title is stored first, so a new
    // item starts with the same title.
    navigationItem()->setTitle(title);
    tabBarItem()->setTitle(title);
}

NavigationItem *ViewController::navigationItem()
{
    if (!m_navigationItem) {
        m_navigationItem = new NavigationItem(this);
        m_navigationItem->setTitle(m_title);
    }
    return m_navigationItem;
}

TabBarItem *ViewController::tabBarItem()
{
    if (!m_tabBarItem) {
        m_tabBarItem = new TabBarItem(this);
        m_tabBarItem->setTitle(m_title);
    }
    return m_tabBarItem;
}

bool ViewController::shouldAutorotate() const { return defaults().shouldAutorotate(this); }
InterfaceOrientationMask ViewController::supportedInterfaceOrientations() const { return defaults().supportedInterfaceOrientations(this); }
InterfaceOrientation ViewController::preferredInterfaceOrientationForPresentation() const
{
    return defaults().preferredInterfaceOrientationForPresentation(this);
}
bool ViewController::prefersStatusBarHidden() const { return defaults().prefersStatusBarHidden(this); }
StatusBarStyle ViewController::preferredStatusBarStyle() const { return defaults().preferredStatusBarStyle(this); }
ViewController *ViewController::childViewControllerForStatusBarStyle() const
{
    return defaults().childViewControllerForStatusBarStyle(this);
}
ViewController *ViewController::childViewControllerForStatusBarHidden() const
{
    return defaults().childViewControllerForStatusBarHidden(this);
}

void ViewController::setNeedsStatusBarAppearanceUpdate()
{
    if (Window *w = window())
        w->setNeedsStatusBarAppearanceUpdate();
}

void ViewController::setDefaults(std::shared_ptr<ViewControllerDefaults> defaults)
{
    // Null puts the platform's defaults back. A reference taken from defaults() earlier may dangle
    // after this, so it shouldn't be kept.
    defaultsSlot() = defaults ? std::move(defaults) : std::make_shared<ViewControllerDefaults>();
}

const ViewControllerDefaults &ViewController::defaults() { return *defaultsSlot(); }

QList<ViewController *> ViewController::childViewControllers() const { return m_children; }

void ViewController::addChildViewController(ViewController *child)
{
    if (!child || child == this || child->m_parent == this)
        return;
    // Leaving the old parent queues a release check for the child. By the time it runs, m_parent
    // is set again, so the child survives the move.
    if (child->m_parent)
        child->removeFromParentViewController();
    child->m_parent = this;
    // The QObject parent is kept in step with m_parent; releaseLaterIfOrphan tests both.
    child->setParent(this);
    m_children.append(child);
}

void ViewController::removeFromParentViewController()
{
    ViewController *parent = m_parent;
    if (!parent)
        return;
    parent->m_children.removeOne(this);
    m_parent = nullptr;
    setParent(nullptr);
    // Called once the links are cut, so the parent's override already sees its child list without
    // this controller.
    parent->childWasRemoved(this);
    releaseLaterIfOrphan();
}

NavigationController *ViewController::navigationController() const
{
    for (ViewController *p = m_parent; p; p = p->m_parent) {
        if (auto *nav = qobject_cast<NavigationController *>(p))
            return nav;
    }
    return nullptr;
}

void ViewController::setPrefersNavigationBarHidden(bool hidden)
{
    m_prefersBarHidden = hidden;
    // Looks at the direct parent only, unlike navigationController(), which searches all
    // ancestors. If this screen isn't on top, the flag is just stored.
    auto *nav = qobject_cast<NavigationController *>(m_parent);
    if (nav && nav->topViewController() == this)
        nav->setNavigationBarHidden(hidden);
}

TabBarController *ViewController::tabBarController() const
{
    for (ViewController *p = m_parent; p; p = p->m_parent) {
        if (auto *tab = qobject_cast<TabBarController *>(p))
            return tab;
    }
    return nullptr;
}

ViewController *ViewController::rootAncestor()
{
    ViewController *vc = this;
    while (vc->m_parent)
        vc = vc->m_parent;
    return vc;
}

void ViewController::presentViewController(ViewController *controller, bool animated, Completion completion)
{
    // A handler that wants the normal presentation must call platformPresentViewController;
    // calling this method would enter the handler again without end.
    if (const PresentationHandler &handler = handlerSlot()) {
        handler(this, controller, animated, std::move(completion));
        return;
    }
    platformPresentViewController(controller, animated, std::move(completion));
}

namespace {
// The window whose screens a controller's view is among: the nearest window around it, which for
// the screens of a layer is the layer (QWidget::window() would be the app's window).
Window *presentationWindowOf(const QWidget *view)
{
    // Starts at the parent, so a view that is itself a Window doesn't count as its own
    // surroundings.
    for (QWidget *w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *window = qobject_cast<Window *>(w))
            return window;
    }
    return nullptr;
}
} // namespace

// Presents from the root ancestor, so a screen deep inside containers presents for the whole tree.
// Each refusal below returns without running the completion.
void ViewController::platformPresentViewController(ViewController *controller, bool animated, Completion completion)
{
    if (!controller || controller == this)
        return;
    if (controller->m_presenting || controller->m_parent) {
        qWarning("ViewController: %s is already presented or inside another controller", qPrintable(controller->className()));
        return;
    }
    ViewController *presenter = rootAncestor();
    Window *w = presentationWindowOf(presenter->m_view);
    if (!w || !w->presentationLayers().contains(presenter)) {
        qWarning("ViewController: cannot present from %s, whose view is not in a window", qPrintable(className()));
        return;
    }
    if (presenter->m_presented) {
        qWarning("ViewController: %s is already presenting %s", qPrintable(presenter->className()),
                 qPrintable(presenter->m_presented->className()));
        return;
    }
    w->present(presenter, controller, animated, std::move(completion));
}

void ViewController::dismissViewControllerAnimated(bool animated, Completion completion)
{
    ViewController *root = rootAncestor();
    // What the root presents goes first, and only otherwise the root itself. If A presents B and B
    // presents C, a dismiss called on B or on C closes C; called on A it hands B to the window.
    ViewController *target = root->m_presented ? root->m_presented : (root->m_presenting ? root : nullptr);
    Window *w = target ? presentationWindowOf(target->m_presenting->rootAncestor()->m_view) : nullptr;
    if (!target || !w) {
        // With nothing to dismiss, the completion still runs, at once and before this method
        // returns.
        if (completion)
            completion();
        return;
    }
    w->dismiss(target, animated, std::move(completion));
}

ViewController *ViewController::presentedViewController() const
{
    for (const ViewController *vc = this; vc; vc = vc->m_parent) {
        if (vc->m_presented)
            return vc->m_presented;
    }
    return nullptr;
}

ViewController *ViewController::presentingViewController() const
{
    for (const ViewController *vc = this; vc; vc = vc->m_parent) {
        if (vc->m_presenting)
            return vc->m_presenting;
    }
    return nullptr;
}

void ViewController::setPresentationHandler(PresentationHandler handler) { handlerSlot() = std::move(handler); }

Window *ViewController::window() const
{
    return m_view ? qobject_cast<Window *>(m_view->window()) : nullptr;
}

EdgeInsets ViewController::safeAreaInsets() const
{
    EdgeInsets insets = m_additionalInsets;
    Window *w = window();
    if (!w || !m_view)
        return insets;
    const EdgeInsets screen = w->safeAreaInsets();
    // The view's rectangle in window coordinates, so only the overlap with each edge is added.
    // With a top inset of 47, a view starting at y = 20 gets 27 and one starting at 60 gets 0. In
    // a window 800 high with a bottom inset of 34, the limit is 766: a view ending at 800 gets 34,
    // one ending at 700 gets 0.
    const QRectF r = convertRect(m_view, QRectF(m_view->rect()), w);
    insets.top += qMax(0.0, screen.top - r.top());
    insets.bottom += qMax(0.0, r.bottom() - (w->height() - screen.bottom));
    insets.left += qMax(0.0, screen.left - r.left());
    insets.right += qMax(0.0, r.right() - (w->width() - screen.right));
    return insets;
}

void ViewController::setAdditionalSafeAreaInsets(const EdgeInsets &insets)
{
    if (m_additionalInsets == insets)
        return;
    m_additionalInsets = insets;
    viewSafeAreaInsetsDidChange();
}

QList<ViewController *> ViewController::childrenForAppearance() const
{
    QList<ViewController *> out;
    for (ViewController *c : m_children) {
        // isVisibleTo asks whether the child would show if this view did, so it also works before
        // this view is on screen. Children whose view isn't loaded are left out.
        if (c->m_view && m_view && c->m_view->isVisibleTo(m_view))
            out.append(c);
    }
    return out;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    if (appearing) {
        // Repeated calls in the same direction do nothing, but a transition may be reversed
        // midway: Appearing goes straight to Disappearing, and viewDidAppear is then not called
        // for it.
        if (m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing)
            return;
        // Loads the view first, so viewDidLoad comes before viewWillAppear.
        view();
        m_appearance = Appearance::Appearing;
        m_appearanceAnimated = animated;
        viewWillAppear(animated);
    } else {
        if (m_appearance == Appearance::Disappeared || m_appearance == Appearance::Disappearing)
            return;
        m_appearance = Appearance::Disappearing;
        m_appearanceAnimated = animated;
        MethodCall call;
        call.self = this;
        call.animated = animated;
        MethodHooks::invoke(HookableMethod::ViewWillDisappear, call,
                            [](const MethodCall &c) { c.self->viewWillDisappear(c.animated); });
    }
    // The list is taken after this controller's own hook, so children added or hidden in that hook
    // are counted correctly.
    for (ViewController *c : childrenForAppearance())
        c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition()
{
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        viewDidAppear(m_appearanceAnimated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        viewDidDisappear(m_appearanceAnimated);
    } else {
        return;
    }
    // Goes by each child's state, not by childrenForAppearance: a child whose view was hidden
    // since the begin call must still finish its transition.
    for (ViewController *c : m_children) {
        if (c->m_appearance == Appearance::Appearing || c->m_appearance == Appearance::Disappearing)
            c->endAppearanceTransition();
    }
}

QString ViewController::className() const
{
    // typeid on a polymorphic object gives the most derived class. The demangled name includes its
    // namespace; if demangling fails, the mangled name is returned.
    const char *mangled = typeid(*this).name();
    int status = 0;
    char *name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString out = QString::fromLatin1(status == 0 && name ? name : mangled);
    // __cxa_demangle allocates the result with malloc, so the caller frees it; free accepts the
    // null of a failed call.
    std::free(name);
    return out;
}

void ViewController::releaseLaterIfOrphan()
{
    // The check waits for a later turn, so callers up the stack can still use the controller or
    // give it a new place. The QPointer covers its deletion in the meantime.
    QPointer<ViewController> self(this);
    mainQueue().async([self] {
        if (self && !self->m_parent && !self->m_presenting && !self->parent())
            delete self.data();
    });
}

} // namespace platform
