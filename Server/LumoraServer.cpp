#include "LumoraServer.h"

#include "BoundedLog.h"
#include "DevicePushes.h"
#include "PushOutbox.h"
#include "ServerFaultHook.h"
#include "ServerHttp.h"
#include "ShownText.h"
#include "SqliteStoreFactory.h"
#include "UploadQuota.h"
#include "WorkerPool.h"

#include <FileClient.h>
#include <IMClient.h>
#include <ServerEndpoint.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSaveFile>
#include <QUrl>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumora {

ServerReply ServerReply::ok(const QJsonValue &data, const QString &msg)
{
    return withEnvelope(QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("msg"), msg}, {QStringLiteral("data"), data}});
}

ServerReply ServerReply::error(qint64 code, const QString &msg, const QJsonValue &data)
{
    return withEnvelope(QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("msg"), msg}, {QStringLiteral("data"), data}});
}

ServerReply ServerReply::withEnvelope(const QJsonObject &envelope)
{
    ServerReply r;
    r.envelope = envelope;
    return r;
}

namespace {
QString randomHex(int bytes)
{
    QByteArray raw(bytes, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(raw.data()),
                                         reinterpret_cast<quint32 *>(raw.data() + raw.size()));
    return QString::fromLatin1(raw.toHex());
}

// A stored file's name: random, with the original extension when it is a plain one.
QString storedName(const QString &original)
{
    static const QRegularExpression ext(QStringLiteral("\\.([A-Za-z0-9]{1,10})$"));
    const auto m = ext.match(QFileInfo(original).fileName());
    return randomHex(16) + (m.hasMatch() ? QLatin1Char('.') + m.captured(1).toLower() : QString());
}

} // namespace

QString LumoraServer::keptUploadName(const QString &name)
{
    return ShownText::kept(name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1), kMaxKeptNameUnits);
}

namespace {

// A log line with what could be a secret taken out: session tokens and ids in queries, cookies
// or bodies.
QString withoutSecrets(QString line)
{
    static const QRegularExpression secret(QStringLiteral("(session_token|session_id|token)=[^&\\s;\"]*"));
    return line.replace(secret, QStringLiteral("\\1=…"));
}

// Passes log lines on, at most kBurst a second; the rest are counted and told as one line.
class LogGate {
public:
    static constexpr int kBurst = 20;
    void setSink(std::function<void(const QString &)> sink)
    {
        std::lock_guard lock(m_mutex);
        m_sink = std::move(sink);
    }
    void operator()(const QString &line)
    {
        std::function<void(const QString &)> sink;
        QString dropped;
        bool pass = false;
        {
            std::lock_guard lock(m_mutex);
            if (!m_sink)
                return;
            const qint64 second = std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::steady_clock::now().time_since_epoch()).count();
            if (second != m_second) {
                if (m_dropped > 0)
                    dropped = QStringLiteral("server: %1 more line(s) like the above left out").arg(m_dropped);
                m_second = second;
                m_count = 0;
                m_dropped = 0;
            }
            pass = ++m_count <= kBurst;
            if (!pass)
                ++m_dropped;
            sink = m_sink;
        }
        if (!dropped.isEmpty())
            sink(dropped);
        if (pass)
            sink(withoutSecrets(line));
    }

private:
    std::mutex m_mutex;
    std::function<void(const QString &)> m_sink;
    qint64 m_second = 0;
    int m_count = 0;
    int m_dropped = 0;
};
} // namespace

// The open connections held for each account, oldest first: at a cap the oldest make way. The
// account each connection is held for is kept in that connection's record (passed as heldFor,
// which these set). The transport thread's, as the records are.
class AccountHolds {
public:
    // Counts the connection as one of the account's (moving it from another account it was
    // held for); answers the account's oldest ones over the cap, no longer counted (their
    // records' own account is for the caller to clear), to be closed.
    std::vector<quint64> hold(quint64 conn, qint64 uid, int cap, qint64 &heldFor)
    {
        if (heldFor == uid)
            return {};
        letGo(conn, heldFor);
        std::deque<quint64> &held = m_conns[uid];
        held.push_back(conn);
        heldFor = uid;
        std::vector<quint64> over;
        while (held.size() > size_t(std::max(1, cap))) {
            over.push_back(held.front());
            held.pop_front();
        }
        return over;
    }
    void letGo(quint64 conn, qint64 &heldFor)
    {
        if (!heldFor)
            return;
        const auto held = m_conns.find(std::exchange(heldFor, 0));
        if (held == m_conns.end())
            return;
        held->second.erase(std::remove(held->second.begin(), held->second.end(), conn), held->second.end());
        if (held->second.empty())
            m_conns.erase(held);
    }
    void clear() { m_conns.clear(); }

private:
    std::unordered_map<qint64, std::deque<quint64>> m_conns;
};

class LumoraServer::Impl : public imclient::ServerDelegate {
public:
    explicit Impl(ServerConfig c) : config(std::move(c)), pool(config.workers), endpoint(this) {}

