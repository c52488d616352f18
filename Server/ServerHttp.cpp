#include "ServerHttp.h"

#include "ServerFaultHook.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QLocale>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

namespace lumora {

namespace {

constexpr int kSweepMs = 100;
constexpr int kMaxRanges = 16;          // more ranges asked for than this: the whole file instead
constexpr size_t kStreamBlock = 32 * 1024;

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct ByteRange {
    qint64 first;
    qint64 last;
    qint64 length() const { return last - first + 1; }
};

// What a Range header asks of a file of `size` bytes.
struct RangeAnswer {
    enum Kind { Whole, Partial, Unsatisfiable } kind = Whole;
    QList<ByteRange> ranges; // ascending, neither overlapping nor touching
};

bool digitsOnly(const QByteArray &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The Range fields of a request, read as RFC 9110 §14.2 has it: a field that is absent, sent
// twice, of another unit or not in the grammar is ignored (the whole file); ranges that lie past
// the end are dropped and a list with none left is unsatisfiable, as is a range whose end lies
// before its start; a last position past the end is clamped to it; overlapping or touching
// ranges are merged; and more than kMaxRanges ranges are ignored as a likely attack.
RangeAnswer parseRanges(const QList<QByteArray> &fields, qint64 size)
{
    if (fields.size() != 1)
        return {};
    const QByteArray value = fields.first().trimmed();
    const int eq = value.indexOf('=');
    if (eq <= 0 || value.left(eq).trimmed().toLower() != "bytes")
        return {};
    QList<ByteRange> ranges;
    int asked = 0;
    for (const QByteArray &raw : value.mid(eq + 1).split(',')) {
        const QByteArray item = raw.trimmed();
        if (item.isEmpty())
            continue; // an empty list element
        if (++asked > kMaxRanges)
            return {};
        const int dash = item.indexOf('-');
        if (dash < 0)
            return {};
        const QByteArray a = item.left(dash);
        const QByteArray b = item.mid(dash + 1);
        if (!digitsOnly(a) || !digitsOnly(b) || (a.isEmpty() && b.isEmpty()))
            return {};
        bool ok = false;
        if (a.isEmpty()) { // the last n bytes
            qint64 n = b.toLongLong(&ok);
            if (!ok)
                n = size; // more digits than 64 bits hold: more than the file
            if (n > 0 && size > 0)
                ranges.append({qMax<qint64>(0, size - n), size - 1});
            continue;
        }
        const qint64 first = a.toLongLong(&ok);
        if (!ok)
            continue; // past any end
        qint64 last = size - 1;
        if (!b.isEmpty()) {
            last = b.toLongLong(&ok);
            if (!ok)
                last = std::numeric_limits<qint64>::max();
            if (last < first)
                return {RangeAnswer::Unsatisfiable, {}};
        }
        if (first < size)
            ranges.append({first, qMin(last, size - 1)});
    }
    if (asked == 0)
        return {};
    if (ranges.isEmpty())
        return {RangeAnswer::Unsatisfiable, {}};
    std::sort(ranges.begin(), ranges.end(), [](const ByteRange &x, const ByteRange &y) { return x.first < y.first; });
    QList<ByteRange> merged{ranges.first()};
    for (qsizetype i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first <= merged.last().last + 1)
            merged.last().last = qMax(merged.last().last, ranges[i].last);
        else
            merged.append(ranges[i]);
    }
    return {RangeAnswer::Partial, merged};
}

QByteArray httpDate(qint64 msecsSinceEpoch)
{
    return QLocale::c()
        .toString(QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

// Served inline only when a browser shows them as media: pictures (but SVG, which may carry
// script), sound and video. Anything else is a download.
bool showsInline(const QByteArray &mimeType)
{
    if (mimeType == "image/svg+xml")
        return false;
    return mimeType.startsWith("image/") || mimeType.startsWith("audio/") || mimeType.startsWith("video/");
}

// What a body is made of: bytes held in memory and ranges of the open file.
struct Segment {
    QByteArray bytes;
    qint64 fileOffset = -1; // a file range when >= 0
    qint64 length = 0;
};

} // namespace

// An answer's body as MHD pulls it, with the faults the hook gave its path.
struct BodyStream {
    ServerHttp::Impl *owner = nullptr;
    MHD_Connection *connection = nullptr;
    int fd = -1;
    QList<Segment> segments;
    qint64 size = 0;
    qint64 holdAfter = -1;
    qint64 cutAfter = -1;
    quint64 heldId = 0; // while held: its key in Impl::held
    bool suspended = false;
    bool released = false;
    bool aborted = false;
};

// Threads that run one path's long handlers, a bounded number at once with a bounded queue.
class HandlerWorkers {
public:
    HandlerWorkers(int concurrent, int waiting) : m_concurrent(qMax(1, concurrent)), m_waiting(qMax(0, waiting)) {}
    ~HandlerWorkers() { stop(); }
    // Runs the jobs taken to their end and joins the workers; later jobs are refused. A request
    // still being read may hold the pool after its path's handler was removed, so whoever
    // removes the handler stops the pool itself: what the handler uses may be freed once this
    // returns. Any thread but a worker of this pool.
    void stop()
    {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            threads.swap(m_threads);
        }
        m_wake.notify_all();
        for (std::thread &t : threads)
            t.join();
    }
    // False when as many jobs run and wait as the pool takes, or once it stopped.
    bool tryRun(std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        if (m_stop || m_running + int(m_queue.size()) >= m_concurrent + m_waiting)
            return false;
        m_queue.push_back(std::move(job));
        // A worker counted idle may not have woken for an earlier job yet: a new one starts
        // whenever more jobs wait than workers are idle, else this job could wait behind a
        // long one while the pool has room.
        if (int(m_threads.size()) < m_concurrent && int(m_queue.size()) > m_idle)
            m_threads.emplace_back([this] { work(); });
        else
            m_wake.notify_one();
        return true;
    }

private:
    void work()
    {
        pthread_setname_np(pthread_self(), "lumora.httpwork");
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            --m_idle;
            if (m_queue.empty())
                return; // stopping, nothing left
            {
                std::function<void()> job = std::move(m_queue.front());
                m_queue.pop_front();
                ++m_running;
                lock.unlock();
                job();
            } // what the job held goes before the lock is taken again: its end may call into this pool
            lock.lock();
            --m_running;
        }
    }

