#pragma once

// Helpers of the hostile-traffic tests: the process's memory, and plain TCP
// connections from a loopback address of the test's choosing (127.0.0.2 and up stand for other
// machines; the server listens on 127.0.0.1 and sees them as other addresses).

#include <ProcessMemory.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>

namespace hostile {

using testsupport::PeakMemory;

// What a burst of hostile traffic may add to the process's peak memory; the faults these tests
// catch keep a hundred MB and more. Under ThreadSanitizer the shadow of every page the threads
// touch is counted too (17-20 MB measured where the normal and ASan builds stay under 16).
#if defined(__SANITIZE_THREAD__)
constexpr double kBurstBoundMb = 32.0;
#else
constexpr double kBurstBoundMb = 16.0;
#endif

inline qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One blocking TCP connection to 127.0.0.1:port from the given loopback address; every wait is
// bounded by the time-out.
class TcpClient {
public:
    struct Answer {
        int status = 0; // 0: no whole answer head arrived
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        qint64 bodyBytes = 0;
        bool complete = false; // the whole body arrived
        bool cut = false; // the server ended the connection before it (else a wait timed out)
    };

    explicit TcpClient(quint16 port, const char *fromAddress = "127.0.0.1", int timeoutMs = 10000)
        : m_timeoutMs(timeoutMs)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, fromAddress, &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0
            || ::connect(m_fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~TcpClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TcpClient(const TcpClient &) = delete;
    TcpClient &operator=(const TcpClient &) = delete;

    bool isConnected() const { return m_fd >= 0; }

    // When a wait times out, `stillComing` is asked whether to wait once more: for a client among
    // many sharing one server, which may serve the others first while they all make progress.
    void keepWaitingWhile(std::function<bool()> stillComing) { m_stillComing = std::move(stillComing); }

    bool send(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (m_fd >= 0 && sent < bytes.size()) {
            if (!waitFor(POLLOUT))
                return false;
            const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return m_fd >= 0;
    }

    // Reads one answer: its head, then as many body bytes as Content-Length says, each piece to
    // `onBody` when given (else kept in the answer's body).
    Answer readAnswer(const std::function<void(const char *, qsizetype)> &onBody = {})
    {
        Answer answer;
        qsizetype end = -1;
        while ((end = m_buffer.indexOf("\r\n\r\n")) < 0) {
            if (!fill()) {
                answer.cut = m_cut;
                return answer;
            }
        }
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        m_buffer.remove(0, end + 4);
        const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
        answer.status = statusLine.size() > 1 ? statusLine.at(1).toInt() : 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                answer.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qint64 length = answer.headers.value("content-length", "0").toLongLong();
        auto take = [&](const char *data, qsizetype n) {
            answer.bodyBytes += n;
            if (onBody)
                onBody(data, n);
            else
                answer.body.append(data, n);
        };
        const qsizetype first = qsizetype(qMin<qint64>(length, m_buffer.size()));
        take(m_buffer.constData(), first);
        m_buffer.remove(0, first);
        char chunk[64 * 1024];
        while (answer.bodyBytes < length) {
            if (!waitFor(POLLIN))
                return answer;
            const ssize_t n = ::recv(m_fd, chunk, size_t(qMin<qint64>(sizeof chunk, length - answer.bodyBytes)), 0);
            if (n <= 0) {
                answer.cut = true;
                return answer;
            }
            take(chunk, n);
        }
        answer.complete = true;
        return answer;
    }

    // Whether the server ends the connection (end of stream or reset) within `ms`; what it
    // sends meanwhile is dropped.
    bool closedWithin(int ms)
    {
        const qint64 until = nowMs() + ms;
        char chunk[4096];
        do {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(qMax<qint64>(0, until - nowMs()))) <= 0)
                continue;
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return true;
        } while (nowMs() < until);
        return false;
    }

    // Whether the server has ended the connection by now (what it sent meanwhile is dropped).
    bool isClosed() { return closedWithin(0); }

private:
    bool waitFor(short events)
    {
        for (;;) {
            pollfd p{m_fd, events, 0};
            const int n = ::poll(&p, 1, m_timeoutMs);
            if (n > 0)
                return !(p.revents & POLLNVAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || !m_stillComing || !m_stillComing())
                return false;
        }
    }
    bool fill()
    {
        char chunk[16 * 1024];
        if (!waitFor(POLLIN))
            return false;
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            m_cut = true;
            return false;
        }
        m_buffer.append(chunk, n);
        return true;
    }

    int m_fd = -1;
    int m_timeoutMs;
    std::function<bool()> m_stillComing;
    bool m_cut = false;
    QByteArray m_buffer;
};

// A plain GET of `path` from 127.0.0.1, as a normal client makes it.
inline TcpClient::Answer get(quint16 port, const QByteArray &path, const QByteArray &extraHeaders = {}, int timeoutMs = 10000)
{
    TcpClient client(port, "127.0.0.1", timeoutMs);
    if (!client.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n"))
        return {};
    return client.readAnswer();
}

} // namespace hostile
