// Money against profile edits: while the account's owner edits the profile over the wire from
// several connections at once, top-ups settle and calls are billed on other threads; afterwards
// the balance is what it started at plus its recharges less its calls' charges, and the profile
// holds the last edit of each kind.
#include "AsyncCaller.h"
#include "MethodsTest.h"

#include <CallService.h>
#include <LumoraWire.h>
#include <PayGateway.h>
#include <PayService.h>
#include <ServiceDatabase.h>
#include <SqliteServiceStores.h>
#include <TestSupport.h>

#include <QJsonDocument>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace {

namespace method = lumora::wire::method;

class BalanceRaceTest : public MethodsTest {
protected:
    // What the stored records of the user add up to: recharges less charges of finished calls.
    qint64 recordedCents(qint64 uid)
    {
        lumora::SqlitePayStore payStore(methods.database());
        const auto recharges = payStore.recharges(uid, 100000, 0);
        EXPECT_TRUE(recharges);
        qint64 sum = 0;
        for (const lumora::RechargeRecord &r : recharges.value_or(QList<lumora::RechargeRecord>{}))
            sum += r.amountCents;
        for (const lumora::CallRecordRow &r : methods.calls().records(uid))
            sum -= r.chargeCents;
        return sum;
    }
};

TEST_F(BalanceRaceTest, ProfileEditsNeverWriteBackABalanceThatSettlementsAndBillingMoved)
{
    const auto user = signInNewUser();
    const auto interpreter = methods.calls().addInterpreter(QStringLiteral("王雅琳"));
    ASSERT_TRUE(interpreter);
    lumora::CallSettings settings;
    settings.pricePerMinuteCents = 300;
    methods.calls().setSettings(settings);
    constexpr qint64 kStartCents = 12000;
    ASSERT_TRUE(methods.users().setBalance(user.uid, kStartCents));

    // Each race as it was met: top-ups of 1.00 and one-minute calls of 3.00, alone and together.
    struct Case {
        const char *name;
        int topUps;
        int calls;
    };
    const QList<Case> cases = {
        {"top-ups while the profile is edited", 200, 0},
        {"calls billed while the profile is edited", 0, 40},
        {"both at once", 120, 30},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        // The calls to bill, started beforehand as a granted call's record is.
        QList<qint64> started;
        for (int i = 0; i < c.calls; ++i) {
            lumora::CallRecordRow r;
            r.uid = user.uid;
            r.interpreterId = interpreter->id;
            r.createTime = 1700000000 + i;
            const auto added = methods.calls().addRecord(r);
            ASSERT_TRUE(added);
            started.append(added->recordId);
        }

        // The owner's edits: three connections, each sending its edits without waiting. Each
        // edit waits its turn behind the settlements, which on a loaded machine takes long: the
        // clock stands still, so no request's time-out ends one, and the wait below bounds them.
        const testsupport::ManualClock clock;
        constexpr int kConnections = 3;
        constexpr int kEditsEach = 60;
        std::vector<std::unique_ptr<AsyncCaller>> editors;
        for (int e = 0; e < kConnections; ++e)
            editors.push_back(std::make_unique<AsyncCaller>());
        std::atomic<int> settled{0}, billed{0};
        std::thread settler([&] {
            for (int i = 0; i < c.topUps; ++i) {
                const auto order = methods.pay().createOrder(user.uid, 100);
                if (order && methods.pay().notify(methods.payGateway()->notification(order.orderNo, QStringLiteral("1.00")))
                                 == lumora::PayService::Notified::Settled)
                    ++settled;
            }
        });
        std::thread biller([&] {
            for (qint64 id : started)
                if (methods.calls().finishCall(id, interpreter->id, 60))
                    ++billed;
        });
        for (int i = 0; i < kEditsEach; ++i)
            for (int e = 0; e < kConnections; ++e) {
                const QJsonObject body = (i + e) % 2 ? QJsonObject{{QStringLiteral("sex"), QString::number(1 + (i % 2))}}
                                                     : QJsonObject{{QStringLiteral("nickname"),
                                                                    QStringLiteral("名%1-%2-%3").arg(round).arg(e).arg(i)}};
                editors[e]->send(i + 1, QLatin1String(method::kSetUserInfo), body);
            }
        settler.join();
        biller.join();
        ASSERT_TRUE(testsupport::waitUntil([&] {
            for (const auto &editor : editors)
                if (editor->replies().size() < kEditsEach)
                    return false;
            return true;
        }, 60000));
        for (const auto &editor : editors)
            for (const auto &reply : editor->replies())
                EXPECT_EQ(QJsonDocument::fromJson(reply.second.toUtf8()).object().value(QStringLiteral("code")).toInt(-1), 0)
                    << qPrintable(reply.second);
        EXPECT_EQ(settled.load(), c.topUps);
        EXPECT_EQ(billed.load(), c.calls);

        const auto stored = methods.users().user(user.uid);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->balanceCents, kStartCents + recordedCents(user.uid));
        // The edits stood too: each connection's last nickname edit was one of the last ones.
        EXPECT_TRUE(stored->nickname.startsWith(QStringLiteral("名%1-").arg(round))) << qPrintable(stored->nickname);
        EXPECT_TRUE(stored->sex == 1 || stored->sex == 2);
    }
}

