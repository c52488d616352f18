/*
 * Bends a running server's behaviour for tests: FaultScript holds the settings and the server asks
 * it at each hook point, while ScriptedServer owns that script and adds scripted methods and port
 * keeping. Tests change settings from their thread as server threads read them, so one mutex
 * guards the script's state, and most callbacks are copied or moved out and run after it is
 * released. Held replies, HTTP bodies and payment notices wait as closures until released or
 * forgotten. On destruction the server stops first, then the script forgets what it holds.
 */
#include "ScriptedServer.h"

#include <LumoraWire.h>
#include <Money.h>
#include <ClientMeta.h>
#include <QJsonDocument>
#include <QSet>
#include <ServerEndpoint.h>
#include <ServerHttp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

void FaultScript::attached(imclient::ServerEndpoint &endpoint)
{
    endpoint.setFaultHook(m_transport);
    std::lock_guard lock(m_mutex);
    // A plain pointer, not ownership: it must be cleared through forget() before the endpoint's
    // end matters to answerLogout().
    m_endpoint = &endpoint;
}

std::optional<quint32> FaultScript::loginAnswer()
{
    std::lock_guard lock(m_mutex);
    return m_loginAnswer;
}

bool FaultScript::answerLogout(quint64 conn)
{
    std::lock_guard lock(m_mutex);
    if (!m_refuseLogouts || !m_endpoint)
        return false;
    // Sent under the lock, so forget() cannot clear the endpoint between the check and its use.
    // The count rises after the call, so a test that sees it knows the refusal was already handed
    // over.
    m_endpoint->logoutResult(conn, false);
    ++m_refusedLogouts;
    return true;
}

std::optional<quint32> FaultScript::uploadAnswer()
{
    std::lock_guard lock(m_mutex);
    return m_uploadFailure;
}

WireReply WireReply::rawText(const QByteArray &text)
{
    WireReply r;
    r.kind = Kind::Raw;
    r.raw = text;
    return r;
}

WireReply WireReply::none()
{
    WireReply r;
    r.kind = Kind::None;
    return r;
}

WireReply WireReply::transportError(quint64 code)
{
    WireReply r;
    r.kind = Kind::Transport;
    r.transportCode = code;
    return r;
}

bool FaultScript::takeReply(const lumora::ServerRequest &request, const QByteArray &text,
                            std::function<void(quint64 code, const QByteArray &text)> send)
{
    // The default is the handler's own text with code 0; a scripted reply for the method swaps
    // this closure for another. It holds copies, so it stays valid while kept back.
    std::function<void()> deliver = [send, text] { send(0, text); };
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_wireReplies.constFind(request.method); it != m_wireReplies.constEnd()) {
            switch (it->kind) {
            case WireReply::Kind::Envelope:
                break;
            case WireReply::Kind::Raw:
                deliver = [send, raw = it->raw] { send(0, raw); };
                break;
            case WireReply::Kind::None:
                // Reported as taken but never sent. It is not put among the held replies either,
                // so heldReplyCount() does not count it and a release does not bring it out.
                return true;
            case WireReply::Kind::Transport:
                deliver = [send, code = it->transportCode] { send(code, QByteArray()); };
                break;
            }
        }
        // Holding comes after the substitution: a held reply keeps the form chosen when it was
        // made, even if setWireReply() changes the method later.
        if (m_holding) {
            m_held.append(std::move(deliver));
            return true;
        }
    }
    // Sent now on this worker, as the server would, outside the script's lock.
    deliver();
    return true;
}

void FaultScript::setWireReply(const QString &method, std::optional<WireReply> reply)
{
    std::lock_guard lock(m_mutex);
    // An envelope needs no entry, since takeReply() sends the handler's text by default; asking
    // for one therefore removes an earlier substitute.
    if (reply && reply->kind != WireReply::Kind::Envelope)
        m_wireReplies.insert(method, *reply);
    else
        m_wireReplies.remove(method);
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
    // A dropped body's resume must not be called by a later release, so its entry goes by id.
    m_heldBodies.removeIf([id](const auto &held) { return held.first == id; });
}

