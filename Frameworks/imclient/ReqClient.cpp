#include "ReqClient.h"

#include "ConfigApi.h"
#include "detail/ClientConnection.h"
#include "detail/Frames.h"
#include "detail/Log.h"
#include "detail/Loop.h"

#include <QHash>

#include <deque>

using namespace imclient::detail;

class ReqClient::Impl {
public:
    Impl()
        : loop(QStringLiteral("imclient.req")),
          connection(loop, QStringLiteral("ReqClient"),
                     {[this] { onReady(); }, [this](int ch, const QByteArray &f) { onFrame(ch, f); },
                      [this](ClientConnection::Failure f) { onFailed(f); }})
    {
    }
    ~Impl()
    {
        // The connection belongs to the loop's thread: close it there before the loop stops.
        loop.invoke([this] { connection.close(); });
        loop.stop();
    }

    struct Pending {
        quint64 timer = 0;
        bool sent = false;
        QByteArray frame; // until sent
    };

    void request(qint32 id, const QString &cmd, const QString &data)
    {
        const ConfigApi::Settings s = ConfigApi::settings();
        if (cmd.isEmpty()) {
            answer(id, ReqClient::Unreadable, QString());
            return;
        }
        ClientMeta meta{s.uid, s.cookie, s.userAgent, s.env, s.project};
        if (pending.contains(id))
            drop(id);
        Pending p;
        p.frame = encodeFrame(Frame::Request, quint64(quint32(id)), cmd, data.toUtf8(), meta);
        p.timer = loop.addTimer(s.requestTimeoutMs, [this, id] {
            if (pending.contains(id)) {
                pending[id].timer = 0;
                drop(id);
                log(QStringLiteral("ReqClient: request %1 timed out").arg(id));
                answer(id, ReqClient::TimedOut, QString());
            }
        });
        pending.insert(id, p);
        order.push_back(id);
        if (!connection.isIdle() && connection.isStale())
            connection.close();
        if (connection.isReady())
            flush();
        else
            connection.connect();
    }

    void flush()
    {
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

    void drop(qint32 id)
    {
        auto it = pending.find(id);
        if (it == pending.end())
            return;
        if (it->timer)
            loop.cancelTimer(it->timer);
        pending.erase(it);
    }

    void answer(qint32 id, quint64 code, const QString &text)
    {
        if (ReqClientDelegate *d = delegate.load())
            d->onResponce(quint64(quint32(id)), code, text);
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
        if (!pending.contains(key))
            return; // cancelled, timed out, or never asked
        drop(key);
        answer(key, code, QString::fromUtf8(text));
    }

    void onFailed(ClientConnection::Failure)
    {
        // Requests already sent cannot be answered on another connection: their time-out ends
        // them. Requests not yet sent go out on the next connection, while one is wanted.
        bool waiting = false;
        for (auto it = pending.cbegin(); it != pending.cend(); ++it)
            waiting = waiting || !it->sent;
        if (waiting) {
            const qint64 delay = ConfigApi::settings().reconnectMinMs;
            loop.addTimer(delay, [this] {
                if (connection.isIdle() && !order.empty())
                    connection.connect();
            });
        }
    }

    Loop loop;
    ClientConnection connection;
    std::atomic<ReqClientDelegate *> delegate{nullptr};
    QHash<qint32, Pending> pending;
    std::deque<qint32> order;
};

ReqClient::ReqClient() : d(std::make_unique<Impl>()) {}
ReqClient::~ReqClient() = default;

void ReqClient::setDelegate(ReqClientDelegate *delegate) { d->delegate = delegate; }

void ReqClient::requestWithId(qint32 reqId, const QString &cmd, const QString &data)
{
    d->loop.post([impl = d.get(), reqId, cmd, data] { impl->request(reqId, cmd, data); });
}

void ReqClient::cancel(qint32 reqId)
{
    d->loop.post([impl = d.get(), reqId] { impl->drop(reqId); });
}

void ReqClient::keepAlive()
{
    d->loop.post([impl = d.get()] {
        if (!impl->connection.isIdle() && impl->connection.isStale())
            impl->connection.close();
        if (impl->connection.isIdle())
            impl->connection.connect();
    });
}
