#pragma once

#include "KVDBBinding.h"
#include "KVMessageItem.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>

// A templated notice from the service; a row of NoticeTable keyed by messageId.
class KVNoticeMessageItem {
public:
    QString tplId;
    QJsonObject tplParamer;
    QJsonArray tplLinkList; // of dictionaries
    QJsonObject linkParamer;
    QString title;
    qint32 msgType = 0; // notice type: one conversation row per type
    double time = 0;    // seconds since 1970, fractions allowed
    qint64 messageId = 0;
    qint64 versionId = 0;
    KVOnlineMessageCode messageCode = KVOnlineMessageCode(0);
    QString noticeName;
    QString noticeAvatar;

    // Not stored.
    bool viewed = false;
    bool timeDisplayStatus = false;

    // "HH:mm" today, "昨天 HH:mm" yesterday, the zh_CN weekday and time within 5 whole days,
    // else "yyyy年MM月dd日 HH:mm". In English and Thai the day words are the language's own and
    // the old dates read "yyyy-MM-dd HH:mm".
    QString displayTime() const;

    // From the notice JSON (dotted keys are paths into nested objects); none for anything
    // that is not an object.
    static std::shared_ptr<KVNoticeMessageItem> modelWithJSON(const QJsonValue &json);

    static const KVDBBinding<KVNoticeMessageItem> &dbBinding();
};
using KVNoticeMessageItemPtr = std::shared_ptr<KVNoticeMessageItem>;
