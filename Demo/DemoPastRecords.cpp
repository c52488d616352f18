/*
 * Writes recharges and complaints with past dates for one user, so that lists of them have
 * something to show. The recharges go straight to the pay store; the complaints need the user's
 * call records to exist already, and are then moved on from pending. Both functions return true
 * only when every write they tried succeeded.
 */
#include "DemoPastRecords.h"

#include "CallService.h"
#include "ComplaintService.h"
#include "ServerMethods.h"

#include <LumoraWire.h>
#include <platform/Clock.h>

#include <iterator>

namespace lumora {

bool addDemoRecharges(ServerMethods &methods, qint64 uid)
{
    const ServiceStoreSet stores = methods.storage().makeServiceStores();
    PayStore &store = *stores.pay;
    const qint64 now = qint64(platform::Clock::now());
    const qint64 amounts[] = {10000, 20000, 5000};
    bool ok = true;
    for (int i = 0; i < int(std::size(amounts)); ++i) {
        RechargeRecord r;
        r.uid = uid;
        r.orderNo = QStringLiteral("DEMO%1-%2").arg(uid).arg(i + 1);
        r.amountCents = amounts[i];
        r.payType = QString::fromLatin1(wire::pay::kPayTypeWallet);
        // Counts down so that the oldest comes first: nine, six and three days ago.
        r.createTime = now - (int(std::size(amounts)) - i) * 3 * 86400;
        // The call stands before "&& ok" so that a failed record does not keep the next ones from
        // being written.
        ok = store.addRecharge(r).has_value() && ok;
    }
    return ok;
}

bool addDemoComplaints(ServerMethods &methods, qint64 uid)
{
    // Older finished calls, so the newest ones stay free for a complaint of the user's own.
    QList<CallService::CallRecord> finished;
    for (const CallService::CallRecord &r : methods.calls().records(uid)) {
        if (r.durationSeconds >= 0)
            finished.append(r);
    }
    // The complaints take entries 3, 4 and 5, so six must exist.
    if (finished.size() < 6)
        return false;
    const ServiceStoreSet stores = methods.storage().makeServiceStores();
    ComplaintStore &store = *stores.complaints;
    const qint64 now = qint64(platform::Clock::now());
    const char *reasons[] = {"翻译员多次打断我说话，沟通效果不好。", "通话中翻译有几处明显错误，影响了理解。",
                             "翻译员接通后很久才开始翻译。"};
    bool ok = true;
    qint64 ids[3] = {};
    for (int i = 0; i < 3; ++i) {
        ComplaintRecord k;
        k.uid = uid;
        k.recordId = finished.at(3 + i).recordId;
        k.content = QString::fromUtf8(reasons[i]);
        k.time = now - (3 - i) * 86400;
        ok = store.addComplaint(k) == ComplaintStore::Added::Now && ok;
        // The store fills in the id as it adds the complaint, so it can be read only after the
        // call.
        ids[i] = k.complaintId;
    }
    // Without all three ids there is nothing sure to answer or refund.
    if (!ok)
        return false;
    // One stays pending, one is answered, one refunded in part. The refund is of the past, as
    // the demo recharges are: it is recorded without a credit.
    ok = methods.complaints().answer(ids[1], QStringLiteral("已核实，已对翻译员进行培训，感谢您的反馈。")) == ComplaintService::Resolution::Done;
    const auto refunded = methods.calls().record(finished.at(5).recordId);
    // Half the charge in whole cents, rounded down: 375 gives 187. A call that is not found gives
    // 0.
    const qint64 cents = refunded ? refunded->chargeCents / 2 : 0;
    ok = store.resolve(ids[2], wire::complaint::kRefunded, 50, cents, QString(), {}) == ComplaintStore::Resolved::Now && ok;
    return ok;
}

} // namespace lumora
