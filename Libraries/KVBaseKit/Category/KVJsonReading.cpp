/*
 * Turns loosely typed JSON values into C++ values without reporting errors: a value of the wrong
 * kind gives a default such as 0, a null text or an empty container. A lookup first follows the
 * dotted path with valueAtPath, and the value found then goes through one of the converters.
 * Integer and truth readings both end in toInt64, which hands whatever is not an exact integer to
 * int64FromDouble.
 */
#include "KVJsonReading.h"

#include <QLocale>
#include <QStringList>

#include <cmath>
#include <limits>

namespace kvjson {

namespace {

template <class View>
QJsonValue walkPath(const QJsonObject &object, View dottedKey)
{
    // Walks the dotted path in place: every pushed message reads a score of fields this way.
    QJsonObject current = object;
    qsizetype start = 0;
    for (;;) {
        const qsizetype dot = dottedKey.indexOf(QLatin1Char('.'), start);
        const View part = dot < 0 ? dottedKey.mid(start) : dottedKey.mid(start, dot - start);
        // A missing member reads as undefined, so a path that breaks off midway and one whose last
        // key is absent give the same answer. With "a.b.c", both "a" and "b" must be objects,
        // while "c" may hold a value of any kind.
        const QJsonValue value = current.value(part);
        if (dot < 0)
            return value;
        if (!value.isObject())
            return QJsonValue(QJsonValue::Undefined);
        current = value.toObject();
        start = dot + 1;
    }
}

} // namespace

QJsonValue valueAtPath(const QJsonObject &object, QStringView dottedKey) { return walkPath(object, dottedKey); }

QJsonValue valueAtPath(const QJsonObject &object, QLatin1StringView dottedKey) { return walkPath(object, dottedKey); }

qint64 toInt64(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isDouble()) {
        // Whole numbers come back exactly; anything else is cut toward zero (the smallest
        // value gives the same either way).
        constexpr qint64 notWhole = std::numeric_limits<qint64>::min();
        const qint64 whole = value.toInteger(notWhole);
        return whole != notWhole ? whole : int64FromDouble(value.toDouble());
    }
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        bool ok = false;
        // The integer reading comes first because a double holds only 53 bits: "9007199254740993"
        // would lose its last digit. Texts such as "1e3" or "3.9" fail here and give 1000 and 3
        // through the double.
        const qint64 n = text.toLongLong(&ok);
        if (ok)
            return n;
        const double d = text.toDouble(&ok);
        return ok ? int64FromDouble(d) : 0;
    }
    return 0;
}

double toDouble(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok ? d : 0;
    }
    return 0;
}

bool toBool(const QJsonValue &value)
{
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes"))
            return true;
    }
    // Numbers are cut to integers before the test, so 0.5 is false and -1 is true.
    return toInt64(value) != 0;
}

QString toString(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        // Integers are printed from their 64-bit form, since passing through a double would round
        // those beyond 2^53.
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            return QString::number(v.toLongLong());
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return {};
}

QJsonObject toObject(const QJsonValue &value) { return value.isObject() ? value.toObject() : QJsonObject(); }

QJsonArray toArrayOfObjects(const QJsonValue &value)
{
    QJsonArray out;
    if (!value.isArray())
        return out;
    for (const QJsonValue &v : value.toArray()) {
        if (v.isObject())
            out.append(v);
    }
    return out;
}

qint64 int64FromDouble(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    // The comparison is strict because -2^63 itself still fits.
    if (value < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

qint64 integerValue(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype end = 0;
    if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+')))
        ++end;
    while (end < t.size() && t[end] >= QLatin1Char('0') && t[end] <= QLatin1Char('9'))
        ++end;
    bool ok = false;
    // Only the sign and digits are passed on, as toLongLong rejects trailing characters: "12abc"
    // gives 12, and a lone "-" gives 0.
    const qint64 value = t.left(end).toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace kvjson
