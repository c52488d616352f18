#include "RemotePushConnection.h"

#include "LocalPushEngine.h"

#include <IMClient.h>

#include <platform/Diagnostics.h>
#include <platform/DispatchQueue.h>

#include <QJsonDocument>

#include <atomic>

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
        platform::mainQueue().async([payload] { LocalPushEngine::shared().deliverPayload(payload); });
    }
    void onOtherLogin(const QString &) override {}

    std::atomic<bool> m_signedIn{false};

private:
    const int m_maxPayloadBytes;
    std::atomic<bool> m_reported{false};
};

RemotePushConnection::RemotePushConnection() = default;

RemotePushConnection::~RemotePushConnection() { stop(); }

void RemotePushConnection::start(const QString &signInBody, int maxPayloadBytes)
{
    stop();
    m_listener = std::make_unique<Listener>(maxPayloadBytes);
    m_client = std::make_unique<IMClient>();
    m_client->setDelegate(m_listener.get());
    m_client->login(signInBody);
}

void RemotePushConnection::stop()
{
    // The client's thread ends with it, before its listener goes.
    m_client.reset();
    m_listener.reset();
}

bool RemotePushConnection::isSignedIn() const { return m_listener && m_listener->m_signedIn; }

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
