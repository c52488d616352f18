/*
 * Answers lookups from memory caches and, on a miss, computes or loads the value, stores it and
 * returns it. Empty texts, null pictures and missing contacts are returned without being stored,
 * so the next call tries again. Quote rendering parses JSON fragments and looks up sender names,
 * while text sizes come from a replaceable measuring function under its own mutex. Each cache
 * locks for a single call, not from lookup to store, so two threads that miss the same key may
 * both compute it.
 */
#include "KVChatCache.h"

#include "KVAccountManager.h"
#include "KVContactListDBHelper.h"
#include "KVJsonReading.h"
#include "KVDateHelper.h"
#include "KVFileManagerHelper.h"
#include "KVJSONConvert.h"
#include "QNMessageUtility.h"
#include "QNNameUtility.h"

#include <platform/ui/AttributedLabel.h>
#include <platform/ui/Style.h>

#include <QJsonObject>

#include <algorithm>
#include <limits>


namespace {

// Pictures are bounded by their bytes, 96 MiB in all.
constexpr qsizetype kImageCacheBytes = 96 * 1024 * 1024;

// As the chat's emoji-aware label draws the text: the system font of that size, any number of
// lines broken by character, faces as pictures, no mention or topic links.
QSizeF defaultMeasure(double fontSize, const QString &text, qint32 maxWidth)
{
    return platform::AttributedLabel::sizeForText(text, KVChatCache::labelStyleWithFont(fontSize), maxWidth);
}

} // namespace

platform::AttributedLabelStyle KVChatCache::labelStyleWithFont(double fontSize)
{
    platform::AttributedLabelStyle style;
    // A size of zero or less falls back to 17 points.
    style.font = platform::systemFont(fontSize > 0 ? fontSize : 17);
    style.numberOfLines = 0;
    style.lineBreakMode = platform::LineBreakMode::CharWrap;
    style.setDetects(platform::LinkType::Mention, false);
    style.setDetects(platform::LinkType::Topic, false);
    return style;
}

KVChatCache::KVChatCache() : m_msgImageCache(kImageCacheBytes), m_measurer(defaultMeasure) {}

void KVChatCache::setTextMeasurer(TextMeasurer measurer)
{
    std::lock_guard lock(m_measurerMutex);
    // Calling an empty std::function throws, so none is ever stored. Sizes already cached stay as
    // the previous measurer gave them.
    m_measurer = measurer ? std::move(measurer) : TextMeasurer(defaultMeasure);
}

QString KVChatCache::contentCacheWithMessage(const KVMessageItemPtr &message, quint64 messageCacheType)
{
    if (!message)
        return {};
    const QString key = message->guid + QLatin1Char('_') + QString::number(messageCacheType);
    if (const auto cached = m_msgContentCache.objectForKey(key); cached && !cached->isEmpty())
        return *cached;
    const QString text = message->content;
    if (!text.isEmpty())
        m_msgContentCache.setObject(text, key);
    return text;
}

QString KVChatCache::applyContentCacheWithContent(const QString &content, qint32 disID)
{
    const QString key = QStringLiteral("APPLY_") + content;
    if (const auto cached = m_applyContentCache.objectForKey(key))
        return *cached;
    const QString rendering = applyContentStringWithContent(content, disID);
    // Content without quotes is rendered again on each call, which costs little because text
    // without a brace is turned away before any parsing.
    if (!rendering.isEmpty())
        m_applyContentCache.setObject(rendering, key);
    return rendering;
}

