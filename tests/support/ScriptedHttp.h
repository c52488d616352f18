#pragma once

#include <ServerHttp.h>

#include <QList>
#include <QString>

#include <mutex>

namespace testsupport {

// A copy, made under the owner's lock, of a list that another thread goes on changing: element by
// element, so that it shares no buffer with the list. (Qt decides whether a shared buffer must be
// copied before a change from a relaxed read of its count, which does not order the other
// thread's earlier reads of the elements before the change: a data race.)
template <typename T>
QList<T> unsharedCopy(const QList<T> &list)
{
    QList<T> copy;
    copy.reserve(list.size());
    for (const T &item : list)
        copy.append(item);
    return copy;
}

// One HTTP request as it reached the server, with the status it was answered. Without capture
// only the method, the path and the status are kept.
struct HttpRecord : lumora::ServerHttp::Request {
    int status = 0;
};

// What reached the HTTP side, as its fault hook heard it (FaultScript::httpAnswered): the last
// `size` requests, whole (query, headers, body) with capture. Any thread.
class HttpRequestLog {
public:
    // Keeps the last `size` requests (0: none); the entries beyond it go now.
    void setSize(int size, bool capture);
    // The server's HTTP thread, as each request is answered.
    void record(const lumora::ServerHttp::Request &request, int status);
    QList<HttpRecord> requests() const;
    QList<HttpRecord> requestsFor(const QString &path) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    int m_size = 0;
    bool m_capture = false;
    QList<HttpRecord> m_requests; // oldest first
};

} // namespace testsupport
