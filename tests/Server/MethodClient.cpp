/*
 * Turns the asynchronous request channel into blocking calls. Each call takes a new id, sends its
 * JSON body and waits until the delegate callback has stored a reply under that id. The caller's
 * identity goes into ConfigApi rather than this object, so sign in before calling.
 */
#include "MethodClient.h"

#include <ConfigApi.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QJsonDocument>

MethodClient::MethodClient() { m_client.setDelegate(this); }

MethodClient::~MethodClient() { signOut(); }

QString MethodClient::signInAs(lumora::LumoraServer &server, qint64 uid)
{
    const QString session = server.createSession(uid);
    useSession(uid, session);
    return session;
}

void MethodClient::useSession(qint64 uid, const QString &sessionId)
{
    ConfigApi::setUid(quint64(uid));
    ConfigApi::setCookie(QStringLiteral("session_id=") + sessionId);
}

void MethodClient::signOut()
{
    ConfigApi::setCookie(QString());
    ConfigApi::setUid(0);
}

QJsonObject MethodClient::call(const QString &method, QJsonObject body)
{
    // Fills in only a missing language, so a test that passes "1" keeps it; the by-value body
    // leaves the caller's object unchanged.
    if (!body.contains(QStringLiteral("app_localized")))
        body.insert(QStringLiteral("app_localized"), QStringLiteral("0"));
    return callWithText(method, QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

QJsonObject MethodClient::callWithText(const QString &method, const QString &bodyJson)
{
    const quint64 id = ++m_nextId;
    m_client.requestWithId(id, method, bodyJson);
    std::optional<QString> text;
    // Taking the text out under the lock leaves no entry behind. A timeout records a failure
    // without stopping, and the empty object returned then makes codeOf give -1.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        std::lock_guard lock(m_mutex);
        if (!m_texts.contains(id))
            return false;
        text = m_texts.take(id);
        return true;
    })) << qPrintable(method);
    return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
}

// Arrives on the client's thread, hence the lock.
void MethodClient::onResponce(quint64 reqId, quint64, const QString &data)
{
    std::lock_guard lock(m_mutex);
    m_texts.insert(reqId, data);
}

qint64 MethodClient::codeOf(const QJsonObject &envelope) { return envelope.value(QStringLiteral("code")).toInteger(-1); }

QJsonObject MethodClient::dataOf(const QJsonObject &envelope) { return envelope.value(QStringLiteral("data")).toObject(); }

QString MethodClient::msgOf(const QJsonObject &envelope) { return envelope.value(QStringLiteral("msg")).toString(); }