std::optional<bool> FaultScript::payNotice(const lumora::PayNotice &notice)
{
    // The setting is copied out so that the deliveries below run without the lock.
    PayFault fault;
    {
        std::lock_guard lock(m_mutex);
        fault = m_payFault;
    }
    namespace pay = lumora::wire::pay;
    switch (fault) {
    case PayFault::None:
        return std::nullopt;
    case PayFault::Hold: {
        std::lock_guard lock(m_mutex);
        // Text and deliver function are copied because the notice is only borrowed for this call.
        // The false returned next says that nothing has settled yet.
        m_heldPayNotices.append([deliver = notice.deliver, text = notice.text] { return deliver(text); });
        return false;
    }
    case PayFault::Repeat: {
        // Both deliveries carry the same text, and the first one's result is what is reported.
        const bool settled = notice.deliver(notice.text);
        notice.deliver(notice.text);
        return settled;
    }
    case PayFault::Tamper: {
        QByteArray text = notice.text;
        const QByteArray amount = lumora::money::format(notice.amountCents).toLatin1();
        // Only the amount pair is rewritten, to ten times its value (1250 cents become 12500), and
        // the rest of the text stays as signed.
        text.replace(QByteArray(pay::kAmount) + '=' + amount,
                     QByteArray(pay::kAmount) + '=' + lumora::money::format(notice.amountCents * 10).toLatin1());
        return notice.deliver(text);
    }
    case PayFault::WrongAmount:
        // Here the signature matches the text, but the amount is 100 cents off: an order of 1250
        // is notified as 1350.
        return notice.deliver(notice.signedFor(notice.amountCents + 100));
    }
    return std::nullopt;
}

std::optional<QJsonObject> FaultScript::replyInstead(const lumora::ServerRequest &request)
{
    ReplyScript script;
    {
        std::lock_guard lock(m_mutex);
        script = m_replyScripts.value(request.method);
    }
    // Outside the lock: a script may call into the server, which may ask the hook again.
    return script ? script(request) : std::nullopt;
}

void FaultScript::alterReply(const lumora::ServerRequest &request, QJsonObject &envelope)
{
    ReplyAlteration alteration;
    {
        std::lock_guard lock(m_mutex);
        // A method without an alteration yields an empty function, tested below. The copy is
        // called outside the lock, so it may call into the server and stays alive if a test
        // replaces it meanwhile.
        alteration = m_replyAlterations.value(request.method);
    }
    if (alteration)
        alteration(request, envelope);
}

void FaultScript::setReplyScript(const QString &method, ReplyScript script)
{
    std::lock_guard lock(m_mutex);
    if (script)
        m_replyScripts.insert(method, std::move(script));
    else
        m_replyScripts.remove(method);
}

void FaultScript::setReplyAlteration(const QString &method, ReplyAlteration alteration)
{
    std::lock_guard lock(m_mutex);
    if (alteration)
        m_replyAlterations.insert(method, std::move(alteration));
    else
        m_replyAlterations.remove(method);
}

void FaultScript::requestLogged(const lumora::ServerRequest &request, const QByteArray &rawBody, const QString &cookie,
                                const QJsonObject &envelope)
{
    std::lock_guard lock(m_mutex);
    if (m_captureSize <= 0)
        return;
    m_requests.append({request.method, request.uid, envelope.value(QStringLiteral("code")).toInteger(), request.body, rawBody,
                       request.userAgent, cookie});
    if (m_requests.size() > m_captureSize)
        m_requests.removeFirst();
}

void FaultScript::signInLogged(quint32 answer, const QByteArray &body, const imclient::ClientMeta &meta)
{
    std::lock_guard lock(m_mutex);
    // The size starts at 0, so nothing is captured until setCapture() is given a positive one.
    if (m_captureSize <= 0)
        return;
    m_signIns.append({qint64(meta.uid), answer, body, meta.cookie, meta.userAgent});
    if (m_signIns.size() > m_captureSize)
        m_signIns.removeFirst();
}

void FaultScript::setCapture(int size)
{
    std::lock_guard lock(m_mutex);
    m_captureSize = std::max(0, size);
    while (m_requests.size() > m_captureSize)
        m_requests.removeFirst();
    while (m_signIns.size() > m_captureSize)
        m_signIns.removeFirst();
}

QList<CapturedRequest> FaultScript::capturedRequests() const
{
    std::lock_guard lock(m_mutex);
    return unsharedCopy(m_requests);
}

QList<CapturedSignIn> FaultScript::capturedSignIns() const
{
    std::lock_guard lock(m_mutex);
    return unsharedCopy(m_signIns);
}

void FaultScript::clearCaptured()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    m_signIns.clear();
}

