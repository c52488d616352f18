/*
 * Turns one loosely typed JSON entry into a text and an optional colour. valueForKey looks the
 * entry up and fromJSON checks it; a missing key arrives as an undefined value and so comes out as
 * absent.
 */
#include "KVNoticeTemplateValue.h"

#include "KVHexString.h"

std::optional<QColor> KVNoticeTemplateValue::colorFromHexText(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    QString digits = value.toString();
    // Removes every "#", not just a leading one, before the digits are counted.
    digits.remove(QLatin1Char('#'));
    const qsizetype n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8)
        return std::nullopt;
    for (const QChar c : digits) {
        if (!isxdigit(c.unicode()) || c.unicode() > 0x7F)
            return std::nullopt;
    }
    return colorWithHexString(digits);
}

KVNoticeTemplateValue KVNoticeTemplateValue::fromJSON(const QJsonValue &value)
{
    KVNoticeTemplateValue out;
    if (!value.isObject())
        return out;
    const QJsonObject object = value.toObject();
    const QJsonValue text = object.value(QStringLiteral("text"));
    if (!text.isUndefined() && !text.isNull() && !text.isString())
        return out;
    // A missing or null text still counts as present, with an empty string, so an object holding
    // just a colour is kept.
    out.present = true;
    out.text = text.toString();
    out.color = colorFromHexText(object.value(QStringLiteral("color")));
    return out;
}

KVNoticeTemplateValue KVNoticeTemplateValue::valueForKey(const QJsonObject &values, const QString &key)
{
    return fromJSON(values.value(key));
}