    const int m_concurrent;
    const int m_waiting;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    int m_running = 0;
    int m_idle = 0;
    bool m_stop = false;
};

// One HTTP request while it is read and answered.
struct RequestState {
    QByteArray rawUri;
    const char *rawTarget = nullptr; // where MHD's read buffer holds the target (onUri)
    bool begun = false;
    bool answered = false;
    ServerHttp::Request request;
    QList<QByteArray> rangeFields;
    qint64 headerBytes = 0;
    ServerHttp::Handler handler;
    std::shared_ptr<HandlerWorkers> pool; // when the handler runs on workers
    quint64 workId = 0;               // while it does, the connection suspended
    std::optional<ServerHttp::Answer> workerAnswer;
    std::optional<QString> madeFile; // what the file maker answered on its worker (empty: none)
    HttpFault fault;
};

// One TCP connection: when its present request head began to be awaited.
struct ConnectionState {
    int fd = -1;
    QByteArray address; // the peer's IP address, raw
    qint64 since = 0;
    qint64 opened = 0;
    bool gotBytes = false; // of a new connection: its first bytes came
    bool headDone = false;
    bool cut = false;
};

class ServerHttp::Impl {
public:
    ~Impl() { stopLoop(); }

    // --- The HTTP thread ---
    void startLoop()
    {
        if (thread.joinable())
            return;
        quit = false;
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        thread = std::thread([this] { run(); });
    }

    void stopLoop()
    {
        if (!thread.joinable())
            return;
        quit = true;
        wake();
        thread.join();
        ::close(wakeFd);
        wakeFd = -1;
    }

    void wake()
    {
        const quint64 one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }

    void post(std::function<void()> work)
    {
        {
            std::lock_guard lock(postMutex);
            posted.push_back(std::move(work));
        }
        wake();
    }

    void invoke(const std::function<void()> &work)
    {
        if (std::this_thread::get_id() == thread.get_id()) {
            work();
            return;
        }
        std::promise<void> done;
        post([&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "lumora.http");
        while (!quit) {
            pollfd fds[3];
            nfds_t count = 0;
            fds[count++] = {wakeFd, POLLIN, 0};
            int timeout = kSweepMs;
            for (MHD_Daemon *daemon : {plain, tls}) {
                if (!daemon)
                    continue;
                fds[count++] = {MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_EPOLL_FD)->epoll_fd, POLLIN, 0};
                using Due = MHD_UNSIGNED_LONG_LONG;
                Due due = 0;
                if (MHD_get_timeout(daemon, &due) == MHD_YES)
                    timeout = int(std::min<Due>(due, Due(timeout)));
            }
            ::poll(fds, count, timeout);
            if (fds[0].revents & POLLIN) {
                quint64 value = 0;
                [[maybe_unused]] auto n = ::read(wakeFd, &value, sizeof value);
            }
            std::deque<std::function<void()>> work;
            {
                std::lock_guard lock(postMutex);
                work.swap(posted);
            }
            for (auto &w : work)
                w();
            for (MHD_Daemon *daemon : {plain, tls}) {
                if (daemon)
                    MHD_run(daemon);
            }
            sweep();
        }
    }

    // A deadline as the slots fill: whole up to half of them, then shorter with the slots left,
    // down to the floor when none is left.
    qint64 underLoad(qint64 base) const
    {
        const double left = 1.0 - double(connections.size()) / double(qMax(1, limits.maxConnections));
        const qint64 floor = qMin(base, limits.minHeaderTimeoutMs);
        return left >= 0.5 ? base : qMax(floor, qint64(double(base) * left * 2));
    }

    // Whether bytes of the connection came since it opened (the kernel counts them, whatever
    // the library has read of them).
    static bool receivedAny(int fd)
    {
        struct tcp_info info{};
        socklen_t size = sizeof info;
        return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_bytes_received > 0;
    }

    void cut(ConnectionState *c)
    {
        c->cut = true;
        ::shutdown(c->fd, SHUT_RDWR); // the library sees the end and closes it on this thread
    }

