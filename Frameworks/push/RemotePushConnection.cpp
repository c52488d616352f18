#include "RemotePushConnection.h"

#include "LocalPushEngine.h"

#include <IMClient.h>

#include <platform/Diagnostics.h>
#include <platform/DispatchQueue.h>

#include <QJsonDocument>

#include <atomic>
#include <memory>

namespace push {

// On the transport's thread.
class RemotePushConnection::Listener : public IMClientDelegate {
public:
    explicit Listener(int maxPayloadBytes) : m_maxPayloadBytes(maxPayloadBytes) {}
    void onNetStat(quint64 state) override { m_signedIn = state == IMClient::SignedIn; }
    void onMessage(const QString &text) override
    {
        const QJsonObject payload = checkedPayload(text.toUtf8(), m_maxPayloadBytes);
        if (payload.isEmpty()) {
            if (!m_reported.exchange(true))
                platform::reportProblem(QStringLiteral("A notification payload that is not one was dropped"));
            return;
        }
        // Stopped by the time it is on the main thread (signed out, the engine reset): dropped.
        platform::mainQueue().async([payload, live = m_live] {
            if (*live)
                LocalPushEngine::shared().deliverPayload(payload);
        });
        ++m_taken;
    }
    void onOtherLogin(const QString &) override {}

    std::atomic<bool> m_signedIn{false};
    std::atomic<quint64> m_taken{0};
    const int m_maxPayloadBytes;
    // Cleared on the main thread as the connection stops; read there.
    const std::shared_ptr<bool> m_live = std::make_shared<bool>(true);

private:
    std::atomic<bool> m_reported{false};
};

RemotePushConnection::RemotePushConnection() = default;

RemotePushConnection::~RemotePushConnection() { stop(); }

void RemotePushConnection::start(const QString &signInBody, int maxPayloadBytes)
{
    // Running with the same limit: signed in again on the same connection, so nothing on its
    // way is dropped (the service takes the new body, its language say, as the device's).
    if (m_client && m_listener && m_listener->m_maxPayloadBytes == maxPayloadBytes) {
        m_client->login(signInBody);
        return;
    }
    stop();
    m_listener = std::make_unique<Listener>(maxPayloadBytes);
    m_client = std::make_unique<IMClient>();
    m_client->setDelegate(m_listener.get());
    m_client->login(signInBody);
}

void RemotePushConnection::stop()
{
    if (m_listener)
        *m_listener->m_live = false;
    // The client's thread ends with it, before its listener goes.
    m_client.reset();
    m_listener.reset();
}

bool RemotePushConnection::isSignedIn() const { return m_listener && m_listener->m_signedIn; }

quint64 RemotePushConnection::payloadsTaken() const { return m_listener ? m_listener->m_taken.load() : 0; }

QJsonObject RemotePushConnection::checkedPayload(const QByteArray &text, int maxPayloadBytes)
{
    if (text.isEmpty() || text.size() > maxPayloadBytes)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject payload = document.object();
    const QJsonValue aps = payload.value(QStringLiteral("aps"));
    if (!aps.isObject())
        return {};
    const QJsonValue alert = aps.toObject().value(QStringLiteral("alert"));
    if (alert.isObject()) {
        const QJsonObject a = alert.toObject();
        for (const char *key : {"title", "body"}) {
            const QJsonValue v = a.value(QLatin1String(key));
            if (!v.isUndefined() && !v.isString())
                return {};
        }
    } else if (!alert.isString() && !alert.isUndefined()) {
        return {};
    }
    return payload;
}

} // namespace push
