/*
 * Checks that methods of view controllers can be replaced at run time, for one exact class or for
 * a class with its subclasses. The classes' own methods and the replacements write to one log, so
 * the order of its entries shows which code ran around which. A replacement receives the call and
 * the code it displaced, and decides whether that code runs. Replacements outlast the objects they
 * act on, so the fixture removes them after each test.
 */
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/ui/MethodHooks.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/ViewController.h>

#include <gtest/gtest.h>

using namespace platform;

namespace {
QStringList g_log;

class Base : public ViewController {
protected:
    void viewDidLoad() override { g_log << "Base.viewDidLoad"; }
    // The flag is logged as 1 or 0, which makes a changed argument visible.
    void viewWillDisappear(bool animated) override { g_log << QString("Base.viewWillDisappear %1").arg(animated); }
};
class Derived : public Base {}; // inherits Base's code

class Nav : public NavigationController {
public:
    using NavigationController::NavigationController;

protected:
    void performPushViewController(ViewController *c, bool animated) override
    {
        // Logged before the base method does the actual push, so the entry shows that the class's
        // own code was reached.
        g_log << "Nav.push";
        NavigationController::performPushViewController(c, animated);
    }
};

struct HooksFixture : ::testing::Test {
    void SetUp() override { g_log.clear(); }
    // One replacement below captures a local list by reference, so none may survive its test.
    void TearDown() override { MethodHooks::removeAll(); }
};
} // namespace

using MethodHooksTest = HooksFixture;

TEST_F(MethodHooksTest, AReplacementRunsForItsExactClassOnlyAndCanCallTheOriginal)
{
    // Class, method and name together identify an exchange; the same three take it off again
    // below.
    MethodHooks::exchange(typeid(Derived), HookableMethod::ViewDidLoad, "swizzle_viewDidLoad",
                          [](const MethodCall &call, const MethodImplementation &original) {
                              g_log << "swizzle_viewDidLoad";
                              original(call);
                          });
    Derived derived;
    derived.loadViewIfNeeded();
    EXPECT_EQ(g_log, QStringList({"swizzle_viewDidLoad", "Base.viewDidLoad"}));
    g_log.clear();
    Base base; // the class that supplied the inherited code is unaffected
    base.loadViewIfNeeded();
    EXPECT_EQ(g_log, QStringList({"Base.viewDidLoad"}));

    // Exchanging the same pair again restores the first state.
    MethodHooks::exchange(typeid(Derived), HookableMethod::ViewDidLoad, "swizzle_viewDidLoad", {});
    EXPECT_FALSE(MethodHooks::isExchanged(typeid(Derived), HookableMethod::ViewDidLoad, "swizzle_viewDidLoad"));
    g_log.clear();
    // A new object is needed, because the first one has its view already and would not load it
    // again.
    Derived again;
    again.loadViewIfNeeded();
    EXPECT_EQ(g_log, QStringList({"Base.viewDidLoad"}));
}

TEST_F(MethodHooksTest, WillDisappearAndPushCarryTheirArgumentsAndChainNewestFirst)
{
    MethodHooks::exchange(typeid(Base), HookableMethod::ViewWillDisappear, "first",
                          [](const MethodCall &call, const MethodImplementation &original) {
                              g_log << "first";
                              original(call);
                          });
    MethodHooks::exchange(typeid(Base), HookableMethod::ViewWillDisappear, "second",
                          [](const MethodCall &call, const MethodImplementation &original) {
                              g_log << "second";
                              // The call arrives as a const reference, so a changed argument needs
                              // a copy.
                              MethodCall changed = call;
                              changed.animated = !call.animated;
                              original(changed);
                          });
    Base screen;
    // The screen has to appear first, or there would be nothing to disappear; the log is then
    // cleared of what that wrote.
    screen.beginAppearanceTransition(true, false);
    screen.endAppearanceTransition();
    g_log.clear();
    screen.beginAppearanceTransition(false, false);
    // The newest runs outermost: second turns false into true, first passes it on, and Base logs
    // 1.
    EXPECT_EQ(g_log, QStringList({"second", "first", "Base.viewWillDisappear 1"}));

    // A push replacement that swallows the push leaves the stack as it was; removing it restores it.
    auto *nav = new Nav(new ViewController);
    QList<ViewController *> seen;
    // The original is left unnamed and never called, so the push ends here.
    MethodHooks::exchange(typeid(Nav), HookableMethod::PushViewController, "swizzle_pushViewController",
                          [&](const MethodCall &call, const MethodImplementation &) { seen << call.controller; });
    auto *pushed = new ViewController;
    nav->pushViewController(pushed, false);
    EXPECT_EQ(seen, QList<ViewController *>{pushed});
    // Only the root is on the stack. The swallowed controller was never taken in, so the same
    // object can be pushed again below.
    EXPECT_EQ(nav->viewControllers().size(), 1);
    MethodHooks::exchange(typeid(Nav), HookableMethod::PushViewController, "swizzle_pushViewController", {});
    g_log.clear();
    nav->pushViewController(pushed, false);
    EXPECT_EQ(g_log, QStringList({"Nav.push"}));
    EXPECT_EQ(nav->topViewController(), pushed);
    delete nav;
}

TEST_F(MethodHooksTest, AKindsReplacementReachesEverySubclassInsideTheExactClasssOwn)
{
    // The cast succeeds for Base and for anything derived from it. This test picks the objects,
    // while typeid(Base) serves to find the exchange again.
    auto isBase = [](const ViewController *c) { return dynamic_cast<const Base *>(c) != nullptr; };
    MethodHooks::exchangeForKind(typeid(Base), isBase, HookableMethod::ViewDidLoad, "kind",
                                 [](const MethodCall &c, const MethodImplementation &original) {
                                     g_log << "kind.before";
                                     original(c);
                                     g_log << "kind.after";
                                 });
    MethodHooks::exchange(typeid(Derived), HookableMethod::ViewDidLoad, "exact",
                          [](const MethodCall &c, const MethodImplementation &original) {
                              g_log << "exact";
                              original(c);
                          });
    EXPECT_TRUE(MethodHooks::isExchangedForKind(typeid(Base), HookableMethod::ViewDidLoad, "kind"));
    // Exchanges for a kind and for an exact class are asked about separately, even with the same
    // class and name.
    EXPECT_FALSE(MethodHooks::isExchanged(typeid(Base), HookableMethod::ViewDidLoad, "kind"));
    Derived derived;
    derived.loadViewIfNeeded();
    // Calls nest: exact runs first, its original is the kind's replacement, and that one's
    // original is the inherited method.
    EXPECT_EQ(g_log, QStringList({"exact", "kind.before", "Base.viewDidLoad", "kind.after"}));
    g_log.clear();
    Base base;
    base.loadViewIfNeeded();
    EXPECT_EQ(g_log, QStringList({"kind.before", "Base.viewDidLoad", "kind.after"}));
    // Not of the kind: untouched; exchanging the same name again restores the original.
    g_log.clear();
    ViewController plain;
    plain.loadViewIfNeeded();
    EXPECT_TRUE(g_log.isEmpty());
    MethodHooks::exchangeForKind(typeid(Base), isBase, HookableMethod::ViewDidLoad, "kind", {});
    EXPECT_FALSE(MethodHooks::isExchangedForKind(typeid(Base), HookableMethod::ViewDidLoad, "kind"));
    Base again;
    again.loadViewIfNeeded();
    EXPECT_EQ(g_log, QStringList({"Base.viewDidLoad"}));
}
