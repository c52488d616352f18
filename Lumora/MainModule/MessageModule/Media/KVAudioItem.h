#pragma once

#include "KVMessageItem.h"

#include <QString>

#include <functional>
#include <memory>

class KVAudioItem;
using KVAudioItemPtr = std::shared_ptr<KVAudioItem>;

// What a worker (the voice player, the voice-to-text manager) did with an item.
enum KVAudioItemStatus : qint64 {
    KVAudioItemStatusStarted = 0,
    KVAudioItemStatusFinished = 1,
    KVAudioItemStatusStopped = 2,
    KVAudioItemStatusFailed = 3,
};
// (finish, status, the item); what finish means depends on the status and the worker.
using KVAudioItemCallback = std::function<void(bool finish, qint64 status, const KVAudioItemPtr &audio)>;

// One voice file with the identity of its message, handed to a worker that reports on it through
// the item's own callback. Main thread.
class KVAudioItem {
public:
    QString fileurl;
    QString filepath;
    QString guid;
    qint64 msgid = 0;
    double duration = 0;
    QString translateText; // the voice-to-text result
    // Set by the worker that accepts the item (replacing any earlier one); empty until then.
    KVAudioItemCallback callbackHandle;

    // The message's file path, id, duration and guid; the download address is left empty (the
    // one-message player sets it itself).
    static KVAudioItemPtr factoryAudioWithMessage(const KVMessageItemPtr &message)
    {
        auto item = std::make_shared<KVAudioItem>();
        if (message) {
            item->filepath = message->filepath();
            item->msgid = message->msgid;
            item->duration = message->duration;
            item->guid = message->guid;
        }
        return item;
    }
};