    static std::unique_ptr<StoreFactory> makeStorage(const ServerConfig &config)
    {
        QString why;
        if (auto made = StoreFactory::make(config, &why))
            return made;
        return StoreFactory::refused(why);
    }

    struct Method {
        MethodHandler handler;
        SessionRule rule;
    };
    // What the server keeps of one open connection. The transport thread owns it: made at the
    // connection's first request, sign-in or upload, gone with the connection; what the workers
    // find out reaches it posted to that thread.
    struct Connection {
        qint64 uid = 0;          // the user signed in on the messaging channel here; 0: none
        QString device;          // the device id of that sign-in
        QByteArray pushDevice;   // the device whose push engine signed in here (its token); empty: none
        bool vouched = false;    // a request here carried a valid session (the endpoint was told)
        // The account this connection counts as one of for the caps (0: none): as signed in on
        // the messaging channel (displaced sign-ins included while open), and as carrying its
        // session on any channel.
        qint64 signedInAccount = 0;
        qint64 sessionAccount = 0;
        int signInsUnderway = 0; // sign-ins handed to the workers and not yet back
        // What was sent here of the user's pushes and of the device's notifications and not yet
        // acknowledged (PushOutbox reads more as the window has room).
        PushSends userSends;
        PushSends deviceSends;
    };

    // Transport thread: the connection's sends of the channel, when it holds the channel.
    static PushSends *sendsOf(Connection &c, const PushChannel &channel)
    {
        if (channel.isDevice())
            return c.pushDevice == channel.device ? &c.deviceSends : nullptr;
        return channel.uid && c.uid == channel.uid ? &c.userSends : nullptr;
    }

    // Transport thread: rows for the channel were committed; the connection holding it reads on.
    void pullFor(const PushChannel &channel)
    {
        quint64 conn = 0;
        if (channel.isDevice()) {
            conn = devicePushes.connectionOf(channel.device);
        } else {
            conn = signedIn.value(channel.uid).conn;
        }
        const auto c = conns.find(conn);
        if (c == conns.end())
            return;
        if (PushSends *sends = sendsOf(*c, channel))
            outbox->pull(channel, conn, *sends);
    }

    // Any thread, once the rows for the channel are committed.
    void wake(const PushChannel &channel)
    {
        endpoint.post([this, channel] { pullFor(channel); });
    }

    // The transport thread only hands the request on: handlers run on the workers, a
    // connection's requests one at a time in the order they came, so its replies keep that order.
    // A request starts as it is handed over; what the transport hands over later for the same
    // connection (a sign-in, a sign-out, an acknowledgement, an upload's step) queues behind it
    // under the same key, which is what keeps their order.
    void onRequest(quint64 conn, quint64 reqId, const QString &cmd, const QByteArray &body, const QJsonObject &object,
                   const imclient::ClientMeta &meta) override
    {
        ServerRequest request;
        request.method = cmd;
        request.uid = qint64(meta.uid);
        request.sessionId = meta.sessionId();
        request.userAgent = meta.userAgent;
        request.address = endpoint.peerAddress(conn);
        request.body = object;
        const Connection &c = conns[conn];
        // What the connection was counted as when handed over: the worker tells the transport
        // thread only what changes.
        const bool held = c.vouched && c.sessionAccount == request.uid;
        pool.run(conn, [this, conn, reqId, request = std::move(request), body, cookie = meta.cookie, held] {
            answer(conn, reqId, request, body, cookie, held);
        });
    }

    // On a worker.
    // `held`: the connection was vouched for, and held for the caller's account, when the
    // request was handed over.
    void answer(quint64 conn, quint64 reqId, const ServerRequest &request, const QByteArray &body, const QString &cookie,
                bool held)
    {
        const QString &cmd = request.method;
        Method method;
        bool known = false;
        {
            std::lock_guard lock(mutex);
            auto it = methods.find(cmd);
            if (it != methods.end()) {
                method = *it;
                known = true;
            }
        }
        ServerReply reply;
        const bool sessionChecked = known && method.rule == SessionRule::Required;
        const bool sessionValid = sessionChecked && db.hasSession(request.uid, request.sessionId);
        if (!known)
            reply = ServerReply::error(kCodeUnknownMethod, QStringLiteral("unknown method"));
        else if (sessionChecked && !sessionValid)
            reply = ServerReply::error(kCodeSessionInvalid, QStringLiteral("session is not valid"));
        else {
            const auto hook = faultHook();
            if (auto instead = hook ? hook->replyInstead(request) : std::nullopt) {
                reply = ServerReply::withEnvelope(*instead);
            } else {
                // Held while the handler runs, so an unregistered method's owner can go once it returns.
                std::shared_lock running(handlersRunning);
                reply = method.handler(request);
            }
            if (hook)
                hook->alterReply(request, reply.envelope);
        }
        {
            std::lock_guard lock(mutex);
            RequestRecord record;
            record.method = cmd;
            record.uid = request.uid;
            record.code = reply.envelope.value(QStringLiteral("code")).toInteger();
            requests.append(std::move(record));
        }
        // A connection that carries a valid session is signed in: the transport keeps its slot
        // past the sign-in deadline (told once per connection, by its record), and it counts as
        // one of the account's. Posted before the reply, so it holds when the reply leaves.
        if (sessionValid && !held) {
            endpoint.post([this, conn, uid = request.uid] {
                const auto c = conns.find(conn);
                if (c == conns.end())
                    return;
                if (!std::exchange(c->vouched, true))
                    endpoint.vouch(conn);
                closeDisplaced(holdForSession(conn, uid));
            });
        }
        if (const auto hook = faultHook())
            hook->requestLogged(request, body, cookie, reply.envelope);
        const QByteArray text = QJsonDocument(reply.envelope).toJson(QJsonDocument::Compact);
        if (const auto hook = faultHook();
            hook && hook->takeReply(request, text, [this, conn, reqId](quint64 code, const QByteArray &sent) { endpoint.reply(conn, reqId, code, sent); }))
            return;
        endpoint.reply(conn, reqId, 0, text);
    }