    // Closes the connections whose request head, or first byte, is overdue (slow or never
    // ending headers).
    void sweep()
    {
        const qint64 now = nowMs();
        const qint64 headDeadline = underLoad(limits.headerTimeoutMs);
        const qint64 firstByteDeadline = underLoad(limits.firstByteTimeoutMs);
        for (ConnectionState *c : connections) {
            if (c->headDone || c->cut)
                continue;
            if (!c->gotBytes && now - c->opened > firstByteDeadline) {
                c->gotBytes = receivedAny(c->fd);
                if (!c->gotBytes) {
                    ++headerTimeouts;
                    cut(c);
                    continue;
                }
            }
            if (now - c->since <= headDeadline)
                continue;
            ++headerTimeouts;
            cut(c);
        }
        if (busyAnswers > reportedBusyAnswers && now - lastBusyReport >= 1000) {
            log(QStringLiteral("http: %1 request(s) answered 503: their path's workers were all taken").arg(busyAnswers - reportedBusyAnswers));
            reportedBusyAnswers = busyAnswers;
        }
        if (busyRefusals > reportedBusyRefusals && now - lastBusyReport >= 1000) {
            log(QStringLiteral("http: %1 connection(s) refused: the slots are nearly all taken and their address holds %2")
                    .arg(busyRefusals - reportedBusyRefusals)
                    .arg(limits.busyConnectionsPerAddress));
            reportedBusyRefusals = busyRefusals;
            lastBusyReport = now;
        }
        if (headerTimeouts > reportedHeaderTimeouts && now - lastTimeoutReport >= 1000) {
            log(QStringLiteral("http: %1 connection(s) closed awaiting their request head: overdue (head %2 ms, first byte %3 ms "
                               "now), or the oldest as the slots ran short")
                    .arg(headerTimeouts - reportedHeaderTimeouts)
                    .arg(headDeadline)
                    .arg(firstByteDeadline));
            reportedHeaderTimeouts = headerTimeouts;
            lastTimeoutReport = now;
        }
    }

