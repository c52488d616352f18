#pragma once

#include "KVDBBinding.h"
#include "KVMessageItem.h"

#include <QJsonObject>

#include <memory>

enum KVMessageReadRecordType : quint64 {
    KVMessageReadRecordTypeReceive = 0, // arrival acknowledgement
    KVMessageReadRecordTypeRead = 1,    // pending read receipt
};

// A pending read receipt or an arrival acknowledgement; a row of ReadRecordTable (no key).
class KVMessageReadRecordItem {
public:
    qint32 contactId = 0; // chat id, contact id or notice type
    KVOnlineMessageCode messageCode = KVOnlineMessageCode(0);
    KVMessageReadRecordType recordType = KVMessageReadRecordTypeReceive;
    qint64 messageId = 0;
    bool isSuccess = false;

    // From JSON: messageCode "code", contactId "srcid", messageId "max_msgid".
    static std::shared_ptr<KVMessageReadRecordItem> modelWithJSON(const QJsonObject &json);

    static const KVDBBinding<KVMessageReadRecordItem> &dbBinding();
};
using KVMessageReadRecordItemPtr = std::shared_ptr<KVMessageReadRecordItem>;
