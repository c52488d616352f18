/*
 * Connects two staff members of the demo, customer service and interpreters' desk, to a server
 * over the network. Each role takes the pushes of its DemoStaffClient, unpacks the JSON text
 * inside the envelope and passes the event to the class that acts on it; the results go back as
 * calls on the same client. The service role is ready only after the first sign-in, the desk role
 * from the start.
 */
#include "DemoRoles.h"

#include "DemoCustomerService.h"
#include "DemoInterpreter.h"
#include "DemoSeed.h"
#include "DemoStaffClient.h"

#include <LumoraWire.h>

#include <platform/Clock.h>

#include <QJsonDocument>

namespace lumora {

namespace {

namespace staff = wire::staff;

// The content is JSON written as a string inside the envelope's JSON, so it is parsed a second
// time. Text that is no object gives an empty one, whose fields then read as 0 or empty.
QJsonObject contentOf(const QJsonObject &envelope)
{
    return QJsonDocument::fromJson(envelope.value(QStringLiteral("content")).toString().toUtf8()).object();
}

QString rolesJson(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// Numbers inside the content travel as strings. A missing field, or one sent as a JSON number,
// reads as 0; the envelope's own numbers are real ones and are read with toInteger().
qint64 number(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString().toLongLong(); }

} // namespace

DemoServiceRole::DemoServiceRole(DemoStaffClient &client, double replySeconds)
    : m_client(client), m_replySeconds(replySeconds), m_startTime(qint64(platform::Clock::now()))
{
    m_client.addSignedInHandler([this](qint64, const QString &httpBase) {
        // A later sign-in keeps the first service, and with it the answers still waiting to go
        // out.
        if (m_service)
            return;
        const auto voice = DemoSeed::answerVoice();
        // The same name DemoSeed stores the voice under, so the address can be built here without
        // asking the server. Without a voice or an address the URL is empty and voices are
        // answered with a text.
        const QString voiceUrl = voice && !httpBase.isEmpty()
            ? httpBase + QStringLiteral("/files/") + DemoSeed::storedName(voice->bytes, QStringLiteral("aac"))
            : QString();
        m_service = std::make_unique<DemoCustomerService>(
            m_replySeconds, voiceUrl, [this](qint64 visitor, const QJsonObject &content, const QString &guid) {
                QJsonObject body{{QStringLiteral("to"), QString::number(visitor)}, {QStringLiteral("content"), rolesJson(content)}};
                // Ordinary answers have no id, and the field is then left out rather than sent
                // empty.
                if (!guid.isEmpty())
                    body.insert(QStringLiteral("pro_msg_id"), guid);
                m_client.call(QLatin1String(staff::kServiceSend), body);
            });
    });
    m_client.setPushHandler([this](const QJsonObject &envelope) { pushed(envelope); });
}

// The handler holds this object's pointer, so it is taken back before the object goes.
DemoServiceRole::~DemoServiceRole() { m_client.setPushHandler({}); }

void DemoServiceRole::pushed(const QJsonObject &envelope)
{
    // Before the first sign-in there is no service, and pushes are dropped.
    if (!m_service)
        return;
    if (envelope.value(QStringLiteral("code")).toInteger() == wire::push::kRefresh) {
        // A visitor the service never wrote to signed in: a new user, greeted once (the server
        // keeps the greeting once under its id, so a second event or a restart adds nothing).
        const QJsonObject c = contentOf(envelope);
        // The uid check turns away an event whose uid is missing or unreadable, as both read as 0.
        if (number(c, "type") == wire::refresh::kServiceEvent && c.value(QStringLiteral("event")).toString() == QLatin1String(staff::kEventVisitor)
            && number(c, "uid") > 0)
            m_service->greet(number(c, "uid"));
        return;
    }
    if (envelope.value(QStringLiteral("code")).toInteger() != wire::push::kChat)
        return;
    // In a chat envelope this field holds the sender's uid, not a message id.
    const qint64 from = envelope.value(QStringLiteral("guid")).toInteger();
    // Its own messages to a visitor never come here; a message from before this start waited
    // for a service that was away, and an answer now would come out of the blue.
    if (from == staff::kServiceUid || envelope.value(QStringLiteral("time")).toInteger() < m_startTime - 5)
        return;
    m_service->received(from, contentOf(envelope));
}

DemoDeskRole::DemoDeskRole(DemoStaffClient &client, double answerSeconds)
    : m_client(client), m_interpreter(std::make_shared<DemoInterpreter>(
                            [&client](qint64 recordId) {
                                // Called on the main thread, where the desk's pushes are handled.
                                client.call(QLatin1String(staff::kDeskReport),
                                            QJsonObject{{QStringLiteral("record_id"), QString::number(recordId)},
                                                        {QStringLiteral("state"), QLatin1String(staff::kRinging)}});
                            },
                            answerSeconds))
{
    // Set last, when the interpreter the handler passes events to exists.
    m_client.setPushHandler([this](const QJsonObject &envelope) { pushed(envelope); });
}

DemoDeskRole::~DemoDeskRole() { m_client.setPushHandler({}); }

void DemoDeskRole::pushed(const QJsonObject &envelope)
{
    if (envelope.value(QStringLiteral("code")).toInteger() != wire::push::kRefresh)
        return;
    const QJsonObject c = contentOf(envelope);
    if (number(c, "type") != wire::refresh::kDeskEvent)
        return;
    const QString event = c.value(QStringLiteral("event")).toString();
    const qint64 recordId = number(c, "record_id");
    if (event == QLatin1String(staff::kEventRing)) {
        InterpreterDesk::Ring ring;
        ring.recordId = recordId;
        ring.room = quint32(number(c, "room"));
        ring.interpreterId = number(c, "interpreter_id");
        ring.callerUid = number(c, "caller_uid");
        // A flag sent as a string: only "1" means video, and a missing field means voice.
        ring.video = c.value(QStringLiteral("video")).toString() == QLatin1String("1");
        ring.service = c.value(QStringLiteral("service")).toString();
        m_interpreter->ring(ring);
    } else if (event == QLatin1String(staff::kEventVoice)) {
        // Turning to voice and ending need no more than the record id, which finds the call that
        // was rung; an event of another name is ignored.
        m_interpreter->switchedToVoice(recordId);
    } else if (event == QLatin1String(staff::kEventEnded)) {
        m_interpreter->ended(recordId);
    }
}

} // namespace lumora