// --- What reached the HTTP side ---
void FaultScript::httpAnswered(const lumora::ServerHttp::Request &request, int status) { m_httpLog.record(request, status); }
// --- end of what reached the HTTP side ---

void FaultScript::setPayFault(PayFault fault)
{
    std::lock_guard lock(m_mutex);
    m_payFault = fault;
}

int FaultScript::releaseHeldPayNotices()
{
    QList<std::function<bool()>> held;
    {
        std::lock_guard lock(m_mutex);
        // Swapping empties the list in one step under the lock, so each notice is delivered by a
        // single release. The closures call deliver directly, not payNotice(), so they are not
        // held again while Hold is still set.
        held.swap(m_heldPayNotices);
    }
    int settled = 0;
    for (const auto &deliver : held)
        settled += deliver() ? 1 : 0;
    return settled;
}

int FaultScript::heldPayNoticeCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_heldPayNotices.size());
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
        // A negative count means all, and a larger one is cut to what is held: with 5 held, 2
        // releases the two oldest and 8 releases all five.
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

void FaultScript::setRefuseLogouts(bool on)
{
    std::lock_guard lock(m_mutex);
    m_refuseLogouts = on;
}

int FaultScript::refusedLogouts() const
{
    std::lock_guard lock(m_mutex);
    return m_refusedLogouts;
}

void FaultScript::setUploadFailure(std::optional<quint32> code)
{
    std::lock_guard lock(m_mutex);
    m_uploadFailure = code;
}

// The transport's settings live in their own object, whose pointer never changes after
// construction, so the script's lock is not needed.
void FaultScript::setDropShare(double share) { m_transport->setDropShare(share); }

void FaultScript::setDelay(double share, qint64 delayMs) { m_transport->setDelay(share, delayMs); }

