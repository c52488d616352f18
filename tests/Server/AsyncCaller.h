#pragma once

#include <ReqClient.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <mutex>

// Requests sent without waiting, on a connection of its own; the replies as they came, in order.
// The identity is the process's (MethodClient::useSession).
class AsyncCaller : private ReqClientDelegate {
public:
    AsyncCaller() { m_client.setDelegate(this); }
    void send(qint32 id, const QString &method, const QJsonObject &body = QJsonObject())
    {
        m_client.requestWithId(id, method, QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
    }
    QList<QPair<quint64, QString>> replies()
    {
        std::lock_guard lock(m_mutex);
        return m_replies;
    }

private:
    // On the framework's thread.
    void onResponce(quint64 reqId, quint64, const QString &data) override
    {
        std::lock_guard lock(m_mutex);
        m_replies.append({reqId, data});
    }
    std::mutex m_mutex;
    QList<QPair<quint64, QString>> m_replies;
    // Last: its thread, which may still be reporting replies, stops before the list goes.
    ReqClient m_client;
};
