#pragma once

#include "LumoraServer.h"
#include "ServiceStores.h"

#include <optional>

namespace lumora {

class CallService;
class PayService;

// Complaints about past calls (kept in a ComplaintStore; names in LumoraWire.h):
//   translate.User.User.userCreateComplaint {"record_id", "content"} -> {"remark"}: files a
//       complaint about one of the caller's finished calls that has none yet; "content" not empty
//       and at most 2000 UTF-16 units (white space counts). Anything else is refused (1001, or
//       1005 for a call that is not the caller's) with the reason in the caller's language. The
//       complaint starts pending; "remark" is the service's answer text in the caller's language.
//   translate.User.User.userComplaintCallRecordList {"current", "rowCount"} -> {"list": [complaint]}:
//       the caller's complaints, newest first, paged and checked as the call list.
// Complaint: {"record_id", "user_id", "interpreter_id", "nickname", "profile_photo" (address or
// ""), "create_time" (the call's start), "duration" (words in the caller's language), "content",
// "u_time" (when it was filed; both times seconds since 1970), "complaint_state" (0 pending,
// 2 refunded, 3 answered), "user_rate" (percent), "user_rate_money" (yuan), "deal_note"}, all text.
//
// The service's side (tests, demo data): resolve() refunds a share of the call's charge, credited
// to the balance once through PayService::credit in the same transaction, or answers with a note.
class ComplaintService {
public:
    static constexpr qint64 kMaxRowCount = 50;

    // The stores and services stay the caller's.
    ComplaintService(LumoraServer &server, ComplaintStore &store, CallService &calls, PayService &pay);
    ~ComplaintService();
    ComplaintService(const ComplaintService &) = delete;
    ComplaintService &operator=(const ComplaintService &) = delete;

    std::optional<ComplaintRecord> complaint(qint64 complaintId) const;
    // The complaint about a call; none when there is none.
    std::optional<ComplaintRecord> complaintOfCall(qint64 recordId) const;

    enum class Resolution { Done, AlreadyRefunded, NoComplaint, Refused, Failed };
    // A refund of `ratePercent` (1 to 100) of the call's charge, rounded down to the fen.
    Resolution refund(qint64 complaintId, qint64 ratePercent);
    // An answer with a note (not empty). A refunded complaint is left as it is.
    Resolution answer(qint64 complaintId, const QString &note);

private:
    ServerReply userCreateComplaint(const ServerRequest &request);
    ServerReply userComplaintCallRecordList(const ServerRequest &request);

    LumoraServer &m_server;
    ComplaintStore &m_store;
    CallService &m_calls;
    PayService &m_pay;
};

} // namespace lumora