    MHD_Daemon *startDaemon(quint16 port, bool withTls)
    {
        const QHostAddress address(host);
        sockaddr_in v4{};
        sockaddr_in6 v6{};
        sockaddr *bindTo = nullptr;
        unsigned int flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
        if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            v6.sin6_family = AF_INET6;
            v6.sin6_port = htons(port);
            const Q_IPV6ADDR raw = address.toIPv6Address();
            std::memcpy(&v6.sin6_addr, &raw, sizeof raw);
            bindTo = reinterpret_cast<sockaddr *>(&v6);
            flags |= MHD_USE_IPv6;
        } else {
            v4.sin_family = AF_INET;
            v4.sin_port = htons(port);
            v4.sin_addr.s_addr = htonl(address.toIPv4Address());
            bindTo = reinterpret_cast<sockaddr *>(&v4);
        }
        if (withTls)
            flags |= MHD_USE_TLS;
        // The library's own cap on a connection's memory (request head, response head and
        // buffers); the head's own size is checked again against its limit when it is whole.
        const size_t pool = size_t(qMax(8 * 1024, limits.maxHeaderBytes * 2));
        std::vector<MHD_OptionItem> options = {
            {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&Impl::onLibraryLog), this}, // first, to catch all
            {MHD_OPTION_SOCK_ADDR, 0, bindTo},
            {MHD_OPTION_CONNECTION_LIMIT, limits.maxConnections, nullptr},
            {MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.maxConnectionsPerAddress, nullptr},
            {MHD_OPTION_CONNECTION_TIMEOUT, qMax(1, limits.idleTimeoutSeconds), nullptr},
            {MHD_OPTION_CONNECTION_MEMORY_LIMIT, intptr_t(pool), nullptr},
            {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::onConnection), this},
            {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::onCompleted), this},
            {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&Impl::onUri), this},
        };
        if (withTls) {
            options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, tlsKey.data()});
            options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, tlsCertificate.data()});
        }
        options.push_back({MHD_OPTION_END, 0, nullptr});
        return MHD_start_daemon(flags, port, &Impl::onAccept, this, &Impl::onAccess, this, MHD_OPTION_ARRAY, options.data(),
                                MHD_OPTION_END);
    }

    void stopDaemon(MHD_Daemon *&daemon)
    {
        if (!daemon)
            return;
        // The library must not be stopped with suspended connections: let them end.
        for (BodyStream *s : std::as_const(held)) {
            s->aborted = true;
            if (s->suspended) {
                s->suspended = false;
                MHD_resume_connection(s->connection);
            }
            dropHeld(s);
        }
        held.clear();
        for (auto it = working.begin(); it != working.end(); ++it) {
            it.value().second->workId = 0;
            it.value().second->workerAnswer = textAnswer(503, "stopping");
            MHD_resume_connection(it.value().first);
        }
        working.clear();
        MHD_run(daemon);
        MHD_stop_daemon(daemon);
        daemon = nullptr;
    }

    static quint16 boundPort(MHD_Daemon *daemon)
    {
        const MHD_DaemonInfo *info = daemon ? MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
        return info ? info->port : 0;
    }

    void log(const QString &line)
    {
        if (logSink)
            logSink(line);
    }

    // --- Callbacks of the library (HTTP thread) ---
    static void onLibraryLog(void *cls, const char *format, va_list args)
    {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        // Its messages may name a request target: never its query.
        static const QRegularExpression query(QStringLiteral("\\?\\S*"));
        static_cast<Impl *>(cls)->log(QStringLiteral("http: ") + QString::fromUtf8(text).trimmed().replace(query, QStringLiteral("?…")));
    }

    static QByteArray addressOf(const sockaddr *addr)
    {
        if (!addr)
            return {};
        if (addr->sa_family == AF_INET) {
            const auto *v4 = reinterpret_cast<const sockaddr_in *>(addr);
            return QByteArray(reinterpret_cast<const char *>(&v4->sin_addr), sizeof v4->sin_addr);
        }
        if (addr->sa_family == AF_INET6) {
            const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(addr);
            return QByteArray(reinterpret_cast<const char *>(&v6->sin6_addr), sizeof v6->sin6_addr);
        }
        return {};
    }

    // Before the library takes a connection: the last quarter of the slots is kept for
    // addresses holding few, and each connection let into it closes one awaiting its head, so
    // that the quarter frees itself while slow heads come. The one closed belongs to the address
    // holding the most (the oldest of its connections): under a flood the slots turn over in
    // moments, and taking simply the oldest would close a newcomer whose request is a moment
    // behind its connection.
    static MHD_Result onAccept(void *cls, const sockaddr *addr, socklen_t)
    {
        auto *d = static_cast<Impl *>(cls);
        const int total = int(d->connections.size());
        if (total < d->limits.maxConnections - d->limits.maxConnections / 4)
            return MHD_YES;
        if (d->byAddress.value(addressOf(addr)) >= d->limits.busyConnectionsPerAddress) {
            ++d->busyRefusals;
            return MHD_NO;
        }
        ConnectionState *victim = nullptr;
        int victimHolds = 0;
        for (ConnectionState *c : d->connections) {
            if (c->headDone || c->cut)
                continue;
            const int holds = d->byAddress.value(c->address);
            if (!victim || holds > victimHolds || (holds == victimHolds && c->since < victim->since)) {
                victim = c;
                victimHolds = holds;
            }
        }
        if (victim) {
            ++d->headerTimeouts;
            d->cut(victim);
        }
        return MHD_YES;
    }

    static void onConnection(void *cls, MHD_Connection *connection, void **socketContext, MHD_ConnectionNotificationCode code)
    {
        auto *d = static_cast<Impl *>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto *c = new ConnectionState;
            const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            c->fd = info ? info->connect_fd : -1;
            const MHD_ConnectionInfo *peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            c->address = addressOf(peer ? peer->client_addr : nullptr);
            c->since = c->opened = nowMs();
            *socketContext = c;
            d->connections.insert(c);
            ++d->byAddress[c->address];
        } else if (auto *c = static_cast<ConnectionState *>(*socketContext)) {
            d->connections.erase(c);
            if (auto it = d->byAddress.find(c->address); it != d->byAddress.end() && --it.value() <= 0)
                d->byAddress.erase(it);
            delete c;
            *socketContext = nullptr;
        }
    }

    static ConnectionState *connectionState(MHD_Connection *connection)
    {
        const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<ConnectionState *>(info->socket_context) : nullptr;
    }

    static void *onUri(void *, const char *uri, MHD_Connection *)
    {
        auto *r = new RequestState;
        r->rawUri = QByteArray(uri);
        r->rawTarget = uri;
        return r;
    }

    static void onCompleted(void *, MHD_Connection *connection, void **requestContext, MHD_RequestTerminationCode)
    {
        delete static_cast<RequestState *>(*requestContext);
        *requestContext = nullptr;
        if (ConnectionState *c = connectionState(connection)) {
            c->headDone = false; // the next request's head is awaited from now
            c->since = nowMs();
        }
    }

    static MHD_Result collectHeader(void *cls, MHD_ValueKind, const char *key, const char *value)
    {
        auto *r = static_cast<RequestState *>(cls);
        const QByteArray name = QByteArray(key).toLower();
        const QByteArray text = value ? QByteArray(value) : QByteArray();
        r->headerBytes += name.size() + text.size() + 4;
        if (name == "range")
            r->rangeFields.append(text);
        r->request.headers.insert(name, text);
        return MHD_YES;
    }

    static MHD_Result onAccess(void *cls, MHD_Connection *connection, const char *url, const char *method, const char *version,
                               const char *uploadData, size_t *uploadDataSize, void **requestContext)
    {
        auto *d = static_cast<Impl *>(cls);
        auto *r = static_cast<RequestState *>(*requestContext);
        if (!r) {
            r = new RequestState;
            r->rawUri = QByteArray(url);
            *requestContext = r;
        }
        if (!r->begun)
            return d->begin(connection, r, url, method, version);
        if (*uploadDataSize > 0) {
            if (r->request.body.size() + qint64(*uploadDataSize) > d->limits.maxBodyBytes) {
                // A body sent without its length: it ends here, and so does the connection.
                d->log(QStringLiteral("http: %1 %2: body over %3 bytes; connection closed")
                           .arg(QString::fromLatin1(r->request.method), r->request.path)
                           .arg(d->limits.maxBodyBytes));
                return MHD_NO;
            }
            r->request.body.append(uploadData, qsizetype(*uploadDataSize));
            *uploadDataSize = 0;
            return MHD_YES;
        }
        return r->answered ? MHD_YES : d->answer(connection, r);
    }

    // The request head is whole: decides at once about everything that takes no body.
    // Whether the request target holds a NUL, escaped or raw. MHD hands the path on as a C
    // string, so "/files/<name>%00.txt" (or a raw NUL there) would name <name>. A raw NUL ends
    // even the undecoded copy early; it shows as a copy shorter than the target's span in the
    // request line, which runs from the target to the space before the version (both in the
    // connection's read buffer, where MHD ends the target with a NUL in place of that space).
    // The span is read only while the path MHD hands on still starts where the logged target
    // did, i.e. both lie in the same, unmoved request line.
    bool targetHoldsNul(const RequestState *r, const char *url, const char *version) const
    {
        const int q = r->rawUri.indexOf('?');
        if (QByteArray::fromPercentEncoding(q >= 0 ? r->rawUri.left(q) : r->rawUri).contains('\0'))
            return true;
        if (!r->rawTarget || url != r->rawTarget || !version || version <= r->rawTarget || version - r->rawTarget > limits.maxHeaderBytes)
            return false;
        return version - 1 - r->rawTarget > r->rawUri.size();
    }

    MHD_Result begin(MHD_Connection *connection, RequestState *r, const char *url, const char *method, const char *version)
    {
        r->begun = true;
        if (ConnectionState *c = connectionState(connection))
            c->headDone = true;
        r->request.method = QByteArray(method);
        r->request.path = QString::fromUtf8(url);
        const int q = r->rawUri.indexOf('?');
        if (q >= 0)
            r->request.query = QUrlQuery(QString::fromUtf8(r->rawUri.mid(q + 1)));
        r->headerBytes = r->rawUri.size();
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &Impl::collectHeader, r);
        if (r->headerBytes > limits.maxHeaderBytes)
            return refuse(connection, r, 431, "request head too large");
        if (targetHoldsNul(r, url, version))
            return refuse(connection, r, 400, "NUL in the request target");
        std::shared_ptr<ServerFaultHook> hook;
        {
            std::lock_guard lock(mutex);
            r->handler = handlers.value(r->request.path);
            r->pool = r->handler ? workerPools.value(r->request.path) : nullptr;
            hook = faultHook;
        }
        const std::optional<HttpFault> fault = hook ? hook->httpFault(r->request.path) : std::nullopt;
        r->fault = fault.value_or(HttpFault{});
        const bool scripted = r->handler || fault;
        const QByteArray length = r->request.headers.value("content-length");
        const bool hasBody = r->request.headers.contains("transfer-encoding") || (!length.isEmpty() && length != "0");
        // Only scripted paths take a body: anything else that comes with one is answered now,
        // before the body is read, and its connection closes after the answer.
        if (!scripted && hasBody)
            return answer(connection, r);
        bool ok = true;
        if (scripted && !length.isEmpty() && (length.toLongLong(&ok) > limits.maxBodyBytes || !ok))
            return refuse(connection, r, 413, "body too large");
        // The rest is answered once the request is whole, which keeps the connection open for
        // the next request (an answer given early ends it).
        return MHD_YES;
    }

    MHD_Result refuse(MHD_Connection *connection, RequestState *r, int status, const char *why)
    {
        log(QStringLiteral("http: %1 %2: %3 (%4)").arg(QString::fromLatin1(r->request.method), r->request.path).arg(status).arg(QLatin1String(why)));
        Answer a = textAnswer(status, why);
        a.addHeader("Connection", "close");
        return send(connection, r, a, {}, {});
    }

    MHD_Result answer(MHD_Connection *connection, RequestState *r)
    {
        const Request &request = r->request;
        const HttpFault &fault = r->fault;
        if (fault.status > 0)
            return send(connection, r, textAnswer(fault.status, "scripted status " + QByteArray::number(fault.status)), {}, fault);
        if (r->handler && r->pool)
            return answerOnWorker(connection, r);
        if (r->handler)
            return send(connection, r, r->handler(request), {}, fault);
        if (request.path.startsWith(QLatin1String("/files/"))) {
            if (request.method != "GET" && request.method != "HEAD")
                return send(connection, r, Answer::methodNotAllowed("GET, HEAD"), {}, fault);
            return serveFile(connection, r, request.path.mid(7));
        }
        return send(connection, r, textAnswer(404, "not found"), {}, fault);
    }

    // Suspends the connection while a worker runs the handler; it is resumed with the answer
    // (and this called again), or answered 503 at once when the path's workers are all taken.
    MHD_Result answerOnWorker(MHD_Connection *connection, RequestState *r)
    {
        if (r->workerAnswer)
            return send(connection, r, *r->workerAnswer, {}, r->fault);
        return suspendFor(connection, r, *r->pool, [handler = r->handler, request = r->request] {
            std::shared_ptr<Answer> a = std::make_shared<Answer>(handler(request));
            return [a](RequestState *state) { state->workerAnswer = std::move(*a); };
        });
    }

    // Making a file (a picture drawn to another size) may take long: it runs on the maker's
    // workers while the connection waits suspended, so files and pages are never held up by it.
    MHD_Result makeOnWorker(MHD_Connection *connection, RequestState *r, const QString &name)
    {
        FileMaker maker;
        std::shared_ptr<HandlerWorkers> pool;
        {
            std::lock_guard lock(mutex);
            maker = fileMaker;
            pool = makerPool;
        }
        if (!maker || !pool)
            return send(connection, r, textAnswer(404, "not found"), {}, r->fault);
        return suspendFor(connection, r, *pool, [maker, name] {
            return [path = maker(name)](RequestState *state) { state->madeFile = path; };
        });
    }

    // Runs `work` on one of the pool's workers while the connection waits suspended; what it
    // answers is applied to the request (on this thread) as the connection resumes, which then
    // is answered again. When the workers are all taken: 503 at once.
    using WorkResult = std::function<void(RequestState *)>;
    MHD_Result suspendFor(MHD_Connection *connection, RequestState *r, HandlerWorkers &pool, std::function<WorkResult()> work)
    {
        const quint64 id = nextWork++;
        const bool taken = pool.tryRun([this, id, work = std::move(work)] {
            WorkResult apply = work();
            post([this, id, apply = std::move(apply)] { finishWork(id, apply); });
        });
        if (!taken) {
            ++busyAnswers;
            Answer a = textAnswer(503, "busy");
            a.addHeader("Retry-After", "1");
            return send(connection, r, a, {}, r->fault);
        }
        r->workId = id;
        working.insert(id, {connection, r});
        MHD_suspend_connection(connection);
        return MHD_YES;
    }

    void finishWork(quint64 id, const WorkResult &apply)
    {
        const auto it = working.find(id);
        if (it == working.end())
            return; // the daemon stopped meanwhile
        const auto [connection, r] = it.value();
        working.erase(it);
        r->workId = 0;
        apply(r);
        MHD_resume_connection(connection);
    }

    MHD_Result serveFile(MHD_Connection *connection, RequestState *r, const QString &name)
    {
        QString file;
        if (isFileName(name)) {
            file = folder + QLatin1Char('/') + name;
        } else if (!name.contains(QLatin1Char('/'))) {
            // Not a stored name: perhaps one the maker makes on demand, on a worker of its own.
            if (r->workerAnswer)
                return send(connection, r, *r->workerAnswer, {}, r->fault);
            if (!r->madeFile)
                return makeOnWorker(connection, r, name);
            file = *r->madeFile;
        }
        if (file.isEmpty())
            return send(connection, r, textAnswer(404, "not found"), {}, r->fault);
        const QByteArray path = QFile::encodeName(file);
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        struct stat st{};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            return send(connection, r, textAnswer(404, "not found"), {}, r->fault);
        }
        const qint64 size = st.st_size;
        const qint64 modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        // Validators of this version of the file, so that a client resuming a download can tell.
        const QByteArray etag = '"' + QByteArray::number(size, 16) + '-' + QByteArray::number(modifiedMs, 16) + '"';
        const QByteArray lastModified = httpDate(modifiedMs);
        const QByteArray type = mimeTypes.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name().toLatin1();

        Answer head;
        head.addHeader("Accept-Ranges", "bytes");
        head.addHeader("ETag", etag);
        head.addHeader("Last-Modified", lastModified);
        head.addHeader("X-Content-Type-Options", "nosniff");
        if (!showsInline(type))
            head.addHeader("Content-Disposition", "attachment");

        const QByteArray ifRange = r->request.headers.value("if-range");
        const bool sameVersion = ifRange.isEmpty() || ifRange == etag || ifRange == lastModified;
        const RangeAnswer ranges = sameVersion ? parseRanges(r->rangeFields, size) : RangeAnswer{};
        QList<Segment> body;
        switch (ranges.kind) {
        case RangeAnswer::Whole:
            head.addHeader("Content-Type", type);
            if (size > 0)
                body.append({{}, 0, size});
            break;
        case RangeAnswer::Unsatisfiable:
            ::close(fd);
            head.status = 416;
            head.addHeader("Content-Range", "bytes */" + QByteArray::number(size));
            return send(connection, r, head, {}, r->fault);
        case RangeAnswer::Partial:
            head.status = 206;
            if (ranges.ranges.size() == 1) {
                const ByteRange &one = ranges.ranges.first();
                head.addHeader("Content-Type", type);
                head.addHeader("Content-Range", "bytes " + QByteArray::number(one.first) + '-' + QByteArray::number(one.last)
                                                   + '/' + QByteArray::number(size));
                body.append({{}, one.first, one.length()});
                break;
            }
            // Several ranges: one part each (RFC 9110 §14.6).
            const QByteArray boundary = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
            head.addHeader("Content-Type", "multipart/byteranges; boundary=" + boundary);
            for (const ByteRange &part : ranges.ranges) {
                const QByteArray partHead = "\r\n--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Range: bytes "
                    + QByteArray::number(part.first) + '-' + QByteArray::number(part.last) + '/' + QByteArray::number(size)
                    + "\r\n\r\n";
                body.append({partHead, -1, partHead.size()});
                body.append({{}, part.first, part.length()});
            }
            const QByteArray end = "\r\n--" + boundary + "--\r\n";
            body.append({end, -1, end.size()});
            break;
        }
        return send(connection, r, head, body, r->fault, fd);
    }

    // Queues an answer: its head, and as body either the answer's bytes or the segments (of the
    // open file fd, whose ownership passes here).
    MHD_Result send(MHD_Connection *connection, RequestState *r, const Answer &a, const QList<Segment> &segments,
                    const HttpFault &fault, int fd = -1)
    {
        r->answered = true;
        record(r, a.status);
        QList<Segment> body = segments;
        if (body.isEmpty() && !a.body.isEmpty())
            body.append({a.body, -1, a.body.size()});
        qint64 size = 0;
        for (const Segment &s : body)
            size += s.length;
        const bool faulty = fault.holdAfter >= 0 || fault.cutAfter >= 0;
        MHD_Response *response = nullptr;
        if (!faulty && body.size() == 1 && body.first().fileOffset >= 0) {
            response = MHD_create_response_from_fd_at_offset64(uint64_t(size), fd, uint64_t(body.first().fileOffset));
            fd = -1; // the library closes it
        } else if (!faulty && body.size() <= 1) {
            const QByteArray bytes = body.isEmpty() ? QByteArray() : body.first().bytes;
            response = MHD_create_response_from_buffer(size_t(bytes.size()), const_cast<char *>(bytes.constData()),
                                                       MHD_RESPMEM_MUST_COPY);
        } else {
            auto *stream = new BodyStream;
            stream->owner = this;
            stream->connection = connection;
            stream->fd = fd;
            stream->segments = body;
            stream->size = size;
            stream->holdAfter = fault.holdAfter;
            stream->cutAfter = fault.cutAfter;
            fd = -1;
            response = MHD_create_response_from_callback(uint64_t(size), kStreamBlock, &Impl::readBody, stream, &Impl::freeBody);
            if (!response)
                freeBody(stream);
        }
        if (fd >= 0)
            ::close(fd);
        if (!response)
            return MHD_NO;
        for (const auto &[name, value] : a.headers) {
            const QByteArray lower = name.toLower();
            if (lower == "content-length" || lower == "transfer-encoding")
                continue; // the library states the length itself
            MHD_add_response_header(response, name.constData(), value.constData());
        }
        if (fault.cutAfter >= 0)
            MHD_add_response_header(response, "Connection", "close");
        const MHD_Result queued = MHD_queue_response(connection, unsigned(a.status), response);
        MHD_destroy_response(response);
        return queued;
    }

    // The server keeps no log of its requests (they may carry session tokens and bodies): its
    // hook, if any, hears each one answered.
    void record(const RequestState *r, int status)
    {
        if (const std::shared_ptr<ServerFaultHook> h = hook())
            h->httpAnswered(r->request, status);
    }

    static ssize_t readBody(void *cls, uint64_t position, char *buffer, size_t max)
    {
        auto *s = static_cast<BodyStream *>(cls);
        const qint64 pos = qint64(position);
        if (s->aborted || (s->cutAfter >= 0 && pos >= s->cutAfter))
            return MHD_CONTENT_READER_END_WITH_ERROR;
        if (s->holdAfter >= 0 && pos >= s->holdAfter && !s->released) {
            if (!s->suspended) {
                s->suspended = true;
                Impl *impl = s->owner;
                s->heldId = impl->nextHeld++;
                impl->held.insert(s->heldId, s);
                MHD_suspend_connection(s->connection);
                if (const std::shared_ptr<ServerFaultHook> hook = impl->hook()) {
                    hook->holdBody(s->heldId, [impl, id = s->heldId] { impl->post([impl, id] { impl->release(id); }); });
                } else {
                    impl->release(s->heldId); // the hook went: nobody would resume it
                }
            }
            return 0;
        }
        qint64 room = qint64(max);
        if (s->cutAfter >= 0)
            room = qMin(room, s->cutAfter - pos);
        if (s->holdAfter >= 0 && !s->released)
            room = qMin(room, s->holdAfter - pos);
        qint64 written = 0;
        qint64 start = 0;
        for (const Segment &segment : std::as_const(s->segments)) {
            const qint64 end = start + segment.length;
            const qint64 at = pos + written;
            if (written < room && at < end && at >= start) {
                const qint64 n = qMin(room - written, end - at);
                if (segment.fileOffset >= 0) {
                    const ssize_t got = ::pread(s->fd, buffer + written, size_t(n), off_t(segment.fileOffset + at - start));
                    if (got <= 0)
                        return written > 0 ? ssize_t(written) : MHD_CONTENT_READER_END_WITH_ERROR;
                    written += got;
                    if (got < n)
                        break;
                } else {
                    std::memcpy(buffer + written, segment.bytes.constData() + (at - start), size_t(n));
                    written += n;
                }
            }
            start = end;
        }
        return written > 0 ? ssize_t(written) : MHD_CONTENT_READER_END_OF_STREAM;
    }

    static void freeBody(void *cls)
    {
        auto *s = static_cast<BodyStream *>(cls);
        if (s->heldId && s->owner->held.remove(s->heldId))
            s->owner->dropHeld(s);
        if (s->fd >= 0)
            ::close(s->fd);
        delete s;
    }

    // HTTP thread: sends the rest of a held body, if it is still there.
    void release(quint64 id)
    {
        BodyStream *s = held.take(id);
        if (!s)
            return;
        s->heldId = 0;
        s->released = true;
        if (s->suspended) {
            s->suspended = false;
            MHD_resume_connection(s->connection);
        }
    }

    // HTTP thread: a held body goes unsent; the hook forgets it.
    void dropHeld(BodyStream *s)
    {
        const quint64 id = std::exchange(s->heldId, 0);
        if (const std::shared_ptr<ServerFaultHook> h = hook())
            h->bodyDropped(id);
    }

    std::shared_ptr<ServerFaultHook> hook() const
    {
        std::lock_guard lock(mutex);
        return faultHook;
    }

    static Answer textAnswer(int status, const QByteArray &text)
    {
        Answer answer;
        answer.status = status;
        answer.addHeader("Content-Type", "text/plain; charset=utf-8");
        answer.body = text;
        return answer;
    }

    QString host;
    QString folder;
    Limits limits;
    std::function<void(const QString &)> logSink;
    QByteArray tlsKey;         // PEM, 0-terminated
    QByteArray tlsCertificate; // PEM, 0-terminated

    // HTTP thread only.
    MHD_Daemon *plain = nullptr;
    MHD_Daemon *tls = nullptr;
    std::unordered_set<ConnectionState *> connections;
    QHash<QByteArray, int> byAddress; // connections open by the peer's address
    quint64 busyRefusals = 0;
    quint64 reportedBusyRefusals = 0;
    qint64 lastBusyReport = 0;
    QHash<quint64, BodyStream *> held; // bodies waiting for the hook to resume them, by id
    quint64 nextHeld = 1;
    QMimeDatabase mimeTypes;
    quint64 headerTimeouts = 0;
    quint64 reportedHeaderTimeouts = 0;
    qint64 lastTimeoutReport = 0;

    std::thread thread;
    int wakeFd = -1;
    std::atomic<bool> quit{false};
    std::mutex postMutex;
    std::deque<std::function<void()>> posted;

    // Requests whose handler runs on a worker, by work id (HTTP thread).
    QHash<quint64, std::pair<MHD_Connection *, RequestState *>> working;
    quint64 nextWork = 1;
    quint64 busyAnswers = 0;
    quint64 reportedBusyAnswers = 0;

    mutable std::mutex mutex; // the pages, the maker and the hook below
    QHash<QString, Handler> handlers;
    FileMaker fileMaker;
    std::shared_ptr<HandlerWorkers> makerPool; // with a maker: the threads it runs on
    std::shared_ptr<ServerFaultHook> faultHook;
    // Last: their threads are joined before anything they post to goes.
    QHash<QString, std::shared_ptr<HandlerWorkers>> workerPools;
};

