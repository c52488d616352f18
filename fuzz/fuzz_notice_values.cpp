// Notices as the server pushes them, read into the values the template cards show: nothing a
// server sends may stop the list.
#include "KVNoticeMessageItem.h"
#include "KVNoticeTemplateValue.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const auto notice = KVNoticeMessageItem::modelWithJSON(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
    if (!notice)
        return 0;
    for (int i = 1; i <= 6; ++i)
        (void)KVNoticeTemplateValue::valueForKey(notice->tplParamer, QStringLiteral("key_%1").arg(i));
    (void)KVNoticeTemplateValue::valueForKey(notice->linkParamer, QStringLiteral("link_title"));
    for (const QJsonValue &link : notice->tplLinkList)
        (void)KVNoticeTemplateValue::valueForKey(link.toObject(), QStringLiteral("link_title"));
    return 0;
}
