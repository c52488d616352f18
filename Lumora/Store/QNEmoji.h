#pragma once

#include "KVDBBinding.h"

#include <QString>

#include <memory>

enum QNEmojiType : qint64 {
    QNEmojiTypeFace = 0,  // its name goes into the text
    QNEmojiTypeImage = 1, // its path goes into the text
    QNEmojiTypeFunSticker = 3,
    QNEmojiTypeCollected = 4,  // a collected sticker
    QNEmojiTypeCollectAdd = 5, // the add item leading a collect group
};

// An emoji or sticker entry; a row of RecentEmojiTable keyed by emojiName.
class QNEmoji {
public:
    QString emojiName;
    QNEmojiType type = QNEmojiTypeFace;
    QString groupID;
    QString emojiID;
    QString emojiURL;
    QString emojiGifURL;
    QString emojiMD5;
    QString emojiSize;
    QString emojiW;
    QString emojiH;
    qint32 useCount = 0; // uses after the first one
    qint64 addTime = 0;  // latest use, whole seconds since 1970
    bool isSelected = false; // not stored

    // A path inside the documents folder is kept from its first "/Documents" on and read back
    // under the current home folder; any other path as it is.
    QString emojiPath() const;
    void setEmojiPath(const QString &path);

    static const KVDBBinding<QNEmoji> &dbBinding();

private:
    QString m_emojiPath;
};
using QNEmojiPtr = std::shared_ptr<QNEmoji>;
