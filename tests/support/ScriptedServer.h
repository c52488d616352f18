#pragma once

#include <LumoraServer.h>
#include <MessageService.h>
#include <ServerFaultHook.h>

#include "EndpointFaults.h"
#include "ScriptedHttp.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace testsupport {

// What reaches the caller of a request: the handler's envelope, or in its place any reply text,
// no reply at all (the caller's transport times out), or a transport code and no text (1: an
// unreadable request). Made from a lumora::ServerReply for the envelope.
struct WireReply {
    enum class Kind { Envelope, Raw, None, Transport };
    Kind kind = Kind::Envelope;
    lumora::ServerReply envelope;
    QByteArray raw;
    quint64 transportCode = 0;

    WireReply() = default;
    WireReply(const lumora::ServerReply &reply) : envelope(reply) {} // NOLINT: a plain envelope
    static WireReply rawText(const QByteArray &text);
    static WireReply none();
    static WireReply transportError(quint64 code);
};

// A request as it reached the server, with its outcome (FaultScript's capture).
struct CapturedRequest {
    QString method;
    qint64 uid = 0;
    qint64 code = 0; // the envelope's code
    QJsonObject body;
    QByteArray rawBody;
    QString userAgent;
    QString cookie;
};
// A messaging sign-in as it reached the server, with its answer.
struct CapturedSignIn {
    qint64 uid = 0; // as the client said it
    quint32 answer = 0;
    QByteArray body;
    QString cookie;
    QString userAgent;
};

// What befalls the payment stand-in's notifications (FaultScript::setPayFault).
enum class PayFault {
    None,
    Hold,        // kept until releaseHeldPayNotices()
    Repeat,      // delivered twice
    Tamper,      // its amount changed after signing
    WrongAmount, // signed, but for another amount than the order's
};

// The server's traffic scripted for tests through its fault hook: sign-ins answered with a
// chosen state, uploads finished with a chosen code, replies held back until released,
// received datagrams lost or late, and HTTP answers replaced by a status, held after some bytes
// until released, or cut off. Its HTTP part also serves a lone lumora::ServerHttp (setFaultHook).
class FaultScript : public lumora::ServerFaultHook {
public:
    void attached(imclient::ServerEndpoint &endpoint) override;
    std::optional<quint32> loginAnswer() override;
    bool answerLogout(quint64 conn) override;
    std::optional<quint32> uploadAnswer() override;
    bool takeReply(const lumora::ServerRequest &request, const QByteArray &text,
                   std::function<void(quint64 code, const QByteArray &text)> send) override;
    std::optional<lumora::HttpFault> httpFault(const QString &path) override;
    void holdBody(quint64 id, std::function<void()> resume) override;
    void bodyDropped(quint64 id) override;
    std::optional<bool> payNotice(const lumora::PayNotice &notice) override;
    void requestLogged(const lumora::ServerRequest &request, const QByteArray &rawBody, const QString &cookie,
                       const QJsonObject &envelope) override;
    void signInLogged(quint32 answer, const QByteArray &body, const imclient::ClientMeta &meta) override;

    // Keeps the last `size` requests and sign-ins whole (0: none).
    void setCapture(int size);
    QList<CapturedRequest> capturedRequests() const;
    QList<CapturedSignIn> capturedSignIns() const;
    void clearCaptured();
    std::optional<QJsonObject> replyInstead(const lumora::ServerRequest &request) override;
    void alterReply(const lumora::ServerRequest &request, QJsonObject &envelope) override;

    // Called on a worker for each request of the method, before its handler: an envelope it
    // gives is answered instead. A null script removes it.
    using ReplyScript = std::function<std::optional<QJsonObject>(const lumora::ServerRequest &request)>;
    void setReplyScript(const QString &method, ReplyScript script);
    // Called on a worker with each envelope the method's handler answers, before it is sent.
    using ReplyAlteration = std::function<void(const lumora::ServerRequest &request, QJsonObject &envelope)>;
    void setReplyAlteration(const QString &method, ReplyAlteration alteration);
    // What the method's callers receive in place of its envelope (none: the envelope).
    void setWireReply(const QString &method, std::optional<WireReply> reply);

