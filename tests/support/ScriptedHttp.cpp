/*
 * Keeps a bounded list of answered HTTP requests that the server's thread fills and tests read as
 * snapshots. One mutex covers the limits and the list, and the oldest entries go first once the
 * limit is passed.
 */
#include "ScriptedHttp.h"

#include <algorithm>

namespace testsupport {

void HttpRequestLog::setSize(int size, bool capture)
{
    std::lock_guard lock(m_mutex);
    m_size = std::max(0, size);
    m_capture = capture;
    while (m_requests.size() > m_size)
        m_requests.removeFirst();
}

void HttpRequestLog::record(const lumora::ServerHttp::Request &request, int status)
{
    HttpRecord entry;
    std::lock_guard lock(m_mutex);
    if (m_size <= 0)
        return;
    entry.method = request.method;
    entry.path = request.path;
    entry.status = status;
    if (m_capture) {
        entry.query = request.query;
        entry.headers = request.headers;
        entry.body = request.body;
    }
    m_requests.append(std::move(entry));
    // One entry came in, so one removal restores the limit: with a size of 3, the fourth request
    // pushes out the first.
    if (m_requests.size() > m_size)
        m_requests.removeFirst();
}

QList<HttpRecord> HttpRequestLog::requests() const
{
    std::lock_guard lock(m_mutex);
    return unsharedCopy(m_requests);
}

QList<HttpRecord> HttpRequestLog::requestsFor(const QString &path) const
{
    // Filters a snapshot; requests() takes the mutex itself, which is not recursive, so it must
    // not be held here.
    QList<HttpRecord> out;
    for (const HttpRecord &r : requests()) {
        if (r.path == path)
            out.append(r);
    }
    return out;
}

void HttpRequestLog::clear()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

} // namespace testsupport
