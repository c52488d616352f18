#pragma once

#include <ReqClient.h>

#include <platform/DelegateSlot.h>
#include <platform/DispatchQueue.h>
#include <platform/Lock.h>

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// (status: 0 success, 3 failure; code; msg; data)
using KVUdpNetworkCompletion = std::function<void(quint64 status, qint32 code, const QString &msg, const QJsonValue &data)>;

// The app delegate's side of the request channel.
class KVUdpNetworkCallbackDelegate {
public:
    virtual ~KVUdpNetworkCallbackDelegate() = default;
    // Parameters added to every request body (they win over the caller's); caller's thread.
    virtual QJsonObject udpNetworkPreParamer() = 0;
    // The channel's log lines; the caller's thread or the main thread.
    virtual void udpNetworkOutputLog(const QString &) {}
    // Main thread; every decoded reply whose code is not "0", with the code as text.
    virtual void udpNetworkCommonReqErrorCallback(const QString &) {}
};

// One pending request.
class KVUdpNetworkTask {
public:
    qint32 reqGuid = 0;
    KVUdpNetworkCompletion completionHandler;
    QString cookie; // the session the request went out under
};

// Every server method call of the app: a method name and parameters go in, a request id comes
// back at once, and the completion runs later on the main thread.
class KVUdpNetwork : public ReqClientDelegate {
public:
    static KVUdpNetwork &shared();

    qint32 reqWithInterface(const QString &interface, const QJsonObject &paramer, KVUdpNetworkCompletion completionHandler);
    void reqCancel(qint32 reqGuid);

    // Weak; setting it waits for the delegate calls under way, so an owner that clears it before
    // it goes away is never called afterwards.
    KVUdpNetworkCallbackDelegate *callbackDelegate() const { return m_callbackDelegate.get(); }
    void setCallbackDelegate(KVUdpNetworkCallbackDelegate *delegate) { m_callbackDelegate.set(delegate); }

    // The framework's reply callback (its thread).
    void onResponce(quint64 reqId, quint64 code, const QString &data) override;
    void onResponseData(quint64 reqId, quint64 code, const QByteArray &data) override;

    // Decoding of a reply text: (status, code, data, msg). Main thread (calls the error hook).
    struct Decoded {
        quint64 status = 0;
        qint32 code = 0;
        QJsonValue data;
        QString msg;
        QString codeText;
        bool readable = true; // an envelope was read (so its code may go to the error hook)
    };
    // With reportErrors false (a reply to a request of an earlier session, or of none), a
    // session-ending code does not reach the error hook: it cannot end the current session.
    Decoded udpParserData(const QByteArray &data, bool reportErrors = true);
    // The decoding alone, without the error hook; any bytes from the server are safe here.
    static Decoded decodeReplyEnvelope(const QByteArray &data);
    // The body text of a request: empty for no parameters, else pretty-printed JSON.
    static QString stringWithDictionary(const QJsonObject &dictionary);
    // The same as the UTF-8 bytes that are sent.
    static QByteArray bodyData(const QJsonObject &dictionary);
    // The signature of another app type's requests (uppercase MD5 over the sorted parameters
    // between two copies of the salt).
    static QString secretKeyWithParamer(const QJsonObject &paramer, const QString &salt);
    static QString udpNetHash(const QString &text);

    qint32 currentReqGuid() const { return m_reqGuid.load(); }
    int pendingCount();

private:
    friend class KVNetworkProcessServices; // makes the process's
    KVUdpNetwork();
    void commonInit();
    qint32 backReqGuid();
    void outPutLog(const QString &line);
    void didApplicationDidBecomeActive();
    // Main thread: the completion of a request with the framework's code and the reply decoded.
    void handleResponse(qint32 reqGuid, quint64 code, const Decoded &decoded);
    // Main thread: a decoded reply's error to the error hook, when it goes there.
    void reportError(const Decoded &decoded, bool reportErrors);
    std::shared_ptr<KVUdpNetworkTask> takeTask(qint32 reqGuid);

    platform::DelegateSlot<KVUdpNetworkCallbackDelegate> m_callbackDelegate;
    std::unique_ptr<ReqClient> m_reqClient;
    QHash<qint32, std::shared_ptr<KVUdpNetworkTask>> m_mutableTaskDelegatesKeyedByGuid;
    platform::Lock m_lock{QStringLiteral("com.corvan.common.networking.manager.lock")};
    std::atomic<qint32> m_reqGuid{0};
    std::unique_ptr<platform::ConcurrentQueue> m_queue;
};
