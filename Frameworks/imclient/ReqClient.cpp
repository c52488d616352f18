#include "ReqClient.h"

#include "ConfigApi.h"
#include "detail/ClientConnection.h"
#include "detail/Frames.h"
#include "detail/Log.h"
#include "detail/Loop.h"

#include <QHash>

#include <deque>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

using namespace imclient::detail;

namespace {
// The client whose reader this thread is while it hands outcomes over (readResponses).
thread_local const ReqClient::Impl *t_handingOver = nullptr;
} // namespace

class ReqClient::Impl {
public:
    Impl()
        : loop(QStringLiteral("imclient.req")),
          connection(loop, QStringLiteral("ReqClient"),
                     {[this] { onReady(); }, [this](int ch, const QByteArray &f) { onFrame(ch, f); },
                      [this](ClientConnection::Failure f) { onFailed(f); },
                      [this](int ch, const QByteArray &f) { onFrameTaken(ch, f); }})
    {
        // The loop's thread runs already: its tick is set there.
        loop.post([this] { loop.setTick([this] { expire(); }); });
    }
    ~Impl()
    {
        // The connection belongs to the loop's thread: close it there before the loop stops.
        loop.invoke([this] { connection.close(); });
        loop.stop();
        if (readerSet >= 0)
            ::close(readerSet);
        if (readerWake >= 0)
            ::close(readerWake);
    }

    struct Pending {
        qint64 deadline = 0; // Loop::nowMs()
        bool sent = false;
        QByteArray frame; // until sent
    };

    // Any thread. On a ready connection the request leaves from the caller's thread at once;
    // else it waits, in order, for the loop's thread to connect and send it.
    void request(qint32 id, const QString &cmd, const QByteArray &data)
    {
        if (cmd.isEmpty()) {
            loop.post([this, id] { answer(id, ReqClient::Unreadable, QByteArray()); });
            return;
        }
        const ConfigApi::Settings s = ConfigApi::settings();
        const ClientMeta meta{s.uid, s.cookie, s.userAgent, s.env, s.project};
        QByteArray frame = encodeFrame(Frame::Request, quint64(quint32(id)), cmd, data, meta);
        const qint64 deadline = Loop::nowMs() + s.requestTimeoutMs;
        // Made while this thread hands replies over: it leaves with the others made meanwhile
        // when the hand-over ends.
        const bool hold = t_handingOver == this;
        bool sent = false;
        {
            std::lock_guard lock(mutex);
            // A request of the same id replaces the earlier one.
            Pending &p = pending[id];
            p = Pending{deadline, false, {}};
            // Requests still waiting go first, so requests leave in the order they were asked.
            sent = order.empty() && connection.sendNow(RequestChannel, frame, s.serverGeneration, !hold);
            if (sent) {
                p.sent = true;
            } else {
                p.frame = std::move(frame);
                order.push_back(id);
            }
            if (deadline < nextDeadline.load())
                nextDeadline = deadline;
        }
        if (sent && hold)
            heldSends = true;
        loop.wakeBy(deadline);
        if (!sent)
            loop.post([this] { sendWaiting(); });
    }

    // Loop thread.
    void sendWaiting()
    {
        if (!connection.isIdle() && connection.isStale())
            connection.close();
        if (connection.isReady())
            flush();
        else
            connection.connect();
    }

    // Loop thread: sends the waiting requests in order.
    void flush()
    {
        std::lock_guard lock(mutex);
        for (qint32 id : order) {
            auto it = pending.find(id);
            if (it == pending.end() || it->sent)
                continue;
            if (!connection.send(RequestChannel, it->frame))
                return;
            it->sent = true;
            it->frame.clear();
        }
        order.clear();
    }

    // Any thread.
    void drop(qint32 id)
    {
        std::lock_guard lock(mutex);
        dropLocked(id);
    }

    bool dropLocked(qint32 id)
    {
        auto it = pending.find(id);
        if (it == pending.end())
            return false;
        pending.erase(it);
        return true;
    }