bool ServerHttp::isFileName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{32}(\\.[A-Za-z0-9]{1,10})?$"));
    return re.match(name).hasMatch();
}

ServerHttp::ServerHttp() : d(std::make_unique<Impl>()) {}

ServerHttp::~ServerHttp() { stop(); }

bool ServerHttp::start(const QString &host, quint16 port, const QString &filesFolder, const Limits &limits)
{
    if (d->plain)
        return true;
    d->host = host;
    d->folder = filesFolder;
    d->limits = limits;
    d->startLoop();
    quint16 bound = 0;
    d->invoke([&] {
        d->plain = d->startDaemon(port, false);
        bound = Impl::boundPort(d->plain);
    });
    m_port = bound;
    if (!bound) {
        stop();
        return false;
    }
    return true;
}

void ServerHttp::stop()
{
    if (d->thread.joinable()) {
        d->invoke([this] {
            d->stopDaemon(d->tls);
            d->stopDaemon(d->plain);
        });
    }
    d->stopLoop();
    m_port = 0;
    m_tlsPort = 0;
}

void ServerHttp::setLogSink(std::function<void(const QString &)> sink) { d->logSink = std::move(sink); }

bool ServerHttp::startTls(const QSslCertificate &certificate, const QSslKey &key)
{
    if (!d->plain)
        return false;
    if (d->tls)
        return true;
    if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
        d->log(QStringLiteral("http: this libmicrohttpd has no TLS"));
        return false;
    }
    d->tlsKey = key.toPem() + '\0';
    d->tlsCertificate = certificate.toPem() + '\0';
    quint16 bound = 0;
    d->invoke([&] {
        d->tls = d->startDaemon(0, true);
        bound = Impl::boundPort(d->tls);
    });
    m_tlsPort = bound;
    return bound != 0;
}

