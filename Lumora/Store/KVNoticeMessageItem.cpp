/*
 * Turns notice JSON into a record, maps the record to its table columns, and words its time for
 * display. modelWithJSON also fills viewed, which has no column in dbBinding, so a record filled
 * from a row has it false again. displayTime works from the record's time and the current clock,
 * so its text changes as days pass and has to be asked for anew.
 */
#include "KVNoticeMessageItem.h"

#include "KVDateHelper.h"
#include "KVJsonReading.h"
#include "KVLocalizedHelper.h"

#include <platform/Clock.h>

#include <QLocale>

QString KVNoticeMessageItem::displayTime() const
{
    // Now and the notice's date are taken in the same zone, so the today and yesterday tests agree
    // around midnight.
    const QTimeZone zone = platform::Clock::timeZone();
    const QDateTime now = platform::Clock::currentDateTime().toTimeZone(zone);
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(kvjson::int64FromDouble(time * 1000.0), zone);
    const QLocale locale;
    if (date.date() == now.date())
        return locale.toString(date, QStringLiteral("HH:mm"));
    if (date.date() == now.date().addDays(-1))
        return KVDateHelper::localizedYesterday() + QLatin1Char(' ') + locale.toString(date, QStringLiteral("HH:mm"));
    // Whole days from the date to now, as a calendar counts them.
    qint64 days = date.date().daysTo(now.date());
    // The last day counts only once the notice's clock time is reached. Monday 18:00 seen on
    // Sunday 09:00 is 6 calendar days, less one makes 5, so the weekday shows; from 18:00 on it
    // stays 6 and the full date shows. A date after today gives a negative count and takes the
    // weekday form too.
    if (days > 0 && now.time() < date.time())
        --days;
    const bool chinese = KVLocalizedHelper::shared().displayedLanguage() == QLatin1String("zh-Hans");
    if (days > 5)
        return locale.toString(date, chinese ? QStringLiteral("yyyy年MM月dd日 HH:mm") : QStringLiteral("yyyy-MM-dd HH:mm"));
    return KVDateHelper::localizedLongWeekday(date.date()) + QLatin1Char(' ') + locale.toString(date, QStringLiteral("HH:mm"));
}

std::shared_ptr<KVNoticeMessageItem> KVNoticeMessageItem::modelWithJSON(const QJsonValue &json)
{
    if (!json.isObject())
        return nullptr;
    const QJsonObject o = json.toObject();
    auto item = std::make_shared<KVNoticeMessageItem>();
    item->tplId = kvjson::stringAt(o, "content.tpl_id");
    item->tplParamer = kvjson::toObject(kvjson::valueAtPath(o, QStringLiteral("content.tpl_data")));
    // The links lie inside tpl_data, so they are read by a path of their own.
    item->tplLinkList = kvjson::toArrayOfObjects(kvjson::valueAtPath(o, QStringLiteral("content.tpl_data.key_link")));
    item->linkParamer = kvjson::toObject(kvjson::valueAtPath(o, QStringLiteral("content.link_data")));
    item->title = kvjson::stringAt(o, "content.title");
    item->msgType = static_cast<qint32>(kvjson::int64At(o, "content.msg_type"));
    item->time = kvjson::doubleAt(o, "content.time");
    item->noticeName = kvjson::stringAt(o, "content.msg_type_name");
    item->noticeAvatar = kvjson::stringAt(o, "content.msg_type_ico");
    item->messageId = kvjson::int64At(o, "msgid");
    item->versionId = kvjson::int64At(o, "version");
    item->messageCode = static_cast<KVOnlineMessageCode>(kvjson::int64At(o, "code"));
    item->viewed = kvjson::boolAt(o, "read_state");
    return item;
}

const KVDBBinding<KVNoticeMessageItem> &KVNoticeMessageItem::dbBinding()
{
    using T = KVNoticeMessageItem;
    // Built once, on the first call, and shared by all records. messageId alone is the primary
    // key; the index on msgType and messageId suits look-ups within one type by message id.
    static const KVDBBinding<T> binding(
        {
            kvdb_column("tplId", &T::tplId),
            kvdb_column("tplParamer", &T::tplParamer),
            kvdb_column("tplLinkList", &T::tplLinkList),
            kvdb_column("linkParamer", &T::linkParamer),
            kvdb_column("title", &T::title),
            kvdb_column("msgType", &T::msgType),
            kvdb_column("time", &T::time),
            kvdb_column("messageId", &T::messageId, true),
            kvdb_column("versionId", &T::versionId),
            kvdb_column("messageCode", &T::messageCode),
            kvdb_column("noticeName", &T::noticeName),
            kvdb_column("noticeAvatar", &T::noticeAvatar),
        },
        {}, {}, {{QStringLiteral("_multiIndexSubfix"), {QStringLiteral("msgType"), QStringLiteral("messageId")}}});
    return binding;
}