    // Loop thread, every turn: ends the requests whose time is up.
    void expire()
    {
        const qint64 now = Loop::nowMs();
        if (now < nextDeadline.load())
            return;
        QList<qint32> expired;
        qint64 next = std::numeric_limits<qint64>::max();
        {
            std::lock_guard lock(mutex);
            for (auto it = pending.begin(); it != pending.end();) {
                if (it->deadline <= now) {
                    expired.append(it.key());
                    it = pending.erase(it);
                } else {
                    next = qMin(next, it->deadline);
                    ++it;
                }
            }
            nextDeadline = next;
        }
        if (next != std::numeric_limits<qint64>::max())
            loop.wakeBy(next);
        for (qint32 id : expired) {
            log(QStringLiteral("ReqClient: request %1 timed out").arg(id));
            answer(id, ReqClient::TimedOut, QByteArray());
        }
    }

    // An outcome on its way to the reader.
    struct Outcome {
        qint32 id = 0;
        quint64 code = 0;
        QByteArray text; // the reply text; for a frame, the response frame itself
        bool frame = false; // a reply not yet read: its request is claimed as it is handed over
    };

    // Any thread: the delegate now, or the reader when there is one.
    void answer(qint32 id, quint64 code, const QByteArray &text)
    {
        if (hasReader.load(std::memory_order_acquire)) {
            toReader(Outcome{id, code, text, false});
            return;
        }
        if (ReqClientDelegate *d = delegate.load())
            d->onResponseData(quint64(quint32(id)), code, text);
    }

    // The reply a response frame carries, its request claimed (so that it ends once); nothing
    // for a frame that is not a reply, or a reply to a request cancelled, timed out or never
    // asked.
    std::optional<Outcome> claimReply(const QByteArray &plain)
    {
        FrameReader reader(plain);
        if (reader.type() != Frame::Response)
            return std::nullopt;
        Outcome reply;
        quint64 id = 0;
        if (!reader.read(id, reply.code, reply.text))
            return std::nullopt;
        reply.id = qint32(quint32(id));
        std::lock_guard lock(mutex);
        if (!dropLocked(reply.id))
            return std::nullopt;
        return reply;
    }

    void onReady() { flush(); }

    // Loop thread, without a reader sharing the socket.
    void onFrame(int channel, const QByteArray &plain)
    {
        if (channel != RequestChannel)
            return;
        if (auto reply = claimReply(plain))
            answer(reply->id, reply->code, reply->text);
    }

    // The connection's lock held, on the thread that took the packet (the loop's or the
    // reader's): only queued, in the order taken; it is read on the reader's thread.
    void onFrameTaken(int channel, const QByteArray &plain)
    {
        if (channel == RequestChannel)
            toReader(Outcome{0, 0, plain, true});
    }

    // Any thread (outcomeMutex is a leaf lock: taken under the connection's lock too).
    void toReader(Outcome outcome)
    {
        std::lock_guard lock(outcomeMutex);
        // Queued while the reader reads: it takes it before it hands anything over. Written
        // under the lock, so that the reader clears what it sees was written.
        if (outcomes.empty() && !reading && !woken) {
            const quint64 one = 1;
            [[maybe_unused]] auto n = ::write(readerWake, &one, sizeof one);
            woken = true;
        }
        outcomes.push_back(std::move(outcome));
    }

    // Any thread.
    int attachReader()
    {
        std::lock_guard lock(readerMutex);
        if (readerSet >= 0)
            return readerSet;
        readerWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        const int set = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event watch{};
        watch.events = EPOLLIN;
        if (readerWake < 0 || set < 0 || ::epoll_ctl(set, EPOLL_CTL_ADD, readerWake, &watch) != 0) {
            // Without them no outcome could reach a reader: they stay on the framework's thread.
            log(QStringLiteral("ReqClient: cannot make the reader's descriptors"));
            if (set >= 0)
                ::close(set);
            if (readerWake >= 0)
                ::close(readerWake);
            readerWake = -1;
            return -1;
        }
        readerSet = set;
        hasReader.store(true, std::memory_order_release);
        loop.invoke([this] { connection.setReader(readerSet); });
        return readerSet;
    }

