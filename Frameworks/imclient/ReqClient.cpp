#include "ReqClient.h"

#include "ConfigApi.h"
#include "detail/ClientConnection.h"
#include "detail/Frames.h"
#include "detail/Log.h"
#include "detail/Loop.h"

#include <QHash>

#include <deque>
#include <limits>
#include <mutex>

using namespace imclient::detail;

class ReqClient::Impl {
public:
    explicit Impl(std::shared_ptr<imclient::testing::ClientHooks> hooks)
        : loop(QStringLiteral("imclient.req"), ClientConnection::idleTurnMs(hooks)),
          connection(loop, QStringLiteral("ReqClient"),
                     {[this] { onReady(); }, [this](int ch, const QByteArray &f) { onFrame(ch, f); },
                      [this](ClientConnection::Failure f) { onFailed(f); }},
                     std::move(hooks))
    {
        // The loop's thread runs already: its tick is set there.
        loop.post([this] { loop.setTick([this] { expire(); }); });
    }
    ~Impl()
    {
        // The connection belongs to the loop's thread: close it there before the loop stops.
        loop.invoke([this] { connection.close(); });
        loop.stop();
    }

    struct Pending {
        qint64 deadline = 0; // Loop::clockMs()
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
        const qint64 deadline = Loop::clockMs() + s.requestTimeoutMs;
        bool sent = false;
        {
            std::lock_guard lock(mutex);
            // A request of the same id replaces the earlier one.
            Pending &p = pending[id];
            p = Pending{deadline, false, {}};
            // Requests still waiting go first, so requests leave in the order they were asked.
            sent = order.empty() && connection.sendNow(RequestChannel, frame, s.serverGeneration);
            if (sent) {
                p.sent = true;
            } else {
                p.frame = std::move(frame);
                order.push_back(id);
            }
            if (deadline < nextDeadline.load())
                nextDeadline = deadline;
        }
        loop.wakeByClock(deadline);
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

    // Loop thread, every turn and as the platform clock moves: ends the requests whose time is up.
    void expire()
    {
        const qint64 now = Loop::clockMs();
        if (const qint64 due = nextDeadline.load(); now < due) {
            if (due != std::numeric_limits<qint64>::max())
                loop.wakeByClock(due);
            return;
        }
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
            loop.wakeByClock(next);
        for (qint32 id : expired) {
            log(QStringLiteral("ReqClient: request %1 timed out").arg(id));
            answer(id, ReqClient::TimedOut, QByteArray());
        }
    }

    void answer(qint32 id, quint64 code, const QByteArray &text)
    {
        if (ReqClientDelegate *d = delegate.load())
            d->onResponseData(quint64(quint32(id)), code, text);
    }

    void onReady() { flush(); }

    void onFrame(int channel, const QByteArray &plain)
    {
        FrameReader reader(plain);
        if (channel != RequestChannel || reader.type() != Frame::Response)
            return;
        quint64 id = 0, code = 0;
        QByteArray text;
        if (!reader.read(id, code, text))
            return;
        const auto key = qint32(quint32(id));
        {
            std::lock_guard lock(mutex);
            if (!dropLocked(key))
                return; // cancelled, timed out, or never asked
        }
        answer(key, code, text);
    }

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
};

ReqClient::ReqClient(std::shared_ptr<imclient::testing::ClientHooks> hooks) : d(std::make_unique<Impl>(std::move(hooks))) {}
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

void ReqClient::keepAlive()
{
    d->loop.post([impl = d.get()] {
        if (!impl->connection.isIdle() && impl->connection.isStale())
            impl->connection.close();
        if (impl->connection.isIdle())
            impl->connection.connect();
    });
}
