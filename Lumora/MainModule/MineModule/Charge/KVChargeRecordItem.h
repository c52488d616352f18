#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSharedPointer>
#include <QString>

// One recharge as the server sends it (the JSON keys are the member names).
class KVChargeRecordItem {
public:
    static QSharedPointer<KVChargeRecordItem> modelWithJSON(const QJsonObject &json);
    static QList<QSharedPointer<KVChargeRecordItem>> modelArrayWithJSON(const QJsonArray &list);

    QString record_id;
    QString amount;        // yuan
    QString pay_type;
    QString recharge_icon; // address of the payment type's icon
    QString create_time;   // shown as sent
    QString pay_type_str;  // the row title
};
using KVChargeRecordItemPtr = QSharedPointer<KVChargeRecordItem>;
