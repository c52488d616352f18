// Records filled from pushed JSON, and the quoted parts of a message text: outside input that
// must never take the app down.
#include "KVChatCache.h"
#include "KVContactItem.h"
#include "KVMessageItem.h"
#include "KVMessageReadRecordItem.h"
#include "KVNoticeMessageItem.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonValue json = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    if (const auto m = KVMessageItem::parserOnlineMessage(json)) {
        (void)m->categoryType();
        (void)m->cardAmount();
        m->setFilepath(m->fileurl);
        (void)m->filepath();
    }
    if (const auto n = KVNoticeMessageItem::modelWithJSON(json))
        (void)n->displayTime();
    if (json.isObject()) {
        (void)KVContactItem::modelWithJSON(json.toObject());
        (void)KVMessageReadRecordItem::modelWithJSON(json.toObject());
    }
    (void)KVChatCache::shared().applyContentStringWithContent(QString::fromUtf8(bytes), 0);
    return 0;
}
