#pragma once

#include <IMClient.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace testsupport {

// A connection of the messaging channel, signed in with the body given (a user's or a device's),
// that keeps every message the server sends it. Fresh, it knows of no push before its sign-in, so
// whatever the server sends it shows, a push sent twice included. Its state and messages are read
// from any thread.
class Messenger : public IMClientDelegate {
public:
    explicit Messenger(const QJsonObject &signIn)
    {
        client.setDelegate(this);
        client.login(QString::fromUtf8(QJsonDocument(signIn).toJson(QJsonDocument::Compact)));
    }
    Messenger(qint64 uid, const QString &session, const QJsonObject &more = {})
        : Messenger([&] {
              QJsonObject o = more;
              o.insert(QStringLiteral("uid"), uid);
              o.insert(QStringLiteral("token"), session);
              return o;
          }())
    {
    }
    void onNetStat(quint64 s) override { state = s; }
    void onMessage(const QString &text) override
    {
        std::lock_guard lock(mutex);
        received << text;
    }
    void onOtherLogin(const QString &) override {}
    QStringList messages()
    {
        std::lock_guard lock(mutex);
        return received;
    }
    std::atomic<quint64> state{IMClient::Connecting};

private:
    std::mutex mutex;
    QStringList received;

public:
    // Last: its thread, which may still be reporting pushes, stops before what keeps them goes.
    IMClient client;
};

} // namespace testsupport
