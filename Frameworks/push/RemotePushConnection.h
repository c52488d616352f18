#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>

class IMClient;

namespace push {

// The push engine's own connection to this machine's push service (lumora-server): a
// connection of its own, not the app's messaging channel, signed in with the device's body
// (its identifier; the app composes it). Each notification payload that comes is checked
// (size, JSON object, "aps" an object, alert text) and handed to the engine on the main thread;
// one that fails is dropped and reported once; one still on its way to the main thread when the
// connection stops is dropped there. The connection reconnects by itself while it is wanted.
// start and stop on the main thread; the transport reports on its own thread.
class RemotePushConnection {
public:
    RemotePushConnection();
    ~RemotePushConnection();
    RemotePushConnection(const RemotePushConnection &) = delete;
    RemotePushConnection &operator=(const RemotePushConnection &) = delete;

    // Connects with this sign-in body; when running with the same limit, signs in again on the
    // same connection. Payloads above maxPayloadBytes are refused.
    void start(const QString &signInBody, int maxPayloadBytes);
    void stop();
    bool isRunning() const { return bool(m_client); }
    // Whether the service has taken the sign-in (any thread).
    bool isSignedIn() const;
    // The payloads of this start that passed the checks and were handed to the main thread
    // (any thread).
    quint64 payloadsTaken() const;

    // A payload as the engine takes it: the JSON object, or empty when it is not one that may
    // be shown (not an object, too large, "aps" missing or not an object, an alert that is
    // neither text nor title and body of text).
    static QJsonObject checkedPayload(const QByteArray &text, int maxPayloadBytes);

    class Listener;

private:
    std::unique_ptr<Listener> m_listener;
    std::unique_ptr<IMClient> m_client;
};

} // namespace push
