#pragma once

#include "KVDBRow.h"
#include "KVDBSql.h"
#include "KVDBValue.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <type_traits>

// How a record type maps to a table: its columns in declaration order (name, kind, getter,
// setter), a named multi-column primary key or a column's own primary key, and indexes.

enum class KVDBColumnKind {
    Integer32, // 32-bit integers and booleans
    Integer64, // 64-bit integers and code sets
    Real,      // doubles
    Text,      // texts
    Object,    // dictionaries and arrays, archived as one JSON value
};

// The declared SQLite type of a column kind.
QString kvdb_declaredType(KVDBColumnKind kind);

// Dictionaries and arrays are archived as compact JSON; an empty one is stored as NULL and
// reads back empty.
KVDBValue kvdb_archive(const QJsonObject &object);
KVDBValue kvdb_archive(const QJsonArray &array);
QJsonObject kvdb_unarchiveObject(const KVDBValue &value);
QJsonArray kvdb_unarchiveArray(const KVDBValue &value);

// The table-independent part of a binding: what CREATE TABLE needs.
struct KVDBSchemaColumn {
    QString name;
    KVDBColumnKind kind = KVDBColumnKind::Text;
    bool primaryKey = false; // the column's own primary key (no order, no autoincrement)
};

struct KVDBIndex {
    QString suffix;      // the full index name is the table name followed by this suffix
    QStringList columns; // in index order
};

struct KVDBSchema {
    QList<KVDBSchemaColumn> columns;
    QString constraintName;     // a named table constraint ...
    QStringList constraintKeys; // ... making these columns the primary key
    QList<KVDBIndex> indexes;

    int indexOf(const QString &column) const;
    QString columnListSql() const; // "c1","c2",...
    QString placeholdersSql() const; // ?,?,...
};

template <class T>
struct KVDBColumn {
    QString name;
    KVDBColumnKind kind = KVDBColumnKind::Text;
    bool primaryKey = false;
    std::function<KVDBValue(const T &)> get;
    std::function<void(T &, const KVDBValue &)> set;
    // Reads the column of a result row straight into the record (the hot path of selects);
    // without it the value goes through set.
    std::function<void(T &, const KVDBRow &, int)> read;
};

template <class T>
class KVDBBinding {
public:
    KVDBBinding(QList<KVDBColumn<T>> columns, QString constraintName = {}, QStringList constraintKeys = {},
                QList<KVDBIndex> indexes = {})
        : m_columns(std::move(columns))
    {
        for (const auto &c : m_columns)
            m_schema.columns.append({c.name, c.kind, c.primaryKey});
        m_schema.constraintName = std::move(constraintName);
        m_schema.constraintKeys = std::move(constraintKeys);
        m_schema.indexes = std::move(indexes);
        m_columnList = m_schema.columnListSql();
        m_placeholders = m_schema.placeholdersSql();
    }

    const QList<KVDBColumn<T>> &columns() const { return m_columns; }
    const KVDBSchema &schema() const { return m_schema; }
    const KVDBColumn<T> *column(const QString &name) const
    {
        const int i = m_schema.indexOf(name);
        return i < 0 ? nullptr : &m_columns[i];
    }

    // The statements every row write and read starts with, made once per table: they are
    // long (every column named), and bulk writes would otherwise rebuild them per row.
    // What an insert does with a row whose key is stored already: fail, replace it, or leave it.
    enum class OnConflict { Fail, Replace, Ignore };
    QString insertSql(const QString &table, OnConflict onConflict) const
    {
        static const QString verbs[] = {QStringLiteral("INSERT INTO "), QStringLiteral("INSERT OR REPLACE INTO "),
                                        QStringLiteral("INSERT OR IGNORE INTO ")};
        const int kind = int(onConflict);
        std::lock_guard lock(m_sqlMutex);
        QString &sql = m_insertSql[kind][table];
        if (sql.isEmpty())
            sql = verbs[kind] + kvdb_quote(table) + QStringLiteral(" (") + m_columnList + QStringLiteral(") VALUES (")
                + m_placeholders + QLatin1Char(')');
        return sql;
    }
    QString selectSql(const QString &table) const
    {
        std::lock_guard lock(m_sqlMutex);
        QString &sql = m_selectSql[table];
        if (sql.isEmpty())
            sql = QStringLiteral("SELECT ") + m_columnList + QStringLiteral(" FROM ") + kvdb_quote(table);
        return sql;
    }

private:
    mutable std::mutex m_sqlMutex;
    mutable QHash<QString, QString> m_insertSql[3];
    mutable QHash<QString, QString> m_selectSql;
    QList<KVDBColumn<T>> m_columns;
    KVDBSchema m_schema;
    QString m_columnList;
    QString m_placeholders;
};

