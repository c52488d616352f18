#pragma once

#include <IMClient.h>
#include <ReqClient.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace lumora {

// One staff member of the demo, signed in over the network as the app signs in: the staff
// sign-in method (role and key) gives a session, with which the messaging channel signs in and
// hears what is pushed to that member. A refused or lost session signs in anew, 2 s later.
// The messaging framework keeps one identity per process, so a process holds one of these.
// Made, used and destroyed on the main thread; every callback comes there.
class DemoStaffClient final : private IMClientDelegate, private ReqClientDelegate {
public:
    struct Server {
        QString host;
        quint16 port = 0;
        QByteArray publicKey; // 32 bytes
    };
    DemoStaffClient(const Server &server, const QString &role, const QByteArray &key);
    ~DemoStaffClient() override;
    DemoStaffClient(const DemoStaffClient &) = delete;
    DemoStaffClient &operator=(const DemoStaffClient &) = delete;

    // Each pushed envelope, once, in order.
    void setPushHandler(std::function<void(const QJsonObject &envelope)> handler);
    // Called each time the messaging channel signs in, in the order added; `httpBase` is where
    // the server's files are served.
    void addSignedInHandler(std::function<void(qint64 uid, const QString &httpBase)> handler);
    void start();
    // A method call whose outcome only matters when it fails (then logged).
    void call(const QString &method, const QJsonObject &body);

private:
    void onNetStat(quint64 state) override;
    void onMessage(const QString &text) override;
    void onOtherLogin(const QString &text) override;
    void onResponce(quint64 reqId, quint64 code, const QString &data) override;
    void signInLater();
    void signedIn(const QJsonObject &data);

    // Framework threads hand their news to the main thread through m_weak (never written after
    // construction); the destructor drops m_alive first, so news arriving later is dropped.
    struct Alive {
        DemoStaffClient *client;
    };
    std::shared_ptr<Alive> m_alive;
    const std::weak_ptr<Alive> m_weak;
    void onMain(std::function<void(DemoStaffClient &)> work) const;
    const QString m_role;
    const QByteArray m_key;
    ReqClient m_requests;
    IMClient m_channel;
    qint32 m_nextRequest = 1;
    qint32 m_loginRequest = 0;
    qint64 m_uid = 0;
    QString m_httpBase;
    std::function<void(const QJsonObject &)> m_onPush;
    QList<std::function<void(qint64, const QString &)>> m_onSignedIn;
};

} // namespace lumora