    // A sign-in, a sign-out and an acknowledgement take the connection's turn on the workers,
    // behind its requests, so that the transport thread never waits on the database: the worker
    // reads and writes what it needs and posts what goes on the wire back to the transport
    // thread, where the connection's state changes (posted in the connection's order).
    void onLogin(quint64 conn, const QByteArray &body, quint64 lastSeq, const imclient::ClientMeta &meta) override
    {
        const QJsonObject o = QJsonDocument::fromJson(body).object();
        ++conns[conn].signInsUnderway;
        // A connection belongs to its last sign-in only: a device's now is no user's any more,
        // and a user's now is no device's.
        if (DevicePushes::isDeviceSignIn(o)) {
            pool.run(conn, [this, conn, o, lastSeq] {
                // What the device has is dropped before the outbox reads what it is owed.
                devicePushes.beforeDeviceSignIn(o, lastSeq);
                endpoint.post([this, conn, o] {
                    if (!signInStillOpen(conn))
                        return;
                    userGone(conn);
                    Connection &here = conns[conn];
                    quint64 displaced = 0;
                    const QByteArray token = devicePushes.onDeviceSignIn(conn, o, here.pushDevice, &displaced);
                    if (token.isEmpty())
                        return;
                    here.pushDevice = token;
                    if (const auto other = conns.find(displaced); displaced && other != conns.end() && other->pushDevice == token) {
                        other->pushDevice.clear();
                        outbox->reset(other->deviceSends);
                    }
                    // Read after the answer is queued: what waits goes out behind it.
                    outbox->reset(here.deviceSends);
                    outbox->pull(PushChannel::ofDevice(token), conn, here.deviceSends);
                });
            });
            return;
        }
        std::optional<quint32> forced;
        if (const auto hook = faultHook())
            forced = hook->loginAnswer();
        pool.run(conn, [this, conn, body, o, lastSeq, meta, forced] { signIn(conn, body, o, lastSeq, meta, forced); });
    }

    // Transport thread: whether the connection whose sign-in comes back from a worker is still
    // there (the sign-in counted as done).
    bool signInStillOpen(quint64 conn)
    {
        const auto it = conns.find(conn);
        if (it == conns.end() || it->signInsUnderway <= 0)
            return false;
        --it->signInsUnderway;
        return true;
    }

    // Transport thread: the connection holds no user from now on; answers the one it held (0:
    // none).
    qint64 userGone(quint64 conn)
    {
        const auto c = conns.find(conn);
        if (c == conns.end() || !c->uid)
            return 0;
        const qint64 uid = std::exchange(c->uid, 0);
        c->device.clear();
        if (signedIn.value(uid).conn == conn) {
            signedIn.remove(uid);
            publishSignedIn();
        }
        outbox->reset(c->userSends);
        return uid;
    }

