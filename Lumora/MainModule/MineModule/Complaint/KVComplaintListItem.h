#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSharedPointer>
#include <QString>

// One complaint as the server sends it: every member takes the JSON key of its name, except
// `status`, which is "complaint_state" (2 refunded, 3 answered, anything else pending).
class KVComplaintListItem {
public:
    static QSharedPointer<KVComplaintListItem> modelWithJSON(const QJsonObject &json);
    static QList<QSharedPointer<KVComplaintListItem>> modelArrayWithJSON(const QJsonArray &list);

    QString record_id;
    QString user_id;
    QString interpreter_id;
    QString nickname;
    QString profile_photo;
    QString create_time; // the call's start, seconds since 1970
    QString duration;    // shown as sent
    QString content;     // the reason
    QString u_time;      // when the complaint was filed, seconds since 1970
    quint64 status = 0;
    QString user_rate;       // percent, shown as sent
    QString user_rate_money; // yuan, shown as sent
    QString deal_note;
};
using KVComplaintListItemPtr = QSharedPointer<KVComplaintListItem>;