namespace kvdb_detail {

template <class F>
constexpr KVDBColumnKind kindOf()
{
    if constexpr (std::is_same_v<F, bool>)
        return KVDBColumnKind::Integer32;
    else if constexpr (std::is_enum_v<F>)
        return sizeof(F) <= 4 ? KVDBColumnKind::Integer32 : KVDBColumnKind::Integer64;
    else if constexpr (std::is_integral_v<F>)
        return sizeof(F) <= 4 ? KVDBColumnKind::Integer32 : KVDBColumnKind::Integer64;
    else if constexpr (std::is_floating_point_v<F>)
        return KVDBColumnKind::Real;
    else if constexpr (std::is_same_v<F, QString>)
        return KVDBColumnKind::Text;
    else if constexpr (std::is_same_v<F, QJsonObject> || std::is_same_v<F, QJsonArray>)
        return KVDBColumnKind::Object;
    else
        static_assert(sizeof(F) == 0, "no column kind for this field type");
}

template <class F>
KVDBValue toValue(const F &v)
{
    if constexpr (std::is_same_v<F, bool>)
        return KVDBValue(v ? 1 : 0);
    else if constexpr (std::is_integral_v<F> || std::is_enum_v<F> || std::is_floating_point_v<F>
                       || std::is_same_v<F, QString>)
        return KVDBValue(v);
    else
        return kvdb_archive(v);
}

// Reads a cell of a result row into a field.
template <class F>
void fromRow(const KVDBRow &row, int i, F &out)
{
    if constexpr (std::is_same_v<F, bool>)
        out = row.int64(i) != 0;
    else if constexpr (std::is_integral_v<F> || std::is_enum_v<F>)
        out = static_cast<F>(row.int64(i));
    else if constexpr (std::is_floating_point_v<F>)
        out = row.real(i);
    else if constexpr (std::is_same_v<F, QString>)
        out = row.text(i);
    else if constexpr (std::is_same_v<F, QJsonObject>)
        out = kvdb_unarchiveObject(KVDBValue::blob(row.blob(i)));
    else
        out = kvdb_unarchiveArray(KVDBValue::blob(row.blob(i)));
}

template <class F>
void fromValue(const KVDBValue &v, F &out)
{
    if constexpr (std::is_same_v<F, bool>)
        out = v.toInt64() != 0;
    else if constexpr (std::is_integral_v<F> || std::is_enum_v<F>)
        out = static_cast<F>(v.toInt64()); // a 32-bit field keeps the low 32 bits
    else if constexpr (std::is_floating_point_v<F>)
        out = v.toDouble();
    else if constexpr (std::is_same_v<F, QString>)
        out = v.toString();
    else if constexpr (std::is_same_v<F, QJsonObject>)
        out = kvdb_unarchiveObject(v);
    else
        out = kvdb_unarchiveArray(v);
}

} // namespace kvdb_detail

// A column over a data member; the kind follows the member's type.
template <class T, class F>
KVDBColumn<T> kvdb_column(const char *name, F T::*member, bool primaryKey = false)
{
    KVDBColumn<T> c;
    c.name = QString::fromLatin1(name);
    c.kind = kvdb_detail::kindOf<F>();
    c.primaryKey = primaryKey;
    c.get = [member](const T &t) { return kvdb_detail::toValue(t.*member); };
    c.set = [member](T &t, const KVDBValue &v) { kvdb_detail::fromValue(v, t.*member); };
    c.read = [member](T &t, const KVDBRow &row, int i) { kvdb_detail::fromRow(row, i, t.*member); };
    return c;
}

// A column read and written through accessors (for properties with a rule of their own).
template <class T, class F>
KVDBColumn<T> kvdb_column(const char *name, F (T::*getter)() const, void (T::*setter)(const F &),
                          bool primaryKey = false)
{
    using V = std::remove_cv_t<std::remove_reference_t<F>>;
    KVDBColumn<T> c;
    c.name = QString::fromLatin1(name);
    c.kind = kvdb_detail::kindOf<V>();
    c.primaryKey = primaryKey;
    c.get = [getter](const T &t) { return kvdb_detail::toValue<V>((t.*getter)()); };
    c.set = [setter](T &t, const KVDBValue &v) {
        V value{};
        kvdb_detail::fromValue(v, value);
        (t.*setter)(value);
    };
    c.read = [setter](T &t, const KVDBRow &row, int i) {
        V value{};
        kvdb_detail::fromRow(row, i, value);
        (t.*setter)(value);
    };
    return c;
}