    // On a worker, in the connection's turn.
    void signIn(quint64 conn, const QByteArray &body, const QJsonObject &o, quint64 lastSeq, const imclient::ClientMeta &meta,
                std::optional<quint32> forced)
    {
        const qint64 uid = o.value(QStringLiteral("uid")).toInteger();
        const QString token = o.value(QStringLiteral("token")).toString();
        const QString device = o.value(QStringLiteral("deviceid")).toString();
        // Whether the session is valid is read here, once: from then on the connection's
        // sign-in says so on the transport thread (the room service's media question).
        const bool sessionValid = uid > 0 && db.hasSession(uid, token);
        quint32 answer = 0;
        if (forced)
            answer = *forced;
        else if (!sessionValid || (meta.uid != 0 && qint64(meta.uid) != uid)
                 || (!meta.sessionId().isEmpty() && meta.sessionId() != token))
            answer = IMClient::ForcedOut;
        {
            std::lock_guard lock(mutex);
            LoginRecord record;
            record.uid = qint64(meta.uid);
            record.answer = answer;
            logins.append(std::move(record));
        }
        if (const auto hook = faultHook())
            hook->signInLogged(answer, body, meta);
        if (answer != IMClient::SignedIn) {
            endpoint.post([this, conn, answer] {
                if (!signInStillOpen(conn))
                    return;
                deviceGone(conn);
                endpoint.loginResult(conn, answer,
                                     answer == IMClient::AppTooOld ? QStringLiteral("app too old") : QStringLiteral("session is not valid"));
            });
            return;
        }
        devicePushes.bindFromMessagingSignIn(uid, token, o);
        // What the client has is dropped before the outbox reads what it is owed.
        if (lastSeq > 0)
            db.ackPushes(uid, lastSeq);
        endpoint.post([this, conn, uid, device, session = sessionValid ? token : QString()] {
            if (!signInStillOpen(conn))
                return;
            deviceGone(conn);
            std::vector<quint64> overCap;
            Connection &here = conns[conn];
            if (here.uid != uid)
                userGone(conn);
            const quint64 before = signedIn.value(uid).conn;
            signedIn.insert(uid, SignedInHolder{conn, session});
            publishSignedIn();
            overCap = holdForAccount(conn, uid);
            // The user's earlier connection holds the user no more (told when another device
            // signed in).
            if (const auto old = conns.find(before); before != conn && old != conns.end() && old->uid == uid) {
                if (old->device != device) {
                    const QJsonObject note{{QStringLiteral("deviceid"), device}};
                    endpoint.sendOtherLogin(before, QJsonDocument(note).toJson(QJsonDocument::Compact));
                }
                old->uid = 0;
                old->device.clear();
                outbox->reset(old->userSends);
            }
            here.uid = uid;
            here.device = device;
            // Each an older connection of the account: its slot goes back to its address.
            for (quint64 old : overCap)
                endpoint.disconnect(old);
            endpoint.loginResult(conn, IMClient::SignedIn, QStringLiteral("ok"));
            // Read after the answer is queued: the pushes go out behind it.
            if (const auto c = conns.find(conn); c != conns.end()) {
                outbox->reset(c->userSends);
                outbox->pull(PushChannel::user(uid), conn, c->userSends);
            }
            // The observers (the device pushes' session check) run on a worker, in turn.
            pool.run(conn, [this, uid] { tellSignIn(uid); });
        });
    }

    // On a worker.
    void tellSignIn(qint64 uid)
    {
        QList<std::function<void(qint64)>> observers;
        {
            std::lock_guard lock(mutex);
            observers = signInObservers.values();
        }
        for (const auto &observer : observers)
            observer(uid);
    }

    void onLogout(quint64 conn) override
    {
        // In the connection's turn: after a sign-in still on a worker.
        pool.run(conn, [this, conn] {
            if (const auto hook = faultHook(); hook && hook->answerLogout(conn))
                return;
            endpoint.post([this, conn] {
                const qint64 signedOut = userGone(conn);
                letGoForAccount(conn);
                if (!signedOut) {
                    endpoint.logoutResult(conn, true);
                    return;
                }
                // The user's device is tied to nobody, and its rows dropped, on a worker in the
                // connection's turn (the transport thread does no storage work); the answer follows.
                pool.run(conn, [this, conn, signedOut] {
                    devicePushes.unbindUser(signedOut);
                    endpoint.logoutResult(conn, true);
                });
            });
        });
    }

    void onPushAck(quint64 conn, quint64 seq) override
    {
        const auto c = conns.find(conn);
        if (c == conns.end())
            return;
        if (const QByteArray token = c->pushDevice; !token.isEmpty()) {
            outbox->acked(PushChannel::ofDevice(token), conn, c->deviceSends, seq);
            pool.run(conn, [this, token, seq] { db.ackDevicePushes(token, seq); });
            return;
        }
        if (const qint64 uid = c->uid) {
            outbox->acked(PushChannel::user(uid), conn, c->userSends, seq);
            pool.run(conn, [this, uid, seq] { db.ackPushes(uid, seq); });
        }
    }

    void onDisconnected(quint64 conn) override
    {
        if (const auto c = conns.find(conn); c != conns.end())
            sessionHolds.letGo(conn, c->sessionAccount);
        if (!deviceGone(conn)) {
            userGone(conn);
            letGoForAccount(conn);
        }
        conns.remove(conn);
    }

    // Transport thread: the connection holds no device from now on (gone, or signed in as a
    // user); answers whether it held one.
    bool deviceGone(quint64 conn)
    {
        const auto c = conns.find(conn);
        if (c == conns.end() || c->pushDevice.isEmpty())
            return false;
        const QByteArray token = std::exchange(c->pushDevice, QByteArray());
        devicePushes.onDisconnected(conn, token);
        outbox->reset(c->deviceSends);
        return true;
    }

    // Transport thread, the connection's record there. Counts the connection as one of the
    // account's signed-in ones and as one carrying its session; answers the account's oldest ones
    // over either cap, to be closed.
    std::vector<quint64> holdForAccount(quint64 conn, qint64 uid)
    {
        std::vector<quint64> over = messagingHolds.hold(conn, uid, config.maxSignedInPerAccount, conns[conn].signedInAccount);
        for (quint64 old : over)
            if (const auto c = conns.find(old); c != conns.end())
                c->signedInAccount = 0;
        for (quint64 old : holdForSession(conn, uid))
            if (std::find(over.begin(), over.end(), old) == over.end())
                over.push_back(old);
        return over;
    }

