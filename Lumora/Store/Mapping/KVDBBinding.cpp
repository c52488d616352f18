/*
 * Supplies the parts of the record mapping that do not depend on the record type: column types,
 * the JSON form of dictionaries and arrays, and the pieces of SQL text. The column list and the
 * placeholders both follow the order of columns, which keeps bound values and read cells matched
 * to their names.
 */
#include "KVDBBinding.h"

#include "KVDBSql.h"

QString kvdb_declaredType(KVDBColumnKind kind)
{
    switch (kind) {
    case KVDBColumnKind::Integer32:
    case KVDBColumnKind::Integer64: return QStringLiteral("INTEGER");
    case KVDBColumnKind::Real: return QStringLiteral("REAL");
    case KVDBColumnKind::Text: return QStringLiteral("TEXT");
    case KVDBColumnKind::Object: return QStringLiteral("BLOB");
    }
    // Reached only by a value outside the enumeration.
    return QStringLiteral("BLOB");
}

KVDBValue kvdb_archive(const QJsonObject &object)
{
    if (object.isEmpty())
        return {};
    return KVDBValue::blob(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

KVDBValue kvdb_archive(const QJsonArray &array)
{
    if (array.isEmpty())
        return {};
    return KVDBValue::blob(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QJsonObject kvdb_unarchiveObject(const KVDBValue &value)
{
    if (value.isNull())
        return {};
    // Bytes that are not a JSON object read back as an empty one, with no error reported.
    return QJsonDocument::fromJson(value.toBlob()).object();
}

QJsonArray kvdb_unarchiveArray(const KVDBValue &value)
{
    if (value.isNull())
        return {};
    return QJsonDocument::fromJson(value.toBlob()).array();
}

QJsonObject kvdb_unarchiveObject(QByteArrayView bytes)
{
    if (bytes.isNull())
        return {};
    // The array only wraps the caller's bytes, so they must stay valid until the parse is done.
    return QJsonDocument::fromJson(QByteArray::fromRawData(bytes.data(), bytes.size())).object();
}

QJsonArray kvdb_unarchiveArray(QByteArrayView bytes)
{
    if (bytes.isNull())
        return {};
    return QJsonDocument::fromJson(QByteArray::fromRawData(bytes.data(), bytes.size())).array();
}

int KVDBSchema::indexOf(const QString &column) const
{
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].name == column)
            return i;
    }
    // Callers test for -1 before using the result as an index.
    return -1;
}

QString KVDBSchema::columnListSql() const
{
    QStringList names;
    for (const auto &c : columns)
        names.append(kvdb_quote(c.name));
    return names.join(QLatin1Char(','));
}

QString KVDBSchema::placeholdersSql() const
{
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(QLatin1Char(','));
}