void ServerHttp::setFileMaker(FileMaker maker)
{
    std::shared_ptr<HandlerWorkers> old;
    {
        std::lock_guard lock(d->mutex);
        old = std::exchange(d->makerPool, maker ? std::make_shared<HandlerWorkers>(kMakersAtOnce, kMakersWaiting) : nullptr);
        d->fileMaker = std::move(maker);
    }
    // Outside the lock: the files under way are made before this returns, even while a request
    // still holds the old pool (letting go of it would then leave its workers running a maker
    // whose owner may be freed as soon as this returns).
    if (old)
        old->stop();
}

void ServerHttp::setHandler(const QString &path, Handler handler)
{
    std::shared_ptr<HandlerWorkers> pool;
    {
        std::lock_guard lock(d->mutex);
        pool = d->workerPools.take(path);
        if (handler)
            d->handlers.insert(path, std::move(handler));
        else
            d->handlers.remove(path);
    }
    // Outside the lock: the drawings under way end before this returns, even while a request
    // still holds the pool.
    if (pool)
        pool->stop();
}

void ServerHttp::setWorkerHandler(const QString &path, Handler handler, int concurrent, int waiting)
{
    if (!handler) {
        setHandler(path, {});
        return;
    }
    std::shared_ptr<HandlerWorkers> old;
    {
        std::lock_guard lock(d->mutex);
        old = d->workerPools.take(path);
        d->handlers.insert(path, std::move(handler));
        d->workerPools.insert(path, std::make_shared<HandlerWorkers>(concurrent, waiting));
    }
    if (old)
        old->stop();
}

void ServerHttp::setAnswer(const QString &path, const Answer &answer)
{
    setHandler(path, [answer](const Request &) { return answer; });
}

void ServerHttp::setFaultHook(std::shared_ptr<ServerFaultHook> hook)
{
    std::lock_guard lock(d->mutex);
    d->faultHook = std::move(hook);
}

} // namespace lumora