    // Transport thread, the connection's record there. The connection carries the account's
    // session (a messaging sign-in, a request or an upload of it): one account holds at most its
    // cap of such connections over every channel and address, its oldest making way, so its
    // connections cannot take an address's or the server's slots. Answers those over the cap,
    // to be closed.
    std::vector<quint64> holdForSession(quint64 conn, qint64 uid)
    {
        std::vector<quint64> over = sessionHolds.hold(conn, uid, config.maxConnectionsPerAccount, conns[conn].sessionAccount);
        for (quint64 old : over) {
            if (const auto c = conns.find(old); c != conns.end()) {
                c->sessionAccount = 0;
                messagingHolds.letGo(old, c->signedInAccount);
            }
        }
        return over;
    }

    // Transport thread.
    void letGoForAccount(quint64 conn)
    {
        if (const auto c = conns.find(conn); c != conns.end())
            messagingHolds.letGo(conn, c->signedInAccount);
    }

    // Any thread: closes the connections an account's newer ones displaced (each takes its
    // slot back to its address).
    void closeDisplaced(const std::vector<quint64> &conns)
    {
        for (quint64 old : conns)
            endpoint.disconnect(old);
    }

    // The endpoint has checked the size against the limit already. The session check runs on a
    // worker in the connection's turn; the answer goes back to the transport thread to be sent.
    void onUploadBegin(quint64 conn, const QString &, quint64 size, const QByteArray &, const imclient::ClientMeta &meta,
                       imclient::ServerDelegate::UploadBeginAnswer answer) override
    {
        conns[conn]; // its record, for the hold below
        pool.run(conn, [this, conn, size, uid = qint64(meta.uid), session = meta.sessionId(), answer = std::move(answer)] {
            if (!db.hasSession(uid, session)) {
                logGate(QStringLiteral("server: upload on connection %1 refused: no valid session").arg(conn));
                answer(FileClient::ServerFailed);
                return;
            }
            // Held on the transport thread (the connection's record), before the answer gets there.
            endpoint.post([this, conn, uid] {
                if (conns.contains(conn))
                    closeDisplaced(holdForSession(conn, uid));
            });
            const qint64 bytes = qint64(std::min<quint64>(size, quint64(std::numeric_limits<qint64>::max())));
            // Past the account's day: no more of its files or bytes are taken (logged there).
            if (!uploadQuota.allows(uid, bytes)) {
                answer(FileClient::SizeRefused);
                return;
            }
            // The store keeps its reserve of the disk, whatever the accounts upload together.
            qint64 free = 0;
            if (!uploadQuota.hasRoom(config.filesFolder, bytes, &free)) {
                logGate(QStringLiteral("server: upload of uid %1 (%2 bytes) refused: %3 bytes free, %4 kept for the store")
                            .arg(uid).arg(bytes).arg(free).arg(config.uploads.reserveBytes));
                answer(FileClient::NoRoom);
                return;
            }
            answer(FileClient::Success);
        });
    }

    // The file is moved into place and recorded on a worker, in the connection's turn.
    void onUploadFinished(quint64 conn, const QString &name, const QString &tempPath, quint64 size,
                          const imclient::ClientMeta &meta, imclient::ServerDelegate::UploadFinishAnswer answer) override
    {
        std::optional<quint32> scripted;
        if (const auto hook = faultHook())
            scripted = hook->uploadAnswer();
        pool.run(conn, [this, name, tempPath, size, uid = qint64(meta.uid), scripted, answer = std::move(answer)] {
            const auto failed = [&](const QString &why, quint32 code) {
                logGate(QStringLiteral("server: upload of uid %1 (%2 bytes) failed: %3").arg(uid).arg(size).arg(why));
                answer(code, QString());
            };
            if (scripted) {
                if (*scripted == FileClient::Success)
                    answer(*scripted, QString());
                else
                    failed(QStringLiteral("answered %1 by the test's hook").arg(*scripted), *scripted);
                return;
            }
            const QString stored = storedName(name);
            const QString target = config.filesFolder + QLatin1Char('/') + stored;
            if (!QFile::rename(tempPath, target)
                || !QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
                failed(QStringLiteral("cannot move it into the files folder"), FileClient::ServerFailed);
                return;
            }
            // A file nobody owns is never served as anyone's: without its record it goes.
            if (!db.addFile(stored, uid, size, LumoraServer::keptUploadName(name))) {
                QFile::remove(target);
                failed(QStringLiteral("cannot record it"), FileClient::ServerFailed);
                return;
            }
            // Only what is stored counts against the account's day.
            uploadQuota.count(uid, qint64(std::min<quint64>(size, quint64(std::numeric_limits<qint64>::max()))));
            answer(FileClient::Success, httpBase() + QStringLiteral("/files/") + stored);
        });
    }

    std::shared_ptr<ServerFaultHook> faultHook()
    {
        std::lock_guard lock(mutex);
        return hook;
    }

