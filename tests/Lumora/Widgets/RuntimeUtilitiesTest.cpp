/*
 * Covers four independent helpers: scroll preloading, method swizzling per class, calling a
 * two-argument method by name on the main thread, and building attributed strings. Small local
 * classes record what the helpers call, and the tests compare those records with the expected
 * counts and order. The swizzling test changes state held per class and so cleans up at its end,
 * while the threading test depends on the main thread turning its event queue.
 */
#include "../../Platform/QStringPrinter.h"
#include "TestSupport.h"

#include "KVSwizzleInstanceMethod.h"
#include "NSStringHelper.h"
#include "PreLoading.h"
#include "QNPerformSelectorOnMainThreadWithTwoObjs.h"

#include <platform/DispatchQueue.h>
#include <platform/ui/MethodHooks.h>
#include <platform/ui/ScrollView.h>
#include <platform/ui/Style.h>
#include <platform/ui/ViewController.h>

#include <gtest/gtest.h>

#include <QDynamicPropertyChangeEvent>

#include <atomic>
#include <thread>

using namespace platform;

namespace {
// A list screen that preloads the way every user does: one fetch at a time.
class ListScreen : public ViewController, public KVPreLoading {
public:
    int hooks = 0;
    int fetches = 0;
    // Counts the hook before looking at the flag, so hooks grows on each call while fetches grows
    // only when the flag was clear. The flag then stays set until someone clears it with
    // setIsScrollPreloading().
    void didMatchPreLoadingState() override
    {
        ++hooks;
        if (isScrollPreloading(this))
            return;
        setIsScrollPreloading(this, true);
        ++fetches;
    }
};
} // namespace

TEST(PreLoading, TheZoneStartsUnderThreeQuartersOfAScreenFromTheEnd)
{
    struct Case {
        double contentHeight;
        double offset;
        bool fires;
    };
    // A 400-high view: content must exceed 600, and less than 300 may remain below the view.
    const Case cases[] = {
        {600, 200, false},   // exactly 1.5 times: never
        {601, 200, true},    // 601 - 400 - 200 = 1 < 300
        {1000, 300, false},  // 300 left: not under 300
        {1000, 301, true},
        {1000, 0, false},
        {3000, 2300, false}, // 300 left
        {3000, 2301, true},
        {3000, 2700, true},  // at the very end
    };
    ScrollView scroll;
    scroll.resize(320, 400);
    scroll.setContentInset(EdgeInsets{100, 0, 100, 0}); // insets play no part
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 at %2").arg(c.contentHeight).arg(c.offset).toStdString());
        // A new screen per case starts with zero counters and a clear flag, so no case affects the
        // next.
        ListScreen screen;
        scroll.setContentSize({320, c.contentHeight});
        scroll.setContentOffset({0, c.offset});
        // Stops the test if the scroll view did not keep the offset, since the case would then
        // measure another distance than its row says.
        ASSERT_EQ(scroll.contentOffset().y(), c.offset);
        preloadingScrollViewDidScroll(&screen, &scroll);
        EXPECT_EQ(screen.hooks, c.fires ? 1 : 0);
    }
    // Not a scroll view, or a controller that does not preload: nothing.
    ListScreen screen;
    QWidget plain;
    preloadingScrollViewDidScroll(&screen, &plain);
    ViewController other;
    // The scroll view still holds the last case, 3000 high at offset 2700 and so inside the zone;
    // only the controller's type is left as a reason to do nothing.
    preloadingScrollViewDidScroll(&other, &scroll);
    EXPECT_EQ(screen.hooks, 0);
}

TEST(PreLoading, EveryScrollInTheZoneCallsTheHookButTheFlagKeepsOneFetch)
{
    ListScreen screen;
    EXPECT_FALSE(isScrollPreloading(&screen)); // never set: false
    // The flag is kept as a dynamic property on the controller, and Qt sends an event when such a
    // property changes. Counting those events shows how often the flag really changed, not just
    // its final value.
    struct Watcher : QObject {
        int changes = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            // The type is tested first because the cast is valid only for this kind of event.
            if (e->type() == QEvent::DynamicPropertyChange
                && static_cast<QDynamicPropertyChangeEvent *>(e)->propertyName() == UIViewControllerIsScrollPreloading)
                ++changes;
            return false;
        }
    } watcher;
    screen.installEventFilter(&watcher);
    ScrollView scroll;
    scroll.resize(320, 400);
    scroll.setContentSize({320, 2000});
    // With 2000 of content and a 400-high view these offsets leave 400, 200, 150 and 100 below.
    // The first is outside the zone of 300, so the hook runs three times, and only the first of
    // those fetches.
    for (double y : {1200.0, 1400.0, 1450.0, 1500.0}) {
        scroll.setContentOffset({0, y});
        preloadingScrollViewDidScroll(&screen, &scroll);
    }
    EXPECT_EQ(screen.hooks, 3);
    EXPECT_EQ(screen.fetches, 1);
    EXPECT_EQ(watcher.changes, 1);
    setIsScrollPreloading(&screen, false); // the reply came
    preloadingScrollViewDidScroll(&screen, &scroll);
    EXPECT_EQ(screen.fetches, 2);
}

