#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

// One call record between the signed-in user and an interpreter, as "translate.User.Call.
// getCallRecordList" lists it; also what the interpreter page, its record picker and the
// complaint form are given. Every value is text as the server sent it (a number is taken as its
// text); a key missing from the JSON leaves its value null.
class KVHomePageListItem {
public:
    QString recordId;      // "record_id"
    QString interpreterId; // "interpreter_id": the interpreter page loads by it
    QString nickname;      // "nickname": the interpreter's display name
    QString avatarUrl;     // "profile_photo": the interpreter's picture
    QString createTime;    // "create_time": seconds since 1970
    QString totalCharge;   // "total_charge": yuan, decimal text
    QString duration;      // "duration": the call's length in the server's words

    // The JSON key of each property.
    using KeyMap = QList<std::pair<QString KVHomePageListItem::*, QString>>;
    static const KeyMap &modelCustomPropertyMapper();

    static std::shared_ptr<KVHomePageListItem> modelWithJSON(const QJsonObject &json);
    // The records of a reply's "list"; elements that are not objects are skipped, and anything
    // but an array gives none.
    static QList<std::shared_ptr<KVHomePageListItem>> modelArrayWithJSON(const QJsonValue &list);
};
using KVHomePageListItemPtr = std::shared_ptr<KVHomePageListItem>;
