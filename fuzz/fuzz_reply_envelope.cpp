// Reply texts of server method calls as the request channel decodes them, and the reply data
// that the message sync reads from them. Outside input that must never take the app down.
#include "KVJsonReading.h"
#include "KVMessageItem.h"
#include "KVMessageParserManager.h"
#include "KVMessageReadRecordItem.h"
#include "KVNoticeMessageItem.h"
#include "KVUdpNetwork.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const KVUdpNetwork::Decoded decoded = KVUdpNetwork::decodeReplyEnvelope(bytes);
    if (decoded.status == 0 && decoded.code != 0)
        __builtin_trap(); // success always carries code 0
    // A sync page's members and list entries, and an arrival batch's records.
    const QJsonObject page = decoded.data.toObject();
    (void)kvjson::toInt64(page.value(QStringLiteral("clear")));
    (void)kvjson::toInt64(page.value(QStringLiteral("end")));
    for (const QJsonValue &v : page.value(QStringLiteral("list")).toArray()) {
        const QJsonObject entry = KVMessageParserManager::envelopeWithContentObject(v.toObject());
        (void)KVMessageItem::parserOnlineMessage(entry);
        (void)KVNoticeMessageItem::modelWithJSON(entry);
    }
    // A send reply's numbers.
    for (const char *key : {"time", "msgid", "recordid"})
        (void)kvjson::toInt64(page.value(QLatin1String(key)));
    for (const QJsonValue &v : decoded.data.toArray())
        (void)KVMessageReadRecordItem::modelWithJSON(v.toObject());
    return 0;
}
