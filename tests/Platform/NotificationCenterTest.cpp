/*
 * Checks the process-wide notification centre for synchronous delivery, removal of observers and
 * hand-over to the main thread. Each test registers lambdas that capture its own local variables
 * by reference, posts under names of its own, and reads those locals to see what ran and on which
 * thread. The centre outlives the tests, so observers have to be gone before a test returns, or a
 * later post would write to dead variables.
 */
#include "TestSupport.h"

#include <platform/DispatchQueue.h>
#include <platform/NotificationCenter.h>

#include <gtest/gtest.h>

#include <QObject>

#include <memory>
#include <thread>

using namespace platform;

TEST(NotificationCenter, PostIsSynchronousOnThePostingThreadWithObjectAndUserInfo)
{
    auto &center = NotificationCenter::defaultCenter();
    std::vector<QString> seen;
    std::thread::id handlerThread;
    const auto a = center.addObserver(QStringLiteral("TestNoteA"), [&](const Notification &n) {
        seen.push_back(n.name + QLatin1Char(':') + n.object.toString() + QLatin1Char(':') +
                       n.userInfo.value(QStringLiteral("k")).toString());
        handlerThread = std::this_thread::get_id();
    });
    const auto b = center.addObserver(QStringLiteral("TestNoteB"), [&](const Notification &) { seen.push_back("B"); });

    center.post(QStringLiteral("TestNoteA"), QStringLiteral("obj"), {{QStringLiteral("k"), QStringLiteral("v")}});
    ASSERT_EQ(seen.size(), 1u); // delivered before post() returned
    EXPECT_EQ(seen[0], QStringLiteral("TestNoteA:obj:v"));
    EXPECT_EQ(handlerThread, std::this_thread::get_id());

    std::thread worker([&] { center.post(QStringLiteral("TestNoteA")); });
    // Taken before join(), because a joined std::thread reports the empty id, which would match no
    // handler.
    const auto workerId = worker.get_id();
    worker.join();
    EXPECT_EQ(handlerThread, workerId);

    center.removeObserver(a);
    center.removeObserver(b);
    center.post(QStringLiteral("TestNoteA"));
    center.post(QStringLiteral("TestNoteB"));
    // One note came from this thread and one from the worker; the two posts after removal add
    // nothing.
    EXPECT_EQ(seen.size(), 2u);
}

TEST(NotificationCenter, AnOwnerTakesItsObserversWithItAndRemovalDuringAPostIsHonoured)
{
    auto &center = NotificationCenter::defaultCenter();
    int calls = 0;
    auto owner = std::make_unique<QObject>();
    center.addObserver(QStringLiteral("TestOwned"), [&](const Notification &) { ++calls; }, owner.get());
    center.post(QStringLiteral("TestOwned"));
    owner.reset();
    center.post(QStringLiteral("TestOwned"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount(QStringLiteral("TestOwned")), 0);

    // Declared ahead of the first handler, which captures it by reference: it is still 0 at
    // registration and gets its real token before the post.
    ObserverToken second = 0;
    int secondCalls = 0;
    const auto first = center.addObserver(QStringLiteral("TestRemove"), [&](const Notification &) {
        center.removeObserver(second);
    });
    second = center.addObserver(QStringLiteral("TestRemove"), [&](const Notification &) { ++secondCalls; });
    center.post(QStringLiteral("TestRemove"));
    EXPECT_EQ(secondCalls, 0);
    center.removeObserver(first);
}

TEST(NotificationCenter, PostOnMainFromAnotherThreadArrivesOnTheMainThread)
{
    auto &center = NotificationCenter::defaultCenter();
    bool onMain = false;
    int calls = 0;
    const auto token = center.addObserver(QStringLiteral("TestMain"), [&](const Notification &) {
        onMain = isMainThread();
        ++calls;
    });
    std::thread([&] { center.postOnMain(QStringLiteral("TestMain")); }).join();
    // The join rules out a post still under way, so 0 here means the handler is waiting for the
    // main thread.
    EXPECT_EQ(calls, 0); // queued, not yet run
    ASSERT_TRUE(testsupport::waitUntil([&] { return calls == 1; }));
    EXPECT_TRUE(onMain);
    center.postOnMain(QStringLiteral("TestMain")); // on main: at once
    EXPECT_EQ(calls, 2);
    center.removeObserver(token);
}
