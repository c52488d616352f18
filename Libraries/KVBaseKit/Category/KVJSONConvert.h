#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

// Conversions between texts, bytes and JSON, for any receiver the app hands over. JSON is
// compact, and only an array or an object is accepted at the top level. "None" is a null
// QByteArray, a null QString or an undefined QJsonValue.

// A text's UTF-8 bytes; bytes themselves; an object or array as compact JSON; none otherwise.
QByteArray kv_JSONData(const QString &receiver);
QByteArray kv_JSONData(const QByteArray &receiver);
QByteArray kv_JSONData(const QJsonObject &receiver);
QByteArray kv_JSONData(const QJsonArray &receiver);
QByteArray kv_JSONData(const QJsonValue &receiver);
QByteArray kv_JSONData(const QVariant &receiver);

// A text itself; bytes decoded as UTF-8 (none when they are not valid UTF-8); an object or array
// as compact JSON text; none otherwise.
QString kv_JSONString(const QString &receiver);
QString kv_JSONString(const QByteArray &receiver);
QString kv_JSONString(const QJsonObject &receiver);
QString kv_JSONString(const QJsonArray &receiver);
QString kv_JSONString(const QJsonValue &receiver);
QString kv_JSONString(const QVariant &receiver);

// An object or array itself; a text or bytes parsed as JSON (an object or array at the top);
// undefined for empty input, text that does not parse, and any other value.
QJsonValue kv_JSONObject(const QString &receiver);
QJsonValue kv_JSONObject(const QByteArray &receiver);
QJsonValue kv_JSONObject(const QJsonObject &receiver);
QJsonValue kv_JSONObject(const QJsonArray &receiver);
QJsonValue kv_JSONObject(const QJsonValue &receiver);
QJsonValue kv_JSONObject(const QVariant &receiver);
