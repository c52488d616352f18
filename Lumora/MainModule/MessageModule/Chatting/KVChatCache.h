#pragma once

#include "KVContactItem.h"
#include "KVMessageItem.h"

#include <QCache>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <platform/ui/AttributedLabel.h>

#include <functional>
#include <mutex>

// A memory cache usable from any thread. Entries may be dropped when the cache grows past its
// cost bound (the phone's cache drops them under memory pressure); nothing else removes them.
template <class V>
class KVMemoryCache {
public:
    explicit KVMemoryCache(qsizetype maxCost = 100000) : m_cache(maxCost) {}

    std::optional<V> objectForKey(const QString &key) const
    {
        std::lock_guard lock(m_mutex);
        const V *v = m_cache.object(key);
        return v ? std::optional<V>(*v) : std::nullopt;
    }
    void setObject(const V &value, const QString &key, qsizetype cost = 1)
    {
        std::lock_guard lock(m_mutex);
        m_cache.insert(key, new V(value), cost);
    }
    qsizetype count() const
    {
        std::lock_guard lock(m_mutex);
        return m_cache.count();
    }
    void removeAllObjects()
    {
        std::lock_guard lock(m_mutex);
        m_cache.clear();
    }

private:
    mutable std::mutex m_mutex;
    mutable QCache<QString, V> m_cache;
};

// Values the chat screen and the message cells would otherwise recompute for every row: the
// text of a message, its picture, the contact of its chat, the laid-out size of a text and
// the rendering of quoted messages.
class KVChatCache {
public:
    using TextMeasurer = std::function<QSizeF(double fontSize, const QString &text, qint32 maxWidth)>;

    // The process's (the composition root's).
    static KVChatCache &shared();
    KVChatCache();

    KVMemoryCache<QString> &msgContentCache() { return m_msgContentCache; }
    KVMemoryCache<QString> &applyContentCache() { return m_applyContentCache; }
    KVMemoryCache<QImage> &msgImageCache() { return m_msgImageCache; }
    KVMemoryCache<KVContactItemPtr> &chatUserCache() { return m_chatUserCache; }
    KVMemoryCache<QSizeF> &msgSizeCache() { return m_msgSizeCache; }

    // The message's text under "<guid>_<type>"; only a non-empty text is kept.
    QString contentCacheWithMessage(const KVMessageItemPtr &message, quint64 messageCacheType);
    // The quoted-message rendering, kept under "APPLY_<content>" when not empty.
    QString applyContentCacheWithContent(const QString &content, qint32 disID);
    // Each quoted part (type "9" with a uid above 0) as "“<name> <time>\n<msg>", in order.
    QString applyContentStringWithContent(const QString &content, qint64 disID);
    // The message's picture, read from the user's folders on a miss; a miss is not kept.
    QImage imageCacheWithMessage(const KVMessageItemPtr &message);
    // The contact of the message's chat (its service contact); a miss is not kept.
    KVContactItemPtr chatUserCacheWithMessage(const KVMessageItemPtr &message);
    // The laid-out size of a text at a width, kept under "<text>_<width>" (the font size is
    // not part of the key).
    QSizeF sizeCacheWithFont(double fontSize, const QString &content, qint32 maxWidth);

    // How a text is measured: by default the emoji-aware label's own measure with
    // labelStyleWithFont, so row heights agree with what the text cells draw. Tests may
    // install another; none restores the default.
    void setTextMeasurer(TextMeasurer measurer);
    // The label settings of chat texts at a font size: the system font, any number of lines
    // broken by character, faces as pictures, mention and topic detection off.
    static platform::AttributedLabelStyle labelStyleWithFont(double fontSize);

private:
    KVMemoryCache<QString> m_msgContentCache;
    KVMemoryCache<QString> m_applyContentCache;
    KVMemoryCache<QImage> m_msgImageCache;
    KVMemoryCache<KVContactItemPtr> m_chatUserCache;
    KVMemoryCache<QSizeF> m_msgSizeCache;
    std::mutex m_measurerMutex;
    TextMeasurer m_measurer;
};