void FaultScript::holdReplies(bool on)
{
    {
        std::lock_guard lock(m_mutex);
        // Holding ends before the release. The other way round, a reply arriving between the two
        // would be put in the list after it was emptied and stay there. A new reply may still
        // overtake held ones.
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
        // Sending happens after the swap, without the lock. Called on its own this leaves holding
        // on, so later replies are kept back again.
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
    // Drops the closures without calling them and lets go of the endpoint, after which
    // answerLogout() declines. Fault settings, scripts and captured entries stay.
    std::lock_guard lock(m_mutex);
    m_held.clear();
    m_heldBodies.clear();
    m_heldPayNotices.clear();
    m_endpoint = nullptr;
}

void ScriptedServer::answer(const QString &method, const WireReply &reply, lumora::SessionRule rule)
{
    // The base's registration is named explicitly because this class's own would clear the wire
    // reply. For raw, missing or transport replies the handler still runs and gives a default
    // envelope, which takeReply() then replaces.
    lumora::LumoraServer::registerMethod(method, [envelope = reply.envelope](const lumora::ServerRequest &) { return envelope; }, rule);
    m_faults->setWireReply(method, reply);
}

void ScriptedServer::scriptCallVerdict(CallVerdict verdict)
{
    const QString call = QString::fromLatin1(lumora::wire::method::kCallInterpreter);
    if (!verdict) {
        m_faults->setReplyScript(call, nullptr);
        return;
    }
    // An empty verdict is passed on as no reply, which leaves the request to the method's own
    // handler.
    m_faults->setReplyScript(call, [verdict = std::move(verdict)](const lumora::ServerRequest &request) -> std::optional<QJsonObject> {
        if (auto reply = verdict(request))
            return reply->envelope;
        return std::nullopt;
    });
}

void ScriptedServer::answerAsService(lumora::MessageService &messages, ServiceAnswer answer)
{
    const QString send = QString::fromLatin1(lumora::wire::method::kSendMessage);
    if (!answer) {
        m_faults->setReplyAlteration(send, nullptr);
        return;
    }
    // A message sent again (its reply was lost) is answered with the one stored the first time:
    // answered once, by its id.
    auto answered = std::make_shared<std::pair<std::mutex, QSet<qint64>>>();
    // The message service is captured by reference, so it must outlive this alteration or the
    // alteration must be ended first with a null answer.
    m_faults->setReplyAlteration(send, [&messages, answer = std::move(answer), answered](const lumora::ServerRequest &request,
                                                                                        QJsonObject &envelope) {
        // A send that failed, or an envelope without a code, stored no message to answer.
        if (envelope.value(QStringLiteral("code")).toInteger(-1) != lumora::wire::reply::kOk)
            return;
        const QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
        lumora::MessageService::Message m;
        m.msgid = data.value(QStringLiteral("msgid")).toInteger();
        m.recordId = data.value(QStringLiteral("recordid")).toInteger();
        m.time = data.value(QStringLiteral("time")).toInteger();
        m.fromUid = request.uid;
        m.toUid = messages.serviceUid();
        m.chatId = lumora::MessageService::chatIdForVisitor(request.uid);
        m.guid = request.body.value(QStringLiteral("pro_msg_id")).toString();
        // The body carries the content as a string of JSON; text that does not parse to an object
        // gives an empty one.
        m.content = QJsonDocument::fromJson(request.body.value(QStringLiteral("content")).toString().toUtf8()).object();
        {
            std::lock_guard lock(answered->first);
            if (answered->second.contains(m.msgid))
                return;
            // The id is noted before the answer is asked for, so a resend handled by another
            // worker meanwhile is skipped, and a message left unanswered is not offered again.
            answered->second.insert(m.msgid);
        }
        if (const auto content = answer(m))
            messages.serviceSend(request.uid, *content);
    });
}

void ScriptedServer::setRequestLog(int size, bool capture)
{
    lumora::LumoraServer::setRequestLog(size);
    m_faults->httpLog().setSize(size, capture);
    // Without capture the limit is 0, which also discards requests and sign-ins captured earlier;
    // the HTTP log keeps its size and just records fewer fields.
    m_faults->setCapture(capture ? size : 0);
}

void ScriptedServer::clearLogs()
{
    lumora::LumoraServer::clearLogs();
    m_faults->clearCaptured();
}

void ScriptedServer::registerMethod(const QString &method, lumora::MethodHandler handler, lumora::SessionRule rule)
{
    lumora::LumoraServer::registerMethod(method, std::move(handler), rule);
    // Otherwise a substitute left by answer() would still replace the new handler's envelope on
    // its way out.
    m_faults->setWireReply(method, std::nullopt);
}

ScriptedServer::ScriptedServer(lumora::ServerConfig config)
    : lumora::LumoraServer(std::move(config)), m_faults(std::make_shared<FaultScript>())
{
    setFaultHook(m_faults);
}

ScriptedServer::~ScriptedServer()
{
    // The base's stop is used because this class's own would bind the ports again. Forgetting
    // comes last, as a worker may still add a held reply until the server has stopped.
    lumora::LumoraServer::stop();
    releasePorts();
    m_faults->forget();
}

bool ScriptedServer::start()
{
    // The placeholder sockets must be closed first, or the server could not bind its own ports.
    releasePorts();
    return lumora::LumoraServer::start();
}

void ScriptedServer::stop()
{
    // Read before stopping, since it would be false afterwards. A second stop() therefore leaves
    // the ports held by the first as they are.
    const bool wasRunning = isRunning();
    lumora::LumoraServer::stop();
    if (wasRunning)
        holdPorts();
}

bool ScriptedServer::restart()
{
    stop();
    return start();
}

void ScriptedServer::holdPorts()
{
    releasePorts();
    sockaddr_in at{};
    at.sin_family = AF_INET;
    // Takes a dotted IPv4 address only; for a host name such as "localhost" no port is held.
    if (::inet_pton(AF_INET, host().toLatin1().constData(), &at.sin_addr) != 1)
        return;
    const auto hold = [&](int type, quint16 port) {
        // Binding port 0 would take some arbitrary free port instead of one the server had.
        if (port == 0)
            return;
        // Close-on-exec keeps a program started by the test from inheriting the socket and holding
        // the port past releasePorts().
        const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        // TCP: the connections the server closed may linger in TIME_WAIT on the port.
        const int on = 1;
        if (type == SOCK_STREAM)
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        at.sin_port = htons(port);
        // A stream socket that is bound but never listens refuses connections, and datagrams to
        // the others go unread. If the bind fails, that port is simply not held.
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) == 0)
            m_heldPorts.push_back(fd);
        else
            ::close(fd);
    };
    hold(SOCK_DGRAM, port());
    hold(SOCK_DGRAM, roomPort());
    hold(SOCK_STREAM, httpPort());
}

void ScriptedServer::releasePorts()
{
    for (const int fd : m_heldPorts)
        ::close(fd);
    // Emptied so that a repeated call does not close descriptor numbers that may since belong to
    // something else.
    m_heldPorts.clear();
}

} // namespace testsupport