    // Before the HTTP side listens (the seed step), the configured port.
    QString httpBase() const
    {
        return QStringLiteral("http://%1:%2").arg(config.httpHost).arg(http.port() ? http.port() : config.httpPort);
    }

    ServerConfig config;
    UploadQuota uploadQuota{config.uploads};
    WorkerPool pool;
    std::shared_mutex handlersRunning;
    // Every store of the server, of the config's engine; a refused engine's never opens, and
    // start() answers its reason.
    std::unique_ptr<StoreFactory> storage = makeStorage(config);
    TransportStore &db = storage->transport();
    ServerHttp http;
    QByteArray publicKey;
    QString error;
    mutable std::mutex mutex;
    QHash<QString, Method> methods;
    // Transport thread: which connection holds each user signed in on the messaging channel,
    // and the session that sign-in proved (empty once it ended), kept with the connections'
    // records as they change. No other thread reads it: they read what it publishes.
    struct SignedInHolder {
        quint64 conn = 0;
        QString sessionId;
    };
    using SignedIn = QHash<qint64, SignedInHolder>;
    SignedIn signedIn;
    // What the transport thread last published of signedIn, for the other threads' questions
    // (the room service's media question, isSignedIn): read whole, without a lock of the
    // transport thread's and without the store.
    std::atomic<std::shared_ptr<const SignedIn>> signedInView{std::make_shared<const SignedIn>()};
    // Transport thread (or with it stopped).
    void publishSignedIn() { signedInView.store(std::make_shared<const SignedIn>(signedIn)); }
    // Transport thread: each open connection's record (a sign-in of one that went, a stop
    // included, is dropped when it comes back from the workers).
    QHash<quint64, Connection> conns;
    // Reads the committed pushes for the connections holding each user or device, as their
    // records ask; what it reads reaches the transport thread, which drops it for a connection
    // whose record holds the channel no more.
    std::unique_ptr<PushOutbox> outbox = std::make_unique<PushOutbox>(
        db, [this](const PushChannel &channel, quint64 conn, quint64 generation, QList<std::pair<quint64, QByteArray>> rows) {
            endpoint.post([this, channel, conn, generation, rows = std::move(rows)] {
                const auto c = conns.find(conn);
                if (c == conns.end())
                    return;
                if (PushSends *sends = sendsOf(*c, channel))
                    outbox->take(channel, conn, *sends, generation, rows,
                                 [this, conn](quint64 seq, const QByteArray &text) { endpoint.push(conn, seq, text); });
            });
        });
    // Transport thread: the connections that signed in as each account and are still open,
    // oldest first (those a newer sign-in displaced included), and those carrying each
    // account's session.
    AccountHolds messagingHolds;
    AccountHolds sessionHolds;
    BoundedLog<RequestRecord> requests;
    BoundedLog<LoginRecord> logins;
    std::shared_ptr<ServerFaultHook> hook;
    QMap<int, std::function<void(qint64)>> signInObservers;
    int nextObserverId = 1;
    LogGate logGate;
    conference::RoomService rooms;
    // Before the endpoint: its thread reports to it until the endpoint stops.
    // Its notifications are rows of the outbox's device channel, sent once committed.
    DevicePushes devicePushes{endpoint, [this](qint64 uid, const QString &sessionId) { return db.hasSession(uid, sessionId); },
                              db, [this](const QByteArray &token) {
                                  storage->afterCommit([this, token] { wake(PushChannel::ofDevice(token)); });
                              }};
    imclient::ServerEndpoint endpoint; // last: stopped before the rest goes
};

LumoraServer::LumoraServer(ServerConfig config) : d(std::make_unique<Impl>(std::move(config)))
{
    d->config.udp.maxUploadBytes = quint64(qMax<qint64>(0, d->config.maxUploadBytes));
    d->endpoint.setMaxUploadBytes(d->config.udp.maxUploadBytes);
    setRequestLog(d->config.requestLogSize);
    d->endpoint.setLogSink([impl = d.get()](const QString &line) { impl->logGate(line); });
    d->http.setLogSink([impl = d.get()](const QString &line) { impl->logGate(line); });
    d->rooms.setLogSink([impl = d.get()](const QString &line) { impl->logGate(line); });
    d->rooms.setSessionCheck([this](qint64 uid, const QString &sessionId) { return isLiveSession(uid, sessionId); });
}

void LumoraServer::setLogSink(std::function<void(const QString &)> sink) { d->logGate.setSink(std::move(sink)); }

LumoraServer::~LumoraServer()
{
    stop();
    d->pool.stop();
    d->outbox.reset(); // its thread hands work to the endpoint, which goes first
}

