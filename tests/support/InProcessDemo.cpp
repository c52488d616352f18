/*
 * Puts the demo's customer service and interpreter to work inside a test server, and takes them
 * out again. A visitor's message goes through the scripted server to the demo service, which sends
 * through the message service's serviceSend; the interpreter reports ringing to the call service.
 */
#include "InProcessDemo.h"

#include <CallService.h>
#include <DemoCustomerService.h>
#include <DemoInterpreter.h>
#include <DemoSeed.h>
#include <MessageService.h>
#include <ServerMethods.h>
#include <StaffService.h>

namespace testsupport {

InProcessDemo::InProcessDemo(ScriptedServer &server, lumora::ServerMethods &methods, const lumora::DemoSettings &settings)
    : m_server(server), m_methods(methods)
{
    const auto voice = lumora::DemoSeed::answerVoice();
    const QString voiceUrl = voice ? server.fileUrl(lumora::DemoSeed::storedName(voice->bytes, QStringLiteral("aac"))) : QString();
    lumora::MessageService &messages = methods.messages();
    m_service = std::make_unique<lumora::DemoCustomerService>(
        settings.replySeconds, voiceUrl, [&messages](qint64 visitor, const QJsonObject &content, const QString &guid) { messages.serviceSend(visitor, content, guid); });
    // Returns no answer of its own: what the service sends goes through the callback above. The
    // raw pointer is good only while m_service lives.
    server.answerAsService(messages, [service = m_service.get()](const lumora::MessageService::Message &m) -> std::optional<QJsonObject> {
        service->received(m.fromUid, m.content);
        return std::nullopt;
    });
    lumora::CallService &calls = methods.calls();
    m_interpreter = std::make_shared<lumora::DemoInterpreter>([&calls](qint64 recordId) { calls.ringing(recordId); },
                                                              settings.interpreterAnswerSeconds);
    calls.setInterpreterDesk(m_interpreter);
}

InProcessDemo::~InProcessDemo()
{
    // Unscripted before the members go, since the handler points into m_service.
    m_server.answerAsService(m_methods.messages(), nullptr);
    m_methods.calls().setInterpreterDesk(m_methods.staff().desk());
}

} // namespace testsupport