QString KVChatCache::applyContentStringWithContent(const QString &content, qint64 disID)
{
    if (content.isEmpty())
        return {};
    QString result = QLatin1String("");
    // A quote is a JSON object; most texts hold no brace and are not parsed at all.
    if (!content.contains(QLatin1Char('{')))
        return result;
    // The separator contains the closing brace of the quote before it, so splitting removes that
    // brace and each piece gets one back. `{"a":1}.^|tail` splits into `{"a":1` and `tail`: the
    // first becomes a whole object again, while `tail}` is no JSON object and is skipped.
    for (const QString &piece : content.split(QStringLiteral("}.^|"))) {
        const QJsonValue parsed = kv_JSONObject(piece + QLatin1Char('}'));
        if (!parsed.isObject())
            continue;
        const QJsonObject part = parsed.toObject();
        const QJsonValue type = part.value(QStringLiteral("type"));
        if (!type.isString() || type.toString() != QLatin1String("9"))
            continue;
        // The sender id is a 32-bit number; larger values saturate rather than wrap.
        const qint32 uid = qint32(std::clamp<qint64>(kvjson::toInt64(part.value(QStringLiteral("uid"))),
                                                     std::numeric_limits<qint32>::min(),
                                                     std::numeric_limits<qint32>::max()));
        // A uid of 4294967297 arrives here as 2147483647; a plain cast would have wrapped it to 1
        // and quoted a different user's name.
        if (uid <= 0)
            continue;
        const QString name = disID < 1 ? QNNameUtility::selectNameShowInPerson(uid)
                                       : QNNameUtility::selectNameShowInDiscuss(uid, disID);
        result += QStringLiteral("\u201C") + name + QLatin1Char(' ')
            + KVDateHelper::cellDisplayTime(part.value(QStringLiteral("time")).toVariant()) + QLatin1Char('\n')
            + kvjson::toString(part.value(QStringLiteral("msg")));
    }
    return result;
}

QImage KVChatCache::imageCacheWithMessage(const KVMessageItemPtr &message)
{
    if (!message)
        return {};
    if (const auto cached = m_msgImageCache.objectForKey(message->guid))
        return *cached;
    // The part of the URL after its last slash is the file name, so "a/b/pic.jpg" looks for
    // "pic.jpg". The message's own filename is tried only when this gives no picture.
    QImage image =
        KVFileManagerHelper::readFileOfCurrentUserAsImageWithFilename(message->fileurl.section(QLatin1Char('/'), -1));
    if (image.isNull() && !message->filename.isEmpty())
        image = QNMessageUtility::readLocalImageCacheWithFilename(message->filename);
    // The cost is the decoded size: a 1000 by 1000 picture at four bytes a pixel costs 4,000,000,
    // so about 25 of them fit in the bound. QCache discards at once an entry costlier than its
    // whole bound, but the caller still gets the picture.
    if (!image.isNull())
        m_msgImageCache.setObject(image, message->guid, qMax<qsizetype>(1, image.sizeInBytes()));
    return image;
}

KVContactItemPtr KVChatCache::chatUserCacheWithMessage(const KVMessageItemPtr &message)
{
    if (!message)
        return nullptr;
    const QString key = QString::number(message->chatId);
    if (const auto cached = m_chatUserCache.objectForKey(key))
        return *cached;
    const KVAccountSellerItemPtr seller = KVAccountManager::currentAccountSeller();
    const KVContactItemPtr contact =
        KVContactListDBHelper::selectContactWithGroupId(message->chatId, seller ? seller->serviceUidValue() : 0);
    if (contact)
        m_chatUserCache.setObject(contact, key);
    return contact;
}

QSizeF KVChatCache::sizeCacheWithFont(double fontSize, const QString &content, qint32 maxWidth)
{
    if (content.isEmpty())
        return QSizeF(0, 0);
    const QString key = content + QLatin1Char('_') + QString::number(maxWidth);
    if (const auto cached = m_msgSizeCache.objectForKey(key))
        return *cached;
    // The function is copied under the lock and called outside it, so a slow measurement holds up
    // no other thread and a measurer may itself call setTextMeasurer without a deadlock.
    TextMeasurer measure;
    {
        std::lock_guard lock(m_measurerMutex);
        measure = m_measurer;
    }
    const QSizeF size = measure(fontSize, content, maxWidth);
    m_msgSizeCache.setObject(size, key);
    return size;
}
