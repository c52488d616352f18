#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Lenient reading of JSON values into record fields: numbers and numeric texts are both taken
// for numbers, a number is taken for a text, and a dotted key is a path into nested objects.
// Every input has a defined answer: a number out of the 64-bit range saturates, NaN and text that
// is no number read 0 (never qint64(x.toDouble()), which is undefined out of range).
namespace kvjson {

QJsonValue valueAtPath(const QJsonObject &object, QStringView dottedKey);
QJsonValue valueAtPath(const QJsonObject &object, QLatin1StringView dottedKey);
qint64 toInt64(const QJsonValue &value);
double toDouble(const QJsonValue &value);
bool toBool(const QJsonValue &value);
QString toString(const QJsonValue &value); // null for an absent or null value
QJsonObject toObject(const QJsonValue &value);
QJsonArray toArrayOfObjects(const QJsonValue &value);
// A double as a 64-bit integer, cut toward zero; out-of-range values saturate, NaN is 0.
qint64 int64FromDouble(double value);
// The integer at the start of a text (after blanks, with an optional sign); 0 without one.
qint64 integerValue(const QString &text);

inline qint64 int64At(const QJsonObject &o, const char *key) { return toInt64(valueAtPath(o, QLatin1StringView(key))); }
inline double doubleAt(const QJsonObject &o, const char *key) { return toDouble(valueAtPath(o, QLatin1StringView(key))); }
inline bool boolAt(const QJsonObject &o, const char *key) { return toBool(valueAtPath(o, QLatin1StringView(key))); }
inline QString stringAt(const QJsonObject &o, const char *key) { return toString(valueAtPath(o, QLatin1StringView(key))); }

} // namespace kvjson
