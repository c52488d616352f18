#pragma once

#include <LumoraServer.h>
#include <ServerFaultHook.h>

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace testsupport {

// The server's traffic scripted for tests through its fault hook: sign-ins answered with a
// chosen state, uploads finished with a chosen code, replies held back until released,
// received datagrams lost or late, and HTTP answers replaced by a status, held after some bytes
// until released, or cut off. Its HTTP part also serves a lone lumora::ServerHttp (setFaultHook).
class FaultScript : public lumora::ServerFaultHook {
public:
    void attached(imclient::ServerEndpoint &endpoint) override;
    std::optional<quint32> loginAnswer() override;
    std::optional<quint32> uploadAnswer() override;
    bool keepReply(std::function<void()> send) override;
    std::optional<lumora::HttpFault> httpFault(const QString &path) override;
    void holdBody(quint64 id, std::function<void()> resume) override;
    void bodyDropped(quint64 id) override;

    void setLoginAnswer(std::optional<quint32> state);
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

private:
    mutable std::mutex m_mutex;
    imclient::ServerEndpoint *m_endpoint = nullptr;
    std::optional<quint32> m_loginAnswer;
    std::optional<quint32> m_uploadFailure;
    bool m_holding = false;
    QList<std::function<void()>> m_held;
    QHash<QString, lumora::HttpFault> m_httpFaults;
    QList<QPair<quint64, std::function<void()>>> m_heldBodies; // oldest first
};

// A LumoraServer with a FaultScript as its hook, and the script's calls on it, so that tests
// write server->holdReplies(true) as they would a setting.
class ScriptedServer : public lumora::LumoraServer {
public:
    explicit ScriptedServer(lumora::ServerConfig config);
    ~ScriptedServer();

    FaultScript &faults() { return *m_faults; }
    // The next sign-ins are answered with this state (for instance 6: app too old); none: normal.
    void setLoginAnswer(std::optional<quint32> state) { m_faults->setLoginAnswer(state); }
    // Uploads are finished with this code (5: the server cannot keep files); none: normal.
    void setUploadFailure(std::optional<quint32> code) { m_faults->setUploadFailure(code); }
    void setDropShare(double share) { m_faults->setDropShare(share); }
    void setDelay(double share, qint64 delayMs) { m_faults->setDelay(share, delayMs); }
    // While on, replies to requests are kept back (the handlers have run) until released.
    void holdReplies(bool on) { m_faults->holdReplies(on); }
    void releaseHeldReplies() { m_faults->releaseHeldReplies(); }
    int heldReplyCount() const { return m_faults->heldReplyCount(); }
    // HTTP answers on a path: a status instead, or their bodies held or cut after some bytes.
    void setHttpFault(const QString &path, const lumora::HttpFault &fault) { m_faults->setHttpFault(path, fault); }
    void clearHttpFault(const QString &path) { m_faults->clearHttpFault(path); }
    void releaseHeldBodies(int count = -1) { m_faults->releaseHeldBodies(count); }
    int heldBodyCount() const { return m_faults->heldBodyCount(); }

private:
    std::shared_ptr<FaultScript> m_faults;
};

} // namespace testsupport
