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

std::optional<lumora::HttpFault> FaultScript::httpFault(const QString &path)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_httpFaults.constFind(path);
    if (it == m_httpFaults.constEnd())
        return std::nullopt;
    return *it;
}

void FaultScript::holdBody(quint64 id, std::function<void()> resume)
{
    std::lock_guard lock(m_mutex);
    m_heldBodies.append(qMakePair(id, std::move(resume)));
}

void FaultScript::bodyDropped(quint64 id)
{
    std::lock_guard lock(m_mutex);
    m_heldBodies.removeIf([id](const auto &held) { return held.first == id; });
}

void FaultScript::setHttpFault(const QString &path, const lumora::HttpFault &fault)
{
    std::lock_guard lock(m_mutex);
    m_httpFaults.insert(path, fault);
}

void FaultScript::clearHttpFault(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_httpFaults.remove(path);
}

void FaultScript::releaseHeldBodies(int count)
{
    QList<QPair<quint64, std::function<void()>>> released;
    {
        std::lock_guard lock(m_mutex);
        const qsizetype n = count < 0 ? m_heldBodies.size() : qMin<qsizetype>(count, m_heldBodies.size());
        released = m_heldBodies.mid(0, n);
        m_heldBodies.remove(0, n);
    }
    // Outside the lock: resuming posts to the HTTP thread, which may be asking the script.
    for (const auto &held : released)
        held.second();
}

int FaultScript::heldBodyCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_heldBodies.size());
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
    m_heldBodies.clear();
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