bool LumoraServer::start()
{
    if (d->endpoint.isRunning())
        return true;
    if (!d->storage->open()) {
        d->error = d->storage->error();
        return false;
    }
    QString error;
    const auto keys = loadOrCreateKeys(d->config, &error);
    if (!keys) {
        d->error = error;
        return false;
    }
    d->publicKey = keys->publicKey;
    if (!QDir().mkpath(d->config.filesFolder)
        || !QFile::setPermissions(d->config.filesFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        d->error = QStringLiteral("cannot create the files folder");
        return false;
    }
    if (!d->http.start(d->config.httpHost, d->config.httpPort, d->config.filesFolder, d->config.http)) {
        d->error = QStringLiteral("cannot listen for HTTP on %1:%2").arg(d->config.httpHost).arg(d->config.httpPort);
        return false;
    }
    d->config.httpPort = d->http.port();
    if (!d->endpoint.start(d->config.host, d->config.port, {keys->publicKey, keys->secretKey},
                           d->config.filesFolder + QStringLiteral("/.partial"), d->config.udp)) {
        d->error = QStringLiteral("cannot listen on UDP %1:%2").arg(d->config.host).arg(d->config.port);
        d->http.stop();
        return false;
    }
    d->config.port = d->endpoint.port();
    if (!d->rooms.start(d->config.host, d->config.rooms.port, keys->publicKey, keys->secretKey, d->config.rooms.limits,
                        d->config.rooms.advertisedHost)) {
        d->error = QStringLiteral("cannot listen for calls on UDP %1:%2").arg(d->config.host).arg(d->config.rooms.port);
        d->endpoint.stop();
        d->http.stop();
        return false;
    }
    d->config.rooms.port = d->rooms.port();
    return true;
}

void LumoraServer::stop()
{
    d->rooms.stop();
    d->endpoint.stop();
    d->http.stop();
    std::lock_guard lock(d->mutex);
    // The transport's thread has stopped.
    d->signedIn.clear();
    d->publishSignedIn();
    for (auto &c : d->conns) {
        d->outbox->reset(c.userSends);
        d->outbox->reset(c.deviceSends);
    }
    d->conns.clear();
    d->messagingHolds.clear();
    d->sessionHolds.clear();
}

bool LumoraServer::restart()
{
    stop();
    return start();
}

bool LumoraServer::isRunning() const { return d->endpoint.isRunning(); }
QString LumoraServer::error() const { return d->error; }
quint16 LumoraServer::port() const { return d->config.port; }
quint16 LumoraServer::httpPort() const { return d->config.httpPort; }
QString LumoraServer::host() const { return d->config.host; }
QByteArray LumoraServer::publicKey() const { return d->publicKey; }
QString LumoraServer::httpBase() const { return d->httpBase(); }
ServerHttp &LumoraServer::http() { return d->http; }
QString LumoraServer::httpsBase() const
{
    return d->http.tlsPort() ? QStringLiteral("https://%1:%2").arg(d->config.httpHost).arg(d->http.tlsPort()) : QString();
}
const ServerConfig &LumoraServer::config() const { return d->config; }

ServiceDatabase &LumoraServer::database()
{
    d->storage->open();
    return dynamic_cast<SqliteStoreFactory &>(*d->storage).database();
}

StoreFactory &LumoraServer::storage()
{
    d->storage->open();
    return *d->storage;
}

bool LumoraServer::openStorage()
{
    if (d->storage->open())
        return true;
    d->error = d->storage->error();
    return false;
}

void LumoraServer::registerMethod(const QString &method, MethodHandler handler, SessionRule rule)
{
    std::lock_guard lock(d->mutex);
    d->methods.insert(method, {std::move(handler), rule});
}

void LumoraServer::unregisterMethod(const QString &method)
{
    {
        std::lock_guard lock(d->mutex);
        d->methods.remove(method);
    }
    // Waits for handlers still running: the caller is about to destroy what they use.
    std::unique_lock wait(d->handlersRunning);
}

QString LumoraServer::createSession(qint64 uid)
{
    const QString id = randomHex(16);
    d->storage->open();
    d->db.addSession(uid, id);
    return id;
}

void LumoraServer::addSession(qint64 uid, const QString &sessionId)
{
    d->storage->open();
    d->db.addSession(uid, sessionId);
}

void LumoraServer::endSession(qint64 uid, const QString &sessionId)
{
    d->db.removeSession(uid, sessionId);
    // A channel signed in with it stays signed in, but proves the session no more.
    d->endpoint.post([impl = d.get(), uid, sessionId] {
        const auto it = impl->signedIn.find(uid);
        if (it == impl->signedIn.end() || it->sessionId != sessionId)
            return;
        it->sessionId.clear();
        impl->publishSignedIn();
    });
}

int LumoraServer::addSignInObserver(std::function<void(qint64 uid)> observer)
{
    std::lock_guard lock(d->mutex);
    const int id = d->nextObserverId++;
    d->signInObservers.insert(id, std::move(observer));
    return id;
}

void LumoraServer::removeSignInObserver(int id)
{
    std::lock_guard lock(d->mutex);
    d->signInObservers.remove(id);
}

QString LumoraServer::fileUrl(const QString &name) const { return d->httpBase() + QStringLiteral("/files/") + name; }

std::optional<QString> LumoraServer::storedFileOfUrl(const QString &url) const
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString prefix = QStringLiteral("/files/");
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("http") || parsed.host() != d->config.httpHost
        || parsed.port() != int(d->http.port()) || parsed.hasQuery() || parsed.hasFragment() || !parsed.userInfo().isEmpty()
        || !parsed.path().startsWith(prefix))
        return std::nullopt;
    const QString name = parsed.path().mid(prefix.size());
    if (!ServerHttp::isFileName(name) || !d->db.fileOwner(name) || !QFileInfo::exists(d->config.filesFolder + QLatin1Char('/') + name))
        return std::nullopt;
    return name;
}