// Profile edits and balances set outright queue with the other writers: while a write (a
// settlement, a billed call) holds the database they wait for their turn, then go through. On
// this thread's connection SQLite's own wait gives up at once, so a write that skipped the
// queue would meet the held lock and fail.
TEST_F(BalanceRaceTest, ProfileEditsAndBalanceWritesWaitTheirTurnAmongTheWriters)
{
    const auto user = signInNewUser();
    struct Case {
        const char *name;
        std::function<bool()> write;
    };
    const QList<Case> cases = {
        {"a profile edit", [&] {
             return methods.users().updateProfile(user.uid, lumora::ProfileChange{QStringLiteral("轮到我"), 2, std::nullopt});
         }},
        {"a balance set", [&] { return methods.users().setBalance(user.uid, 4200); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<void> holding, release;
        std::shared_future<void> released = release.get_future().share();
        std::thread holder([&] {
            methods.database().write("hold the database", [&](lumora::ServiceDatabase::Connection &) {
                holding.set_value();
                released.wait();
            });
        });
        holding.get_future().wait();
        std::atomic<int> result{-1};
        std::thread writer([&] {
            methods.database().run("give up at once", [](lumora::ServiceDatabase::Connection &conn) {
                conn.database().setBusyTimeout(0);
            });
            result = c.write() ? 1 : 0;
            methods.database().run("wait again", [](lumora::ServiceDatabase::Connection &conn) {
                conn.database().setBusyTimeout(5000);
            });
        });
        // Until the write came back or waits, blocked, for its turn.
        const bool settled = testsupport::waitUntil([&] { return result != -1 || methods.database().waitingWriters() == 1; });
        EXPECT_TRUE(settled);
        EXPECT_EQ(result.load(), -1) << "it did not wait for the write holding the database";
        release.set_value();
        holder.join();
        writer.join();
        EXPECT_EQ(result.load(), 1);
    }
    const auto stored = methods.users().user(user.uid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->nickname, QStringLiteral("轮到我"));
    EXPECT_EQ(stored->sex, 2);
    EXPECT_EQ(stored->balanceCents, 4200);
}

// Two that finish the same call, both having read it unfinished, bill it once: the record and
// the balance agree.
TEST_F(BalanceRaceTest, ACallFinishedTwiceAtOnceIsBilledOnce)
{
    const auto user = signInNewUser();
    ASSERT_TRUE(methods.users().setBalance(user.uid, 1000));
    lumora::CallRecordRow started;
    started.uid = user.uid;
    started.interpreterId = 50001;
    started.createTime = 1700000000;
    const auto added = methods.calls().addRecord(started);
    ASSERT_TRUE(added);
    lumora::CallRecordRow finished = *added;
    finished.durationSeconds = 61;
    finished.chargeCents = 600;
    lumora::SqliteCallStore store(methods.database());
    EXPECT_TRUE(store.finishCall(finished));
    EXPECT_FALSE(store.finishCall(finished));
    EXPECT_EQ(methods.users().user(user.uid)->balanceCents, 1000 - 600);
    EXPECT_EQ(methods.users().user(user.uid)->balanceCents, 1000 + recordedCents(user.uid));
}

} // namespace
