#pragma once

#include <LumoraServer.h>
#include <ReqClient.h>

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <mutex>
#include <optional>

// Calls server methods over the request channel as the app does, one at a time, and waits for
// each reply envelope.
class MethodClient : private ReqClientDelegate {
public:
    MethodClient();
    ~MethodClient() override;

    // Later calls carry this user's id and a new session of the server (cookie "session_id=").
    QString signInAs(lumora::LumoraServer &server, qint64 uid);
    void useSession(qint64 uid, const QString &sessionId);
    void signOut();

    // The reply envelope; an empty object when none came. "app_localized" is added unless the
    // body has it (the app adds it to every request).
    QJsonObject call(const QString &method, QJsonObject body = QJsonObject());
    // The same with the body as JSON text, sent as it stands: what QJsonDocument would not
    // write (an escaped half of a surrogate pair).
    QJsonObject callWithText(const QString &method, const QString &bodyJson);

    static qint64 codeOf(const QJsonObject &envelope);
    static QJsonObject dataOf(const QJsonObject &envelope);
    static QString msgOf(const QJsonObject &envelope);

private:
    void onResponce(quint64 reqId, quint64 code, const QString &data) override;

    std::mutex m_mutex;
    QHash<quint64, QString> m_texts;
    quint64 m_nextId = 0;
    // Last: its thread reports replies into the members above until it has gone.
    ReqClient m_client;
};
