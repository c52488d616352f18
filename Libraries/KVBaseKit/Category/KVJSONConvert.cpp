/*
 * Converts between JSON containers, their compact text and their UTF-8 bytes, with an overload for
 * each kind of input. Variants are first narrowed to an object or array by containerOfVariant, and
 * containers are written out by compact; text and bytes skip both when bytes or text are wanted,
 * and are parsed when a container is wanted. Failure is reported in the result alone: null bytes,
 * a null string or an undefined value.
 */
#include "KVJSONConvert.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace {

// A variant holding a map, hash or list becomes its JSON container; anything else is none.
QJsonValue containerOfVariant(const QVariant &variant)
{
    // The type is checked before converting because fromVariant would also turn numbers, booleans
    // and strings into JSON values, which are not containers.
    switch (variant.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
    case QMetaType::QJsonObject:
        return QJsonValue::fromVariant(variant).toObject();
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QJsonArray:
        return QJsonValue::fromVariant(variant).toArray();
    case QMetaType::QJsonValue: {
        const QJsonValue value = variant.toJsonValue();
        return value.isObject() || value.isArray() ? value : QJsonValue(QJsonValue::Undefined);
    }
    case QMetaType::QJsonDocument: {
        const QJsonDocument doc = variant.toJsonDocument();
        if (doc.isObject())
            return doc.object();
        if (doc.isArray())
            return doc.array();
        return QJsonValue(QJsonValue::Undefined);
    }
    default:
        return QJsonValue(QJsonValue::Undefined);
    }
}

// Null bytes mean there was no container, while an empty object still gives {} and an empty array
// [].
QByteArray compact(const QJsonValue &container)
{
    if (container.isObject())
        return QJsonDocument(container.toObject()).toJson(QJsonDocument::Compact);
    if (container.isArray())
        return QJsonDocument(container.toArray()).toJson(QJsonDocument::Compact);
    return {};
}

} // namespace

// The explicit test keeps a null text as null bytes.
QByteArray kv_JSONData(const QString &receiver) { return receiver.isNull() ? QByteArray() : receiver.toUtf8(); }
QByteArray kv_JSONData(const QByteArray &receiver) { return receiver; }
QByteArray kv_JSONData(const QJsonObject &receiver) { return compact(receiver); }
QByteArray kv_JSONData(const QJsonArray &receiver) { return compact(receiver); }

QByteArray kv_JSONData(const QJsonValue &receiver)
{
    // A string value gives its bare text, without the quotes and escapes of JSON.
    if (receiver.isString())
        return receiver.toString().toUtf8();
    return compact(receiver);
}

QByteArray kv_JSONData(const QVariant &receiver)
{
    if (receiver.typeId() == QMetaType::QString)
        return kv_JSONData(receiver.toString());
    if (receiver.typeId() == QMetaType::QByteArray)
        return receiver.toByteArray();
    // Text and bytes were handled above because containerOfVariant would refuse them. Numbers,
    // booleans and an invalid variant end here as null bytes.
    return compact(containerOfVariant(receiver));
}

QString kv_JSONString(const QString &receiver) { return receiver; }

QString kv_JSONString(const QByteArray &receiver)
{
    if (receiver.isNull())
        return {};
    // Stateless makes a character cut off at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(receiver);
    // Asked only after the result is stored in text, since decode does its work on that
    // conversion. Bad UTF-8 gives a null string rather than one with replacement characters.
    if (decoder.hasError())
        return {};
    if (text.isNull())
        text = QLatin1String(""); // empty bytes are an empty text, not none
    return text;
}

// When compact has nothing to write, its null bytes come out of the byte overload as a null
// string.
QString kv_JSONString(const QJsonObject &receiver) { return kv_JSONString(compact(receiver)); }
QString kv_JSONString(const QJsonArray &receiver) { return kv_JSONString(compact(receiver)); }

QString kv_JSONString(const QJsonValue &receiver)
{
    if (receiver.isString())
        return receiver.toString();
    return kv_JSONString(compact(receiver));
}

QString kv_JSONString(const QVariant &receiver)
{
    if (receiver.typeId() == QMetaType::QString)
        return receiver.toString();
    if (receiver.typeId() == QMetaType::QByteArray)
        return kv_JSONString(receiver.toByteArray());
    return kv_JSONString(compact(containerOfVariant(receiver)));
}

QJsonValue kv_JSONObject(const QByteArray &receiver)
{
    // Also catches null bytes, and null or empty text sent here by the string overload.
    if (receiver.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(receiver, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    // Parsed input must have an object or array at its top level.
    return QJsonValue(QJsonValue::Undefined);
}

QJsonValue kv_JSONObject(const QString &receiver) { return kv_JSONObject(receiver.toUtf8()); }
QJsonValue kv_JSONObject(const QJsonObject &receiver) { return receiver; }
QJsonValue kv_JSONObject(const QJsonArray &receiver) { return receiver; }

QJsonValue kv_JSONObject(const QJsonValue &receiver)
{
    if (receiver.isObject() || receiver.isArray())
        return receiver;
    // A string value is taken as JSON text and parsed: one holding [1,2] gives an array of two
    // numbers, one holding plain words gives undefined.
    if (receiver.isString())
        return kv_JSONObject(receiver.toString());
    return QJsonValue(QJsonValue::Undefined);
}

QJsonValue kv_JSONObject(const QVariant &receiver)
{
    if (receiver.typeId() == QMetaType::QString)
        return kv_JSONObject(receiver.toString());
    if (receiver.typeId() == QMetaType::QByteArray)
        return kv_JSONObject(receiver.toByteArray());
    // Containers are converted directly, without a round trip through text.
    return containerOfVariant(receiver);
}