    // The reader's thread.
    void readResponses()
    {
        if (!hasReader.load(std::memory_order_acquire))
            return;
        bool wasWoken = false;
        {
            std::lock_guard lock(outcomeMutex);
            reading = true;
            wasWoken = std::exchange(woken, false);
        }
        // Cleared only when it was set: most reads come for the socket, and a system call
        // costs more here than the rest of a reply's reading.
        if (wasWoken) {
            quint64 value = 0;
            [[maybe_unused]] auto n = ::read(readerWake, &value, sizeof value);
        }
        // Awaiting one reply, the reader takes the datagram that brings it and no more (its own
        // poll tells whether another came); awaiting several, it drains the socket, so that
        // their acknowledgements leave together.
        bool awaitingOne = false;
        {
            std::lock_guard lock(mutex);
            awaitingOne = pending.size() <= 1;
        }
        connection.read(awaitingOne);
        {
            std::lock_guard lock(outcomeMutex);
            reading = false;
            std::move(outcomes.begin(), outcomes.end(), std::back_inserter(handingOver));
            outcomes.clear();
        }
        // One at a time off the front: a delegate that reads again (a nested event loop) adds
        // behind what is still to hand over, so the order holds.
        const Impl *const outer = std::exchange(t_handingOver, this);
        while (!handingOver.empty()) {
            Outcome outcome = std::move(handingOver.front());
            handingOver.pop_front();
            if (outcome.frame) {
                auto reply = claimReply(outcome.text);
                if (!reply)
                    continue;
                outcome = std::move(*reply);
            }
            if (ReqClientDelegate *d = delegate.load())
                d->onResponseData(quint64(quint32(outcome.id)), outcome.code, outcome.text);
        }
        t_handingOver = outer;
        if (std::exchange(heldSends, false))
            connection.flush();
    }

    bool holdsRequests() const { return t_handingOver == this; }

    void onFailed(ClientConnection::Failure)
    {
        // Requests already sent cannot be answered on another connection: their time-out ends
        // them. Requests not yet sent go out on the next connection, while one is wanted.
        bool waiting = false;
        {
            std::lock_guard lock(mutex);
            for (auto it = pending.cbegin(); it != pending.cend(); ++it)
                waiting = waiting || !it->sent;
        }
        if (waiting) {
            const qint64 delay = ConfigApi::settings().reconnectMinMs;
            loop.addTimer(delay, [this] {
                bool wanted = false;
                {
                    std::lock_guard lock(mutex);
                    wanted = !order.empty();
                }
                if (connection.isIdle() && wanted)
                    connection.connect();
            });
        }
    }

    Loop loop;
    ClientConnection connection;
    std::atomic<ReqClientDelegate *> delegate{nullptr};
    std::mutex mutex; // guards pending and order; taken before the connection's own lock
    QHash<qint32, Pending> pending;
    std::deque<qint32> order; // ids not yet sent, in the order asked
    std::atomic<qint64> nextDeadline{std::numeric_limits<qint64>::max()};

    // The reader's side.
    std::mutex readerMutex; // guards making the reader's descriptors
    int readerSet = -1; // epoll: the wake-up below and, while ready, the connection's socket
    int readerWake = -1; // eventfd: outcomes are queued
    std::atomic<bool> hasReader{false};
    std::mutex outcomeMutex; // guards outcomes and reading; a leaf lock
    std::deque<Outcome> outcomes; // for the reader, in order
    bool reading = false; // the reader is taking from the connection
    bool woken = false; // readerWake was written and not yet cleared
    std::deque<Outcome> handingOver; // the reader's thread only
    bool heldSends = false; // the reader's thread only: requests wait on the connection for its flush
};

ReqClient::ReqClient() : d(std::make_unique<Impl>()) {}
ReqClient::~ReqClient() = default;

void ReqClient::setDelegate(ReqClientDelegate *delegate) { d->delegate = delegate; }

void ReqClient::requestWithId(qint32 reqId, const QString &cmd, const QString &data)
{
    d->request(reqId, cmd, data.toUtf8());
}

void ReqClient::requestWithData(qint32 reqId, const QString &cmd, const QByteArray &utf8)
{
    d->request(reqId, cmd, utf8);
}

void ReqClient::cancel(qint32 reqId) { d->drop(reqId); }

int ReqClient::attachReader() { return d->attachReader(); }

void ReqClient::readResponses() { d->readResponses(); }

bool ReqClient::holdsRequests() const { return d->holdsRequests(); }

void ReqClient::keepAlive()
{
    d->loop.post([impl = d.get()] {
        if (!impl->connection.isIdle() && impl->connection.isStale())
            impl->connection.close();
        if (impl->connection.isIdle())
            impl->connection.connect();
    });
}
