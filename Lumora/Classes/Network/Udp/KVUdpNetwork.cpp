/*
 * Sends requests through ReqClient and pairs each reply with its caller by request id.
 * reqWithInterface builds the body, then records a task in the map guarded by m_lock and sends.
 * The reply enters on the framework's thread, is decoded there, and is finished by handleResponse
 * on the main thread, which runs the completion and removes the task. An entry in the map means
 * the request is still wanted: once reqCancel has taken it out, a late reply finds nothing and is
 * ignored.
 */
#include "KVUdpNetwork.h"

#include "KVAppSettings.h"
#include "KVUdpConfig.h"

#include <ConfigApi.h>
#include <LumoraWire.h>
#include <platform/Application.h>
#include <platform/NotificationCenter.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {
// The reply codes after which no completion is made, in their text form.
const QStringList kSwallowedCodes = [] {
    // Kept as text because they are compared with codeText's result, which is the same for a code
    // sent as a number or as a string.
    QStringList codes;
    for (const qint64 code : lumora::wire::reply::kWithoutCompletion)
        codes.append(QString::number(code));
    return codes;
}();

// The code as the reply's text form of it: numbers in decimal, texts as they are.
QString codeText(const QJsonObject &reply)
{
    // A missing code gives "(null)" and a null one "<null>". Neither equals "0", so
    // decodeReplyEnvelope reports both as failures, even though integerValue turns them into 0.
    if (!reply.contains(QStringLiteral("code")))
        return QStringLiteral("(null)");
    const QJsonValue v = reply.value(QStringLiteral("code"));
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        // A whole number that fits 64 bits in decimal, anything else (fractions, 1e300) as is.
        constexpr qint64 notWhole = std::numeric_limits<qint64>::min();
        // toInteger returns its default for a value that is not a whole 64-bit number, so the
        // smallest qint64 serves as the marker. The second test keeps a genuine value of that size
        // from being taken for the marker. 5 gives "5", and 1.5 falls through to "1.5".
        const qint64 whole = v.toInteger(notWhole);
        if (whole != notWhole || v.toDouble() == double(notWhole))
            return QString::number(whole);
        return QString::number(v.toDouble(), 'g', 17);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Null:
        return QStringLiteral("<null>");
    default:
        return QString::fromUtf8(QJsonDocument::fromVariant(v.toVariant()).toJson(QJsonDocument::Compact));
    }
}

// An optional sign and the leading decimal digits; 0 when there are none.
qint32 integerValue(const QString &text)
{
    // "12abc" gives 12, " -7" gives -7 and "abc" gives 0.
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?\\d+)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const qint64 v = m.captured(1).toLongLong(&ok);
    // Digits were matched but do not fit 64 bits, so the result saturates by sign. The clamp below
    // does the same for the 32-bit range: 3000000000 becomes 2147483647.
    if (!ok)
        return m.captured(1).startsWith(QLatin1Char('-')) ? std::numeric_limits<qint32>::min() : std::numeric_limits<qint32>::max();
    return qint32(std::clamp<qint64>(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// Text order in which runs of digits compare by their value ("a2" before "a10").
int numericCompare(const QString &a, const QString &b)
{
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            int si = i, sj = j;
            // Leading zeros are skipped on both sides, so "a02" and "a2" compare equal.
            while (si < a.size() && a[si] == QLatin1Char('0'))
                ++si;
            while (sj < b.size() && b[sj] == QLatin1Char('0'))
                ++sj;
            int ei = si, ej = sj;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Without leading zeros the longer run is the larger number, as 10 is over 2; runs of
            // equal length compare digit by digit. Nothing is converted, so runs of any length
            // cannot overflow.
            if (ei - si != ej - sj)
                return (ei - si) < (ej - sj) ? -1 : 1;
            if (const int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj)); c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is used up here, and the one with less left sorts first: "a" before "ab".
    return (a.size() - i) == (b.size() - j) ? 0 : ((a.size() - i) < (b.size() - j) ? -1 : 1);
}

// Unlike codeText, missing and null values become empty text. Doubles are written with up to 17
// significant digits, which changes what gets signed: 0.5 stays "0.5", but 0.1 becomes
// "0.10000000000000001".
QString textOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isUndefined() || v.isNull())
        return QString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return QString::fromUtf8(QJsonDocument::fromVariant(v.toVariant()).toJson(QJsonDocument::Compact));
}
} // namespace

KVUdpNetwork::KVUdpNetwork() { commonInit(); }

void KVUdpNetwork::commonInit()
{
    m_reqClient = std::make_unique<ReqClient>();
    m_reqClient->setDelegate(this);
    // Starts between 0 and 99999999. backReqGuid increments first, so the first id is at least 1,
    // and a qint32 leaves room for over two billion more.
    m_reqGuid = qint32(QRandomGenerator::global()->generate() % 100000000u);
    m_queue = std::make_unique<platform::ConcurrentQueue>(QStringLiteral("com.corvan.upd.common.req.queue"));
    platform::NotificationCenter::defaultCenter().addObserver(platform::ApplicationDidBecomeActiveNotification,
                                                              [this](const platform::Notification &) {
                                                                  didApplicationDidBecomeActive();
                                                              });
}