std::optional<qint64> LumoraServer::fileOwner(const QString &name) const { return d->db.fileOwner(name); }

bool LumoraServer::filesHaveRoomFor(qint64 bytes) const { return d->uploadQuota.hasRoom(d->config.filesFolder, bytes); }

bool LumoraServer::addServerFile(const QString &name, const QByteArray &data, qint64 ownerUid)
{
    if (!ServerHttp::isFileName(name) || !d->storage->isOpen())
        return false;
    qint64 free = 0;
    if (!d->uploadQuota.hasRoom(d->config.filesFolder, data.size(), &free)) {
        d->logGate(QStringLiteral("server: file %1 not written: %2 bytes free, %3 kept for the store")
                       .arg(name).arg(free).arg(d->config.uploads.reserveBytes));
        return false;
    }
    const QString path = d->config.filesFolder + QLatin1Char('/') + name;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size() || !file.commit())
        return false;
    return d->db.addFile(name, ownerUid, quint64(data.size()), name);
}

void LumoraServer::pushText(qint64 uid, const QString &text)
{
    // Stored on the calling thread (a handler's worker or a service's timer: the transport
    // thread does no storage I/O for it), in the transaction of the change that causes it when
    // there is one (withPushes); the outbox reads and sends it once that commits.
    if (!d->db.addPush(uid, text.toUtf8()))
        return;
    d->storage->afterCommit([impl = d.get(), uid] { impl->wake(PushChannel::user(uid)); });
}

bool LumoraServer::withPushes(const char *what, const std::function<bool()> &change)
{
    // Before the start (the seed step's services) there is no file to hold the pushes.
    if (!d->storage->isOpen())
        return change();
    return d->storage->write(what, change);
}

DevicePushes &LumoraServer::devicePushes() { return d->devicePushes; }

void LumoraServer::forceState(qint64 uid, ForcedState state)
{
    d->endpoint.post([impl = d.get(), uid, state] {
        const quint64 conn = impl->signedIn.value(uid).conn;
        if (!conn || impl->conns.value(conn).uid != uid)
            return;
        impl->userGone(conn);
        switch (state) {
        case ForcedState::Kick:
            impl->endpoint.sendState(conn, IMClient::ForcedOut);
            break;
        case ForcedState::AppTooOld:
            impl->endpoint.sendState(conn, IMClient::AppTooOld);
            break;
        case ForcedState::OtherDeviceSignIn:
            impl->endpoint.sendOtherLogin(conn, QByteArrayLiteral("{\"deviceid\":\"another-device\"}"));
            break;
        }
    });
}

void LumoraServer::setMaxUploadBytes(qint64 bytes)
{
    d->config.udp.maxUploadBytes = quint64(qMax<qint64>(0, bytes));
    d->endpoint.setMaxUploadBytes(d->config.udp.maxUploadBytes);
}

void LumoraServer::setFaultHook(std::shared_ptr<ServerFaultHook> hook)
{
    if (hook)
        hook->attached(d->endpoint);
    d->http.setFaultHook(hook);
    std::lock_guard lock(d->mutex);
    d->hook = std::move(hook);
}

std::shared_ptr<ServerFaultHook> LumoraServer::faultHook() const { return d->faultHook(); }

quint64 LumoraServer::refusedPackets() const { return d->endpoint.refusedPackets(); }

imclient::ServerEndpoint::Stats LumoraServer::transportStats() const { return d->endpoint.stats(); }

PushOutbox::Held LumoraServer::pushesHeld() const { return d->outbox->held(); }

void LumoraServer::setRequestLog(int size)
{
    {
        std::lock_guard lock(d->mutex);
        d->requests.setCapacity(size);
        d->logins.setCapacity(size);
    }
}

conference::RoomService &LumoraServer::rooms() { return d->rooms; }
quint16 LumoraServer::roomPort() const { return d->config.rooms.port; }

bool LumoraServer::isLiveSession(qint64 uid, const QString &sessionId) const
{
    const auto view = d->signedInView.load();
    const auto it = view->constFind(uid);
    return !sessionId.isEmpty() && it != view->cend() && it->sessionId == sessionId;
}

bool LumoraServer::isSignedIn(qint64 uid) const { return d->signedInView.load()->contains(uid); }

QList<LumoraServer::RequestRecord> LumoraServer::requestLog() const
{
    std::lock_guard lock(d->mutex);
    return d->requests.entries();
}

QList<LumoraServer::LoginRecord> LumoraServer::loginLog() const
{
    std::lock_guard lock(d->mutex);
    return d->logins.entries();
}

void LumoraServer::clearLogs()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
    d->logins.clear();
}

} // namespace lumora
