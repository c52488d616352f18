#pragma once

#include "KVMessageItem.h"

#include <QString>

#include <memory>

// One queued voice download.
class KVChatLoadItem {
public:
    KVMessageItemPtr message; // the voice message; its file path and duration are set on arrival
    QString fileUrl;          // the message's fileurl when it was queued
    QString guid;             // the message's guid; the queue holds one item per guid
    qint32 retryCount = 0;    // failed attempts so far
};
using KVChatLoadItemPtr = std::shared_ptr<KVChatLoadItem>;
