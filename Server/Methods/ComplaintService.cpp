/*
 * Handles complaints about calls: a user files one and pages through those filed, and the
 * service's side closes one with a refund or a note. A request passes its checks one by one, and
 * the first that fails ends it with an error reply before the store is asked. Calls are read
 * through CallService and money moves through PayService, while the complaints themselves stay in
 * the ComplaintStore. refund() and answer() both end in the store's resolve(), whose outcome
 * resolutionOf() turns into the caller's result.
 */
#include "ComplaintService.h"

#include "BodyValues.h"
#include "CallService.h"
#include "Money.h"
#include "PayService.h"
#include "ServerTexts.h"

#include <LumoraWire.h>
#include <platform/Clock.h>

#include <QJsonArray>
#include <QLoggingCategory>

namespace lumora {

namespace {

Q_LOGGING_CATEGORY(lcComplaints, "lumora.server.complaints")

namespace reply = wire::reply;
namespace complaint = wire::complaint;

// Page numbers and row counts start at 1, so 0, a negative number or a value that does not read as
// an integer gives none. There is no upper limit here; the list method caps both.
std::optional<qint64> complaintPageValue(const QJsonValue &value)
{
    const auto n = BodyValues::integer(value);
    if (!n || *n < 1)
        return std::nullopt;
    return n;
}

// Refused has no counterpart here, because refund() and answer() return it before they reach the
// store.
ComplaintService::Resolution resolutionOf(ComplaintStore::Resolved outcome)
{
    switch (outcome) {
    case ComplaintStore::Resolved::Now: return ComplaintService::Resolution::Done;
    case ComplaintStore::Resolved::AlreadyRefunded: return ComplaintService::Resolution::AlreadyRefunded;
    case ComplaintStore::Resolved::NoComplaint: return ComplaintService::Resolution::NoComplaint;
    // Leaves the switch for the shared return below, so a value outside the enumerators also ends
    // as Failed.
    case ComplaintStore::Resolved::Failed: break;
    }
    return ComplaintService::Resolution::Failed;
}

} // namespace

ComplaintService::ComplaintService(LumoraServer &server, ComplaintStore &store, CallService &calls, PayService &pay)
    : m_server(server), m_store(store), m_calls(calls), m_pay(pay)
{
    // Both handlers capture this, so they must not stay registered longer than the object lives;
    // the destructor removes them.
    server.registerMethod(wire::method::kUserCreateComplaint, [this](const ServerRequest &r) { return userCreateComplaint(r); });
    server.registerMethod(wire::method::kUserComplaintCallRecordList,
                          [this](const ServerRequest &r) { return userComplaintCallRecordList(r); });
}

ComplaintService::~ComplaintService()
{
    m_server.unregisterMethod(wire::method::kUserCreateComplaint);
    m_server.unregisterMethod(wire::method::kUserComplaintCallRecordList);
}

std::optional<ComplaintRecord> ComplaintService::complaint(qint64 complaintId) const { return m_store.complaint(complaintId); }

std::optional<ComplaintRecord> ComplaintService::complaintOfCall(qint64 recordId) const
{
    return m_store.complaintOfCall(recordId);
}

ServerReply ComplaintService::userCreateComplaint(const ServerRequest &request)
{
    const auto recordId = BodyValues::integer(request.body.value(QStringLiteral("record_id")));
    if (!recordId)
        return ServerTexts::error(request, reply::kBadParameter, "请选择通话记录");
    const auto call = m_calls.record(*recordId);
    // Another user's call gets the same reply as a missing one, so the answer does not reveal that
    // the record exists.
    if (!call || call->uid != request.uid)
        return ServerTexts::error(request, reply::kNotFound, "通话记录不存在");
    // A negative duration marks a call that has not ended. Zero passes, so a call that lasted no
    // time can still be complained about.
    if (call->durationSeconds < 0)
        return ServerTexts::error(request, reply::kBadParameter, "通话尚未结束");
    const QJsonValue content = request.body.value(QStringLiteral("content"));
    // White space only is a reason as typed: the form sends it, and it is kept.
    if (!content.isString() || content.toString().isEmpty())
        return ServerTexts::error(request, reply::kBadParameter, "请输入投诉原因");
    // size() counts UTF-16 units, so an emoji outside the basic plane counts as two. The reply
    // spells out the limit and has to change together with kContentMax.
    if (content.toString().size() > complaint::kContentMax)
        return ServerTexts::error(request, reply::kBadParameter, "投诉原因不能超过2000字");
    ComplaintRecord k;
    k.uid = request.uid;
    k.recordId = *recordId;
    k.content = content.toString();
    k.state = complaint::kPending;
    k.time = qint64(platform::Clock::now());
    // The store itself reports a call that already has a complaint, so no earlier lookup is needed
    // whose answer could be outdated by now.
    switch (m_store.addComplaint(k)) {
    case ComplaintStore::Added::Now:
        break;
    case ComplaintStore::Added::AlreadyFiled:
        return ServerTexts::error(request, reply::kBadParameter, "该通话已投诉");
    case ComplaintStore::Added::Failed:
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    }
    return ServerReply::ok(QJsonObject{{QStringLiteral("remark"), ServerTexts::text("我们将在3个工作日内处理您的投诉，请耐心等待", request)}},
                           ServerTexts::text("投诉成功", request));
}

ServerReply ComplaintService::userComplaintCallRecordList(const ServerRequest &request)
{
    const auto current = complaintPageValue(request.body.value(QStringLiteral("current")));
    const auto rowCount = complaintPageValue(request.body.value(QStringLiteral("rowCount")));
    if (!current || !rowCount)
        return ServerTexts::error(request, reply::kBadParameter, "参数错误");
    // A larger rowCount is cut down, not refused, and the offset uses the cut value: page 2 with
    // rowCount 200 gives 50 rows from offset 50.
    const qint64 rows = std::min(*rowCount, kMaxRowCount);
    // Page 3 of 20 rows starts at (3 - 1) * 20 = 40. The cap on the page keeps the product within
    // 50,000,000,000, where a huge "current" could otherwise overflow.
    const qint64 offset = std::min<qint64>(*current - 1, 1000000000) * rows;
    const auto page = m_store.complaints(request.uid, rows, offset);
    // No value means the read failed; a page without entries goes on and is answered with an empty
    // list.
    if (!page)
        return ServerTexts::error(request, reply::kServerFailure, "服务器繁忙，请稍后重试");
    const int language = int(ServerTexts::languageOf(request));
    QJsonArray list;
    for (const ComplaintStore::Entry &e : *page) {
        const ComplaintRecord &k = e.complaint;
        // Until a refund is made, rate and amount go out as empty text, not as "0".
        const bool refunded = k.state == complaint::kRefunded;
        list.append(QJsonObject{
            {QStringLiteral("record_id"), QString::number(k.recordId)},
            {QStringLiteral("user_id"), QString::number(k.uid)},
            {QStringLiteral("interpreter_id"), QString::number(e.call.interpreterId)},
            {QStringLiteral("nickname"), e.nickname},
            {QStringLiteral("profile_photo"), e.photo.isEmpty() ? QString() : m_server.fileUrl(e.photo)},
            {QStringLiteral("create_time"), QString::number(e.call.createTime)},
            {QStringLiteral("duration"), CallService::durationText(e.call.durationSeconds, language)},
            {QStringLiteral("content"), k.content},
            {QStringLiteral("u_time"), QString::number(k.time)},
            {QStringLiteral("complaint_state"), QString::number(k.state)},
            {QStringLiteral("user_rate"), refunded ? QString::number(k.rate) : QString()},
            {QStringLiteral("user_rate_money"), refunded ? money::format(k.moneyCents) : QString()},
            {QStringLiteral("deal_note"), k.dealNote},
        });
    }
    return ServerReply::ok(QJsonObject{{QStringLiteral("list"), list}});
}

ComplaintService::Resolution ComplaintService::refund(qint64 complaintId, qint64 ratePercent)
{
    if (ratePercent < 1 || ratePercent > 100)
        return Resolution::Refused;
    const auto k = m_store.complaint(complaintId);
    if (!k)
        return Resolution::NoComplaint;
    // Without the call there is no charge to take a share of, so the complaint stays unresolved.
    const auto call = m_calls.record(k->recordId);
    if (!call)
        return Resolution::Failed;
    // Multiplying first keeps the share: 1999 fen at 50 percent is 99950 / 100 = 999, while 50 /
    // 100 alone would be 0.
    const qint64 cents = call->chargeCents * ratePercent / 100;
    const qint64 uid = k->uid;
    // A share can round down to nothing, as 1 percent of 99 fen does; the function then reports
    // success without a credit. It captures locals by reference, so it must run before refund()
    // returns.
    const auto outcome = m_store.resolve(complaintId, complaint::kRefunded, ratePercent, cents, QString(),
                                         [&] { return cents == 0 || m_pay.credit(uid, cents); });
    if (outcome == ComplaintStore::Resolved::Now)
        qCInfo(lcComplaints) << "complaint" << complaintId << "refunded," << cents << "fen credited";
    return resolutionOf(outcome);
}

ComplaintService::Resolution ComplaintService::answer(qint64 complaintId, const QString &note)
{
    // Trimming serves only this check; the note is stored as given, outer spaces included.
    if (note.trimmed().isEmpty())
        return Resolution::Refused;
    // An answer moves no money: rate and amount are 0 and no credit function is passed.
    return resolutionOf(m_store.resolve(complaintId, complaint::kAnswered, 0, 0, note, {}));
}

} // namespace lumora