    void setLoginAnswer(std::optional<quint32> state);
    // While on, messaging sign-outs are refused (the connection stays signed in).
    void setRefuseLogouts(bool on);
    // Sign-outs refused so far, each counted once its refusal is on its way to the client.
    int refusedLogouts() const;
    void setUploadFailure(std::optional<quint32> code);
    void setDropShare(double share);
    void setDelay(double share, qint64 delayMs);
    void holdReplies(bool on); // off sends what was held
    void releaseHeldReplies();
    int heldReplyCount() const;
    void forget(); // drops what is held, unsent (the server is going)

    // What befalls the HTTP answers on the exact path, until cleared.
    void setHttpFault(const QString &path, const lumora::HttpFault &fault);
    void clearHttpFault(const QString &path);
    // Sends the rest of every held HTTP body, or of the first `count` held ones (oldest first).
    void releaseHeldBodies(int count = -1);
    int heldBodyCount() const;

    // --- What reached the HTTP side ---
    void httpAnswered(const lumora::ServerHttp::Request &request, int status) override;
    HttpRequestLog &httpLog() { return m_httpLog; }
    // --- end of what reached the HTTP side ---

    // What befalls the payment stand-in's notifications from now on.
    void setPayFault(PayFault fault);
    // Delivers the held notifications in the order they were held; answers how many settled.
    int releaseHeldPayNotices();
    int heldPayNoticeCount() const;

private:
    mutable std::mutex m_mutex;
    // The transport's lost and late datagrams, its fault hook once attached.
    const std::shared_ptr<EndpointFaults> m_transport = std::make_shared<EndpointFaults>();
    // The endpoint once attached, for the refused sign-outs; gone with forget().
    imclient::ServerEndpoint *m_endpoint = nullptr;
    std::optional<quint32> m_loginAnswer;
    bool m_refuseLogouts = false;
    int m_refusedLogouts = 0;
    std::optional<quint32> m_uploadFailure;
    bool m_holding = false;
    QList<std::function<void()>> m_held;
    QHash<QString, lumora::HttpFault> m_httpFaults;
    QList<QPair<quint64, std::function<void()>>> m_heldBodies; // oldest first
    QHash<QString, ReplyScript> m_replyScripts;
    QHash<QString, ReplyAlteration> m_replyAlterations;
    QHash<QString, WireReply> m_wireReplies;
    int m_captureSize = 0;
    QList<CapturedRequest> m_requests; // oldest first, at most m_captureSize
    QList<CapturedSignIn> m_signIns;
    PayFault m_payFault = PayFault::None;
    QList<std::function<bool()>> m_heldPayNotices; // oldest first
    HttpRequestLog m_httpLog; // its own lock: the HTTP thread records while tests read
};

// A LumoraServer with a FaultScript as its hook, and the script's calls on it, so that tests
// write server->holdReplies(true) as they would a setting.
class ScriptedServer : public lumora::LumoraServer {
public:
    explicit ScriptedServer(lumora::ServerConfig config);
    ~ScriptedServer();

    // As the server's own, but a stopped test server keeps its ports bound (to sockets that read
    // and answer nothing, so it is as away as a server that is gone) until it starts again. Its
    // ports are ones the system handed out (port 0), and on a busy machine any socket asking
    // for a free port meanwhile could be given one of them: the restart then failed, and the
    // clients waited for a server that never came back.
    bool start();
    void stop();
    bool restart();