qint32 KVUdpNetwork::backReqGuid() { return ++m_reqGuid; }

void KVUdpNetwork::outPutLog(const QString &line)
{
    m_callbackDelegate.call([&](KVUdpNetworkCallbackDelegate &d) {
        QString text = line;
        while (text.startsWith(QLatin1Char('\n')) || text.startsWith(QLatin1Char('\r')))
            text.remove(0, 1);
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        d.udpNetworkOutputLog(text);
    });
}

void KVUdpNetwork::didApplicationDidBecomeActive() { m_reqClient->keepAlive(); }

QString KVUdpNetwork::stringWithDictionary(const QJsonObject &dictionary)
{
    return QString::fromUtf8(bodyData(dictionary));
}

QByteArray KVUdpNetwork::bodyData(const QJsonObject &dictionary)
{
    // An empty dictionary is sent as no bytes at all, not as an empty JSON object.
    if (dictionary.isEmpty())
        return QByteArray();
    return QJsonDocument(dictionary).toJson(QJsonDocument::Indented);
}

QString KVUdpNetwork::udpNetHash(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex()).toUpper();
}

QString KVUdpNetwork::secretKeyWithParamer(const QJsonObject &paramer, const QString &salt)
{
    QStringList keys = paramer.keys();
    // The order is part of the signature, so it must not depend on how the keys are stored. With
    // a10 = "x" and a2 = "y" the hashed text is salt, "a2ya10x", salt.
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) { return numericCompare(a, b) < 0; });
    QString joined;
    for (const QString &key : keys)
        joined += key + textOf(paramer.value(key));
    return udpNetHash(salt + joined + salt);
}

qint32 KVUdpNetwork::reqWithInterface(const QString &interface, const QJsonObject &paramer, KVUdpNetworkCompletion completionHandler)
{
    // The completion is not run in this case; the caller learns of it from the -1.
    if (interface.isEmpty()) {
        outPutLog(QStringLiteral("UDP_CommonReq_Interface = nil!!!"));
        return -1;
    }
    QJsonObject body = paramer;
    m_callbackDelegate.call([&](KVUdpNetworkCallbackDelegate &d) {
        const QJsonObject common = d.udpNetworkPreParamer();
        // insert replaces an existing value, so a common parameter wins over the caller's
        // parameter of the same name.
        for (auto it = common.begin(); it != common.end(); ++it)
            body.insert(it.key(), it.value());
    });
    // The hash covers the caller's paramer, not the common parameters merged into body. The token
    // goes in last and replaces one already there.
    if (KVUdpConfig::currentApp() == 2)
        body.insert(QStringLiteral("token"),
                    secretKeyWithParamer(paramer, KVAppSettings::shared().key(QStringLiteral("requestSignatureSalt"))));
    const qint32 reqGuid = backReqGuid();
    // The cookie is copied at the time of the call, not when the queue gets to the task, so
    // handleResponse can tell which session the request was made under.
    auto send = [this, reqGuid, interface, body, completionHandler = std::move(completionHandler),
                 cookie = ConfigApi::settings().cookie]() mutable {
        auto task = std::make_shared<KVUdpNetworkTask>();
        task->reqGuid = reqGuid;
        task->completionHandler = std::move(completionHandler);
        task->cookie = std::move(cookie);
        {
            // Registered before sending, because the reply comes on another thread and
            // onResponseData drops an id that is not in the map.
            std::lock_guard lock(m_lock);
            m_mutableTaskDelegatesKeyedByGuid.insert(reqGuid, task);
        }
        m_reqClient->requestWithData(reqGuid, interface, bodyData(body));
    };
    // Registering and sending take a few microseconds; waking one of the send queue's threads
    // for them costs tens when its processor sleeps, which a lone request waits through. So a
    // request while none is pending is registered and sent by the caller's thread, as the
    // queue's task (when nothing waits on the queue); in a burst the queue's threads share the
    // work with the caller, as the caller's thread alone would slow the burst down.
    bool lone = false;
    {
        // The lock is released before the task is registered, so two callers may both see an empty
        // map. That affects just the choice of thread, as each request has its own id and entry.
        std::lock_guard lock(m_lock);
        lone = m_mutableTaskDelegatesKeyedByGuid.isEmpty();
    }
    if (lone)
        m_queue->runHereOrAsync(std::move(send));
    else
        m_queue->async(std::move(send));
    return reqGuid;
}

void KVUdpNetwork::reqCancel(qint32 reqGuid)
{
    m_reqClient->cancel(reqGuid);
    takeTask(reqGuid);
}

