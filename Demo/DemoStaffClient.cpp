/*
 * Keeps a staff role signed in to the server and passes its pushes to handlers. Signing in takes
 * two steps: a request with role and key brings a uid and session, which then log in the messaging
 * channel; the signed-in handlers run once the channel reports success. Replies, states and
 * messages arrive in callbacks that hop to the main queue, where the members are used. A refused
 * sign-in or an ended session starts the whole path again after a pause.
 */
#include "DemoStaffClient.h"

#include <ConfigApi.h>
#include <LumoraWire.h>

#include <platform/DispatchQueue.h>

#include <QJsonDocument>
#include <QLoggingCategory>

namespace lumora {

namespace {

Q_LOGGING_CATEGORY(lcStaffClient, "lumora.demo.staff")

constexpr double kRetrySeconds = 2;

QByteArray clientJson(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

} // namespace

// The server, user agent, uid and cookie go through static ConfigApi calls, so two clients in one
// process would overwrite each other's.
DemoStaffClient::DemoStaffClient(const Server &server, const QString &role, const QByteArray &key)
    : m_alive(std::make_shared<Alive>(Alive{this})), m_weak(m_alive), m_role(role), m_key(key)
{
    ConfigApi::setServer(server.host, server.port, server.publicKey);
    ConfigApi::setUserAgent(QStringLiteral("lumora-demo/") + role);
    m_requests.setDelegate(this);
    m_channel.setDelegate(this);
}

DemoStaffClient::~DemoStaffClient()
{
    // Reset first, so work still queued finds its weak pointer empty and does nothing.
    m_alive.reset();
    m_channel.setDelegate(nullptr);
    m_requests.setDelegate(nullptr);
}

void DemoStaffClient::setPushHandler(std::function<void(const QJsonObject &)> handler) { m_onPush = std::move(handler); }

void DemoStaffClient::addSignedInHandler(std::function<void(qint64, const QString &)> handler)
{
    // Handlers add up and run in the order added; one added after a sign-in first runs at the
    // next.
    m_onSignedIn.append(std::move(handler));
}

// The lock keeps the Alive record, not the client itself, so the client must be destroyed on the
// main queue, where no such work can be halfway through.
void DemoStaffClient::onMain(std::function<void(DemoStaffClient &)> work) const
{
    platform::mainQueue().async([weak = m_weak, work = std::move(work)] {
        if (const auto alive = weak.lock())
            work(*alive->client);
    });
}

void DemoStaffClient::start()
{
    // Signed out first: the sign-in method needs no session, and a stale one is no use.
    ConfigApi::setCookie(QString());
    ConfigApi::setUid(0);
    // Remembered so that the reply can be told from those of other requests. With a newer sign-in
    // numbered 5, a late reply to number 1 no longer matches and cannot set the session.
    m_loginRequest = m_nextRequest++;
    m_requests.requestWithData(m_loginRequest, QLatin1String(wire::staff::kLogin),
                               clientJson(QJsonObject{{QStringLiteral("role"), m_role}, {QStringLiteral("key"), QString::fromUtf8(m_key)}}));
}

void DemoStaffClient::signInLater()
{
    platform::mainQueue().after(kRetrySeconds, [weak = m_weak] {
        if (const auto alive = weak.lock())
            alive->client->start();
    });
}

// The reply's data goes nowhere: a success is dropped and a failure only logged, with no retry.
void DemoStaffClient::call(const QString &method, const QJsonObject &body)
{
    m_requests.requestWithData(m_nextRequest++, method, clientJson(body));
}

void DemoStaffClient::onResponce(quint64 reqId, quint64 code, const QString &data)
{
    // The request client's thread.
    onMain([reqId, code, data](DemoStaffClient &self) {
        const QJsonObject envelope = QJsonDocument::fromJson(data.toUtf8()).object();
        // A reply that is not a JSON object gives an empty envelope, and so the code -1.
        const qint64 replyCode = envelope.value(QStringLiteral("code")).toInteger(-1);
        const bool ok = code == ReqClient::Replied && replyCode == wire::reply::kOk;
        if (qint32(reqId) == self.m_loginRequest) {
            if (!ok) {
                qCWarning(lcStaffClient).noquote() << "the staff sign-in as" << self.m_role << "failed: transport code" << code
                                                   << "reply" << envelope.value(QStringLiteral("msg")).toString();
                self.signInLater();
                return;
            }
            self.signedIn(envelope.value(QStringLiteral("data")).toObject());
            return;
        }
        if (!ok)
            qCWarning(lcStaffClient).noquote() << "a request of" << self.m_role << "failed: transport code" << code << "reply"
                                               << replyCode << envelope.value(QStringLiteral("msg")).toString();
    });
}

// The uid and cookie are set before the channel logs in, so that requests made by the signed-in
// handlers already carry the session. The same session id serves as cookie and as channel token.
void DemoStaffClient::signedIn(const QJsonObject &data)
{
    m_uid = data.value(QStringLiteral("uid")).toInteger();
    const QString session = data.value(QStringLiteral("session_id")).toString();
    m_httpBase = data.value(QStringLiteral("http_base")).toString();
    ConfigApi::setUid(quint64(m_uid));
    ConfigApi::setCookie(QStringLiteral("session_id=") + session);
    const QJsonObject body{{QStringLiteral("uid"), m_uid},
                           {QStringLiteral("token"), session},
                           {QStringLiteral("deviceid"), QStringLiteral("lumora-demo-") + m_role}};
    m_channel.login(QString::fromUtf8(clientJson(body)));
}

void DemoStaffClient::onNetStat(quint64 state)
{
    // The messaging client's thread.
    onMain([state](DemoStaffClient &self) {
        if (state == IMClient::SignedIn) {
            qCInfo(lcStaffClient).noquote() << "signed in as" << self.m_role << "( uid" << self.m_uid << ")";
            // Runs at each report of this state, so also after a renewed sign-in: handlers must
            // bear being called again.
            for (const auto &handler : self.m_onSignedIn)
                handler(self.m_uid, self.m_httpBase);
        } else if (state == IMClient::ForcedOut || state == IMClient::AppTooOld) {
            qCWarning(lcStaffClient).noquote() << "the session of" << self.m_role << "ended (state" << state << "): signing in anew";
            // The old session is dropped here, and the new sign-in fetches another one.
            self.m_channel.logout();
            self.signInLater();
        }
    });
}

void DemoStaffClient::onMessage(const QString &text)
{
    onMain([text](DemoStaffClient &self) {
        // Text that is not a JSON object reaches the handler as an empty object.
        if (self.m_onPush)
            self.m_onPush(QJsonDocument::fromJson(text.toUtf8()).object());
    });
}

void DemoStaffClient::onOtherLogin(const QString &)
{
    onMain([](DemoStaffClient &self) { qCInfo(lcStaffClient).noquote() << self.m_role << "signed in elsewhere"; });
}

} // namespace lumora