    FaultScript &faults() { return *m_faults; }
    // The next sign-ins are answered with this state (for instance 6: app too old); none: normal.
    void setLoginAnswer(std::optional<quint32> state) { m_faults->setLoginAnswer(state); }
    // While on, messaging sign-outs are refused (state 7 at the client; the connection stays
    // signed in); refusedLogouts() counts them once each refusal is sent.
    void setRefuseLogouts(bool on) { m_faults->setRefuseLogouts(on); }
    int refusedLogouts() const { return m_faults->refusedLogouts(); }
    // Uploads are finished with this code (5: the server cannot keep files); none: normal.
    void setUploadFailure(std::optional<quint32> code) { m_faults->setUploadFailure(code); }
    void setDropShare(double share) { m_faults->setDropShare(share); }
    void setDelay(double share, qint64 delayMs) { m_faults->setDelay(share, delayMs); }
    // While on, replies to requests are kept back (the handlers have run) until released.
    void holdReplies(bool on) { m_faults->holdReplies(on); }
    void releaseHeldReplies() { m_faults->releaseHeldReplies(); }
    int heldReplyCount() const { return m_faults->heldReplyCount(); }
    // The method answers this, whatever its caller sends: an envelope, or any reply text, none, or
    // a transport code (replacing a handler of that name).
    void answer(const QString &method, const WireReply &reply, lumora::SessionRule rule = lumora::SessionRule::Required);
    // A handler as the server's own registerMethod takes it; the method's callers get its envelope
    // again (what answer() scripted for them is gone).
    void registerMethod(const QString &method, lumora::MethodHandler handler, lumora::SessionRule rule = lumora::SessionRule::Required);
    // The customer-service member scripted: `answer` is called once for each new visitor message
    // the message service stores (on the worker, before the send's reply leaves), and the content
    // it gives is sent back as the service's message (none: no answer). A null one ends it.
    using ServiceAnswer = std::function<std::optional<QJsonObject>(const lumora::MessageService::Message &message)>;
    void answerAsService(lumora::MessageService &messages, ServiceAnswer answer);
    // The verdict on call requests scripted: the reply `verdict` gives (on the worker, once the
    // caller's session is checked) is answered in place of the call service's; none: the service
    // decides. A null one ends it.
    using CallVerdict = std::function<std::optional<lumora::ServerReply>(const lumora::ServerRequest &request)>;
    void scriptCallVerdict(CallVerdict verdict);
    // The request, sign-in and HTTP logs keep the last `size` entries; with capture the requests
    // and sign-ins whole (bodies, cookies, user agents) and the HTTP requests with theirs.
    void setRequestLog(int size, bool capture);
    // What reached the server: whole when captured (TestServer does), else nothing.
    QList<CapturedRequest> requestLog() const { return m_faults->capturedRequests(); }
    QList<CapturedSignIn> loginLog() const { return m_faults->capturedSignIns(); }
    void clearLogs();
    // HTTP answers on a path: a status instead, or their bodies held or cut after some bytes.
    void setHttpFault(const QString &path, const lumora::HttpFault &fault) { m_faults->setHttpFault(path, fault); }
    void clearHttpFault(const QString &path) { m_faults->clearHttpFault(path); }
    void releaseHeldBodies(int count = -1) { m_faults->releaseHeldBodies(count); }
    int heldBodyCount() const { return m_faults->heldBodyCount(); }
    // --- What reached the HTTP side: its requests, whole when captured (setRequestLog) ---
    HttpRequestLog &httpLog() { return m_faults->httpLog(); }
    // --- end of what reached the HTTP side ---
    // The payment stand-in's notifications: held, repeated, tampered with or for another amount.
    void setPayFault(PayFault fault) { m_faults->setPayFault(fault); }
    int releaseHeldPayNotices() { return m_faults->releaseHeldPayNotices(); }
    int heldPayNoticeCount() const { return m_faults->heldPayNoticeCount(); }

private:
    void holdPorts();
    void releasePorts();

    std::shared_ptr<FaultScript> m_faults;
    std::vector<int> m_heldPorts; // sockets bound to the stopped server's ports
};

} // namespace testsupport
