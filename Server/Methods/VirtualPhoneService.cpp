/*
 * Gives a caller an intermediate number for a contact, computed from the two ids, so nothing is
 * stored.
 */
#include "VirtualPhoneService.h"

#include "BodyValues.h"
#include "CallService.h"
#include "ServerTexts.h"

#include <LumoraWire.h>

#include <QCryptographicHash>

namespace lumora {

VirtualPhoneService::VirtualPhoneService(LumoraServer &server, CallService &calls, qint64 serviceUid)
    : m_server(server), m_calls(calls), m_serviceUid(serviceUid)
{
    server.registerMethod(wire::method::kCallPhone, [this](const ServerRequest &r) { return callPhone(r); });
}

VirtualPhoneService::~VirtualPhoneService() { m_server.unregisterMethod(wire::method::kCallPhone); }

QString VirtualPhoneService::middleNumber(qint64 callerUid, qint64 contactId)
{
    // The colon keeps the ids apart: without it caller 1 with contact 23 and caller 12 with
    // contact 3 would hash the same text "123".
    const QByteArray digest = QCryptographicHash::hash(QByteArray::number(callerUid) + ':' + QByteArray::number(contactId),
                                                       QCryptographicHash::Sha256);
    quint64 n = 0;
    for (int i = 0; i < 8; ++i)
        n = (n << 8) | quint8(digest.at(i));
    // The remainder has at most eight digits and is padded with zeros, so the number is always 11
    // digits long: 42 becomes 17000000042.
    return QStringLiteral("170%1").arg(n % 100000000, 8, 10, QLatin1Char('0'));
}

ServerReply VirtualPhoneService::callPhone(const ServerRequest &request)
{
    const auto contact = BodyValues::integer(request.body.value(QStringLiteral("connect_uid")));
    if (!contact)
        return ServerTexts::error(request, wire::reply::kBadParameter, "参数错误");
    // The service member is no interpreter as far as this test goes, so its id is compared first.
    if (*contact != m_serviceUid && !m_calls.interpreter(*contact))
        return ServerTexts::error(request, wire::reply::kNotFound, "联系人不存在");
    return ServerReply::ok(QJsonObject{{QStringLiteral("middleNumber"), middleNumber(request.uid, *contact)}});
}

} // namespace lumora
