#pragma once

#include "KVMessageItem.h"

#include <QString>

#include <memory>

// A voice to play or to turn into text.
class KVAudioItem {
public:
    QString fileurl;
    QString filepath;
    QString guid;
    qint64 msgid = 0;
    double duration = 0;
    QString translateText; // the voice-to-text result

    // The message's file path, id, duration and guid.
    static std::shared_ptr<KVAudioItem> factoryAudioWithMessage(const KVMessageItemPtr &message)
    {
        auto item = std::make_shared<KVAudioItem>();
        if (message) {
            item->filepath = message->filepath();
            item->fileurl = message->fileurl;
            item->msgid = message->msgid;
            item->duration = message->duration;
            item->guid = message->guid;
        }
        return item;
    }
};
using KVAudioItemPtr = std::shared_ptr<KVAudioItem>;
