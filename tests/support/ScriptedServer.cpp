#include "ScriptedServer.h"

#include <ServerEndpoint.h>

namespace testsupport {

void FaultScript::attached(imclient::ServerEndpoint &endpoint)
{
    std::lock_guard lock(m_mutex);
    m_endpoint = &endpoint;
}

std::optional<quint32> FaultScript::loginAnswer()
{
    std::lock_guard lock(m_mutex);
    return m_loginAnswer;
}

std::optional<quint32> FaultScript::uploadAnswer()
{
    std::lock_guard lock(m_mutex);
    return m_uploadFailure;
}

bool FaultScript::keepReply(std::function<void()> send)
{
    std::lock_guard lock(m_mutex);
    if (!m_holding)
        return false;
    m_held.append(std::move(send));
    return true;
}

void FaultScript::setLoginAnswer(std::optional<quint32> state)
{
    std::lock_guard lock(m_mutex);
    m_loginAnswer = state;
}

void FaultScript::setUploadFailure(std::optional<quint32> code)
{
    std::lock_guard lock(m_mutex);
    m_uploadFailure = code;
}

void FaultScript::setDropShare(double share)
{
    std::lock_guard lock(m_mutex);
    if (m_endpoint)
        m_endpoint->setDropShare(share);
}

void FaultScript::setDelay(double share, qint64 delayMs)
{
    std::lock_guard lock(m_mutex);
    if (m_endpoint)
        m_endpoint->setDelay(share, delayMs);
}

void FaultScript::holdReplies(bool on)
{
    {
        std::lock_guard lock(m_mutex);
        m_holding = on;
    }
    if (!on)
        releaseHeldReplies();
}

void FaultScript::releaseHeldReplies()
{
    QList<std::function<void()>> held;
    {
        std::lock_guard lock(m_mutex);
        held.swap(m_held);
    }
    for (const auto &send : held)
        send();
}

int FaultScript::heldReplyCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_held.size());
}

void FaultScript::forget()
{
    std::lock_guard lock(m_mutex);
    m_held.clear();
    m_endpoint = nullptr;
}

ScriptedServer::ScriptedServer(lumora::ServerConfig config)
    : lumora::LumoraServer(std::move(config)), m_faults(std::make_shared<FaultScript>())
{
    setFaultHook(m_faults);
}

ScriptedServer::~ScriptedServer()
{
    stop();
    m_faults->forget();
}

} // namespace testsupport
