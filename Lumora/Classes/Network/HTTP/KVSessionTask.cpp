/*
 * Guards a task's state and passes its resume and cancel on to the session. Atomic exchanges let
 * one resume and one cancel through, whichever threads call.
 */
#include "KVSessionTask.h"

#include "KVNetworkSession.h"

KVURLResponse KVSessionTask::response() const
{
    std::lock_guard lock(m_mutex);
    return m_response;
}

void KVSessionTask::setResponse(const KVURLResponse &response)
{
    std::lock_guard lock(m_mutex);
    m_response = response;
}

void KVSessionTask::resume()
{
    if (m_cancelled.load() || m_resumed.exchange(true))
        return;
    m_session->resumeTask(shared_from_this());
}

void KVSessionTask::cancel()
{
    if (m_cancelled.exchange(true))
        return;
    m_session->cancelTask(shared_from_this(), false, {});
}

void KVSessionTask::cancelByProducingResumeData(ResumeDataHandler handler)
{
    if (m_cancelled.exchange(true)) {
        // The earlier cancel made the session call, so this handler gets empty data at once, on
        // the calling thread.
        if (handler)
            handler({});
        return;
    }
    m_session->cancelTask(shared_from_this(), true, std::move(handler));
}