std::shared_ptr<KVUdpNetworkTask> KVUdpNetwork::takeTask(qint32 reqGuid)
{
    // Gives a null pointer for an unknown id, so taking a task twice does no harm.
    std::lock_guard lock(m_lock);
    return m_mutableTaskDelegatesKeyedByGuid.take(reqGuid);
}

int KVUdpNetwork::pendingCount()
{
    std::lock_guard lock(m_lock);
    return int(m_mutableTaskDelegatesKeyedByGuid.size());
}

void KVUdpNetwork::onResponce(quint64 reqId, quint64 code, const QString &data)
{
    onResponseData(reqId, code, data.toUtf8());
}

void KVUdpNetwork::onResponseData(quint64 reqId, quint64 code, const QByteArray &data)
{
    const qint32 reqGuid = qint32(quint32(reqId));
    {
        // An early look that saves decoding a reply nobody waits for. handleResponse looks again,
        // since the request can be cancelled before the main thread gets there.
        std::lock_guard lock(m_lock);
        if (!m_mutableTaskDelegatesKeyedByGuid.contains(reqGuid))
            return;
    }
    // Decoded here, on the framework's thread: the main thread is handed the reply ready to use.
    Decoded decoded = code == ReqClient::Replied ? decodeReplyEnvelope(data) : Decoded{};
    platform::runOnMain([this, reqGuid, code, decoded = std::move(decoded)] { handleResponse(reqGuid, code, decoded); });
}

void KVUdpNetwork::handleResponse(qint32 reqGuid, quint64 code, const Decoded &decoded)
{
    std::shared_ptr<KVUdpNetworkTask> task;
    {
        std::lock_guard lock(m_lock);
        // Read, not taken: the entry stays until the completion has returned. A request sent from
        // inside the completion therefore does not count as lone and goes to the queue. The local
        // pointer keeps the task alive if the completion cancels its own request.
        task = m_mutableTaskDelegatesKeyedByGuid.value(reqGuid);
    }
    if (!task)
        return;
    // No reply was received, so the error hook is not called; except for Unreadable, every such
    // code is told to the caller as a time-out.
    if (code != ReqClient::Replied) {
        if (task->completionHandler) {
            if (code == ReqClient::Unreadable)
                task->completionHandler(3, -1, QStringLiteral("参数错误"), QJsonValue());
            else
                task->completionHandler(3, -1, QStringLiteral("请求超时，请稍后重试"), QJsonValue());
        }
        takeTask(reqGuid);
        return;
    }
    // The hook comes before the completion, and only if the cookie is still the one the request
    // was made under. An error from an earlier session thus cannot end the present one, though its
    // completion still runs.
    reportError(decoded, task->cookie == ConfigApi::settings().cookie);
    if (task->completionHandler) {
        if (kSwallowedCodes.contains(decoded.codeText))
            outPutLog(QStringLiteral("UDP_CommonReq_接口请求异地登录"));
        else
            task->completionHandler(decoded.status, decoded.code, decoded.msg, decoded.data);
    }
    takeTask(reqGuid);
}

KVUdpNetwork::Decoded KVUdpNetwork::udpParserData(const QByteArray &data, bool reportErrors)
{
    Decoded decoded = decodeReplyEnvelope(data);
    reportError(decoded, reportErrors);
    return decoded;
}

void KVUdpNetwork::reportError(const Decoded &decoded, bool reportErrors)
{
    // A readable reply with a code other than "0" goes to the error hook (session ends and the like).
    if (decoded.readable && decoded.status != 0 && reportErrors) {
        m_callbackDelegate.call(
            [&](KVUdpNetworkCallbackDelegate &d) { d.udpNetworkCommonReqErrorCallback(decoded.codeText); });
    }
}

KVUdpNetwork::Decoded KVUdpNetwork::decodeReplyEnvelope(const QByteArray &data)
{
    // Failures made up here have status 3 and a negative code, -1 for no data and -2 for bad JSON.
    // They are marked unreadable, which keeps reportError from passing them to the hook.
    if (data.isEmpty())
        return {3, -1, QJsonValue(), QStringLiteral("请求失败，请稍后重试"), QString(), false};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    // A reply that is JSON but not an object carries no envelope: reported as unreadable.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {3, -2, QJsonValue(), QStringLiteral("Json解析错误"), QString(), false};
    const QJsonObject reply = doc.object();
    const QString code = codeText(reply);
    const QString msg = textOf(reply.value(QStringLiteral("msg")));
    const QJsonValue payload = reply.value(QStringLiteral("data"));
    // A missing payload becomes a JSON null, so completions get null and not undefined.
    const QJsonValue value = payload.isUndefined() ? QJsonValue() : payload;
    // The match is on text: 0, "0" and false all read as "0" and succeed. "00" does not, and comes
    // out as status 3 with code 0, so success must be judged by the status.
    if (code == QStringLiteral("0"))
        return {0, 0, value, msg, code};
    return {3, integerValue(code), value, msg, code};
}
