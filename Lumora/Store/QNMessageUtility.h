#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

class KVMessageItem;

// Message ids, conversation-list summaries, picture variants and picture files.
class QNMessageUtility {
public:
    // kv_hash of "<uid>_<contact id>_3_<type>_<now in ms>_<text>".
    static QString createGuidString(const QString &text, const QString &msgType, qint64 chatUser);
    // The one-line summary of a message for the conversation list.
    static QString displayMessageTextContent(const std::shared_ptr<KVMessageItem> &message);
    static QString displayMessageTextContent(const KVMessageItem &message);
    // The sized variant of a picture URL: quality 0 keeps the extension, 2 adds "_90", any
    // other "_40"; animated pictures and empty URLs are returned unchanged.
    static QString resizeImageSizeWithImageUrl(const QString &url, qint64 quality);
    static QString resizeGifImageWithUrl(const QString &url);
    // The picture of that name in the current user's thumbnail folder, else picture folder.
    static QImage readLocalImageCacheWithFilename(const QString &filename);
    // Writes the data atomically into the current user's picture (thumbnail) folder and
    // answers the full path; an empty text when the name is refused or the write failed.
    static QString saveImageData(const QByteArray &data, const QString &name);
    static QString saveSmallImageData(const QByteArray &data, const QString &name);
};
