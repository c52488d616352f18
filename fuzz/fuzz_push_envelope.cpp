// Pushed texts as the parser decodes them: the envelope, its code, its content object and the
// message or notice made from it. Outside input that must never take the app down.
#include "KVJsonReading.h"
#include "KVMessageItem.h"
#include "KVMessageParserManager.h"
#include "KVNoticeMessageItem.h"
#include "QNSendMessageManager.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto envelope = KVMessageParserManager::decodeEnvelope(text);
    if (!envelope)
        return 0;
    (void)kvjson::toInt64(envelope->value(QStringLiteral("code")));
    const QJsonObject copy = KVMessageParserManager::envelopeWithContentObject(*envelope);
    const QJsonObject content = copy.value(QStringLiteral("content")).toObject();
    (void)kvjson::toInt64(content.value(QStringLiteral("type")));
    (void)kvjson::toInt64(content.value(QStringLiteral("handletype")));
    if (const auto m = KVMessageItem::parserOnlineMessage(copy))
        (void)QNSendMessageManager::factoryContentForMessage(*m);
    (void)KVNoticeMessageItem::modelWithJSON(copy);
    return 0;
}