namespace {
// Shared by the real method and its replacement, so the list shows the order in which they ran.
QStringList g_calls;
class Screen : public ViewController {
protected:
    void viewDidLoad() override { g_calls << "viewDidLoad"; }
};
// Has no viewDidLoad() of its own, so swizzling it has to work on an inherited method without
// changing Screen.
class DetailScreen : public Screen {};
} // namespace

TEST(KVSwizzleInstanceMethod, AClassTakesOverItsViewDidLoadAndItsBaseKeepsItsOwn)
{
    g_calls.clear();
    auto replacement = [](const MethodCall &call, const MethodImplementation &original) {
        g_calls << "swizzle_viewDidLoad";
        original(call);
    };
    KVSwizzleInstanceMethod(typeid(DetailScreen), HookableMethod::ViewDidLoad, "swizzle_viewDidLoad", replacement);
    DetailScreen detail;
    detail.loadViewIfNeeded();
    Screen base;
    base.loadViewIfNeeded();
    // The first two entries come from detail, replacement before original; the last comes from
    // base, which the hook leaves alone.
    EXPECT_EQ(g_calls, QStringList({"swizzle_viewDidLoad", "viewDidLoad", "viewDidLoad"}));
    // The same pair again: back as it was.
    KVSwizzleInstanceMethod(typeid(DetailScreen), HookableMethod::ViewDidLoad, "swizzle_viewDidLoad", replacement);
    g_calls.clear();
    DetailScreen plain;
    plain.loadViewIfNeeded();
    EXPECT_EQ(g_calls, QStringList({"viewDidLoad"}));
    // Hooks belong to a class rather than an object, so any left behind would reach later tests.
    MethodHooks::removeAll();
}

namespace {
class Receiver : public QObject {
    Q_OBJECT
public:
    QStringList received;
    bool onMain = false;
    // Q_INVOKABLE lets the method be found by name at run time. The thread is noted inside the
    // call, because the caller may be on another one.
    Q_INVOKABLE void take(const QString &name, int count)
    {
        onMain = isMainThread();
        received << QString("%1x%2").arg(name).arg(count);
    }
};
} // namespace

TEST(PerformSelectorOnMainThread, RunsTwoArgumentMethodsOnTheMainThread)
{
    Receiver receiver;
    // On the main thread and waiting: at once.
    EXPECT_TRUE(performSelectorOnMainThread(&receiver, "take", QString("a"), 1, true));
    EXPECT_EQ(receiver.received, QStringList{"ax1"});
    // Not waiting: on the next turn of the main queue.
    performSelectorOnMainThread(&receiver, "take", QString("b"), 2, false);
    // Still one entry: the queued call waits until drainEvents() lets the main queue run.
    EXPECT_EQ(receiver.received.size(), 1);
    testsupport::drainEvents();
    EXPECT_EQ(receiver.received.last(), "bx2");
    // From a worker that waits: done on the main thread when the call returns.
    std::atomic<bool> returned = false;
    std::thread worker([&] {
        // The count is passed as the string "3" although take() wants an int; the result "cx3"
        // shows that it was converted.
        performSelectorOnMainThread(&receiver, "take", QString("c"), QString("3"), true);
        returned = true;
    });
    // Has to come before join(). The worker is blocked until the main thread runs its call, so
    // joining first would leave both threads waiting for each other.
    EXPECT_TRUE(testsupport::waitUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(receiver.received.last(), "cx3");
    EXPECT_TRUE(receiver.onMain);
    // An unknown method, or one with another number of arguments: nothing, no failure.
    EXPECT_FALSE(performSelectorOnMainThread(&receiver, "missing", 1, 2, true));
    // deleteLater() exists on QObject but takes no arguments, so a matching name alone is not
    // enough.
    EXPECT_FALSE(performSelectorOnMainThread(&receiver, "deleteLater", 1, 2, true));
    EXPECT_EQ(receiver.received.size(), 3);
}

TEST(NSStringHelper, SystemFontOverTheWholeTextAndLineSpacing)
{
    const AttributedString plain = attributedStringWithString("你好 Lumora", 15);
    ASSERT_EQ(plain.runs().size(), 1);
    EXPECT_EQ(plain.string(), "你好 Lumora");
    EXPECT_EQ(plain.runs()[0].attributes.font, systemFont(15));
    const AttributedString spaced = attributedStringWithString("第一行\n第二行", 13, 6);
    EXPECT_EQ(spaced.paragraphStyle().lineSpacing, 6);
    EXPECT_EQ(spaced.paragraphStyle().lineBreakMode, std::optional<LineBreakMode>(LineBreakMode::CharWrap));
}

#include "RuntimeUtilitiesTest.moc"
