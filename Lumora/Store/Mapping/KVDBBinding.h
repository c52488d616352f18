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

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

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
// The same straight from stored bytes (parsed in place, not copied first).
QJsonObject kvdb_unarchiveObject(QByteArrayView bytes);
QJsonArray kvdb_unarchiveArray(QByteArrayView bytes);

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

// One column of a record type: its name, kind and key flag, and how its value is read from and
// written to a record. The access is a plain function and the member (or accessors) it works
// on, kept in the column itself: reading a row costs one direct call per column, with nothing
// allocated for the column.
template <class T>
class KVDBColumn {
public:
    QString name;
    KVDBColumnKind kind = KVDBColumnKind::Text;
    bool primaryKey = false;

    // The record's value, as it is bound.
    KVDBValue get(const T &record) const { return m_get(m_access, record); }
    // Sets the record's field from a value.
    void set(T &record, const KVDBValue &value) const { m_set(m_access, record, value); }
    // Reads the cell of a result row straight into the record (the hot path of selects).
    void read(T &record, const KVDBRow &row, int column) const { m_read(m_access, record, row, column); }

    // A data member, or a getter and a setter: at most two pointers to member functions.
    struct Access {
        alignas(std::max_align_t) unsigned char bytes[4 * sizeof(void *)];
    };
    template <class P>
    static Access pack(const P &pointers)
    {
        static_assert(sizeof(P) <= sizeof(Access::bytes) && std::is_trivially_copyable_v<P>);
        Access access{};
        std::memcpy(access.bytes, &pointers, sizeof(P));
        return access;
    }
    template <class P>
    static P unpack(const Access &access)
    {
        P pointers;
        std::memcpy(&pointers, access.bytes, sizeof(P));
        return pointers;
    }

    Access m_access{};
    KVDBValue (*m_get)(const Access &, const T &) = nullptr;
    void (*m_set)(const Access &, T &, const KVDBValue &) = nullptr;
    void (*m_read)(const Access &, T &, const KVDBRow &, int) = nullptr;
    // A plain data member of a cell kind other than Other: its kind, and where it lies in a
    // record (asked of one record when the binding is made).
    KVDBCellKind m_cellKind = KVDBCellKind::Other;
    std::ptrdiff_t (*m_offset)(const Access &, const T &) = nullptr;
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
        // Data members lie at the same place in every record of the type.
        const T probe{};
        for (int i = 0; i < m_columns.size(); ++i) {
            const KVDBColumn<T> &c = m_columns[i];
            const bool plain = c.m_cellKind != KVDBCellKind::Other && c.m_offset;
            m_cells.push_back(plain ? KVDBCell{c.m_cellKind, c.m_offset(c.m_access, probe)} : KVDBCell{});
            if (!plain)
                m_otherColumns.push_back(i);
        }
    }

    const QList<KVDBColumn<T>> &columns() const { return m_columns; }
    const KVDBSchema &schema() const { return m_schema; }
    const KVDBColumn<T> *column(const QString &name) const
    {
        const int i = m_schema.indexOf(name);
        return i < 0 ? nullptr : &m_columns[i];
    }
    // Every column of the record from a result row whose columns are the binding's, in order
    // (the column list of selectSql).
    // Plain data members are read in runs, the other columns one by one between them, all in
    // declaration order.
    void readRow(T &record, const KVDBRow &row) const
    {
        const KVDBColumn<T> *c = m_columns.constData();
        const KVDBCell *cells = m_cells.data();
        int next = 0;
        for (const int other : m_otherColumns) {
            if (next < other)
                row.readCells(&record, cells, next, other);
            c[other].m_read(c[other].m_access, record, row, other);
            next = other + 1;
        }
        if (next < int(m_columns.size()))
            row.readCells(&record, cells, next, int(m_columns.size()));
    }

    // The statements every row write and read starts with, made once per table: they are
    // long (every column named), and bulk writes would otherwise rebuild them per row.
    // What an insert does with a row whose key is stored already: fail, replace it, or leave it.
    enum class OnConflict { Fail, Replace, Ignore };
    const KVDBStatement &insertStatement(const QString &table, OnConflict onConflict) const
    {
        return *statementsOf(table).insert[int(onConflict)];
    }
    // "SELECT <every column> FROM <table>", to be followed by a condition and an order.
    const KVDBStatement &selectStatement(const QString &table) const { return *statementsOf(table).select; }
    QString insertSql(const QString &table, OnConflict onConflict) const { return insertStatement(table, onConflict).sql(); }
    QString selectSql(const QString &table) const { return selectStatement(table).sql(); }
    // The column list, "c1","c2",... in declaration order.
    const QString &columnListSql() const { return m_columnList; }

private:
    struct TableStatements {
        QString table;
        std::unique_ptr<KVDBStatement> insert[3];
        std::unique_ptr<KVDBStatement> select;
    };
    // A binding serves one table, seldom a few: a short list, compared by name.
    const TableStatements &statementsOf(const QString &table) const
    {
        std::lock_guard lock(m_sqlMutex);
        for (const auto &t : m_tables) {
            if (t->table == table)
                return *t;
        }
        static const QString verbs[] = {QStringLiteral("INSERT INTO "), QStringLiteral("INSERT OR REPLACE INTO "),
                                        QStringLiteral("INSERT OR IGNORE INTO ")};
        auto made = std::make_unique<TableStatements>();
        made->table = table;
        for (int kind = 0; kind < 3; ++kind)
            made->insert[kind] = std::make_unique<KVDBStatement>(verbs[kind] + kvdb_quote(table) + QStringLiteral(" (")
                                                                 + m_columnList + QStringLiteral(") VALUES (")
                                                                 + m_placeholders + QLatin1Char(')'));
        made->select = std::make_unique<KVDBStatement>(QStringLiteral("SELECT ") + m_columnList + QStringLiteral(" FROM ")
                                                       + kvdb_quote(table));
        m_tables.push_back(std::move(made));
        return *m_tables.back();
    }

    mutable std::mutex m_sqlMutex;
    mutable std::vector<std::unique_ptr<TableStatements>> m_tables;
    QList<KVDBColumn<T>> m_columns;
    std::vector<KVDBCell> m_cells;   // per column
    std::vector<int> m_otherColumns; // columns read through their own function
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

// How a data member of this type is read in the loop over plain cells.
template <class F>
constexpr KVDBCellKind cellKindOf()
{
    if constexpr (std::is_same_v<F, bool>)
        return KVDBCellKind::Bool;
    else if constexpr ((std::is_integral_v<F> || std::is_enum_v<F>) && sizeof(F) == 4)
        return KVDBCellKind::Int32;
    else if constexpr ((std::is_integral_v<F> || std::is_enum_v<F>) && sizeof(F) == 8)
        return KVDBCellKind::Int64;
    else if constexpr (std::is_same_v<F, double>)
        return KVDBCellKind::Real;
    else if constexpr (std::is_same_v<F, QString>)
        return KVDBCellKind::Text;
    else
        return KVDBCellKind::Other;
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
        out = kvdb_unarchiveObject(row.bytes(i));
    else
        out = kvdb_unarchiveArray(row.bytes(i));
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
    using C = KVDBColumn<T>;
    using Member = F T::*;
    C c;
    c.name = QString::fromLatin1(name);
    c.kind = kvdb_detail::kindOf<F>();
    c.primaryKey = primaryKey;
    c.m_access = C::pack(member);
    c.m_get = [](const typename C::Access &a, const T &t) { return kvdb_detail::toValue(t.*C::template unpack<Member>(a)); };
    c.m_set = [](const typename C::Access &a, T &t, const KVDBValue &v) {
        kvdb_detail::fromValue(v, t.*C::template unpack<Member>(a));
    };
    c.m_read = [](const typename C::Access &a, T &t, const KVDBRow &row, int i) {
        kvdb_detail::fromRow(row, i, t.*C::template unpack<Member>(a));
    };
    c.m_cellKind = kvdb_detail::cellKindOf<F>();
    c.m_offset = [](const typename C::Access &a, const T &t) {
        return reinterpret_cast<const char *>(&(t.*C::template unpack<Member>(a))) - reinterpret_cast<const char *>(&t);
    };
    return c;
}

// A column read and written through accessors (for properties with a rule of their own).
template <class T, class F>
KVDBColumn<T> kvdb_column(const char *name, F (T::*getter)() const, void (T::*setter)(const F &),
                          bool primaryKey = false)
{
    using V = std::remove_cv_t<std::remove_reference_t<F>>;
    using C = KVDBColumn<T>;
    struct Accessors {
        F (T::*getter)() const;
        void (T::*setter)(const F &);
    };
    C c;
    c.name = QString::fromLatin1(name);
    c.kind = kvdb_detail::kindOf<V>();
    c.primaryKey = primaryKey;
    c.m_access = C::pack(Accessors{getter, setter});
    c.m_get = [](const typename C::Access &a, const T &t) {
        return kvdb_detail::toValue<V>((t.*C::template unpack<Accessors>(a).getter)());
    };
    c.m_set = [](const typename C::Access &a, T &t, const KVDBValue &v) {
        V value{};
        kvdb_detail::fromValue(v, value);
        (t.*C::template unpack<Accessors>(a).setter)(value);
    };
    c.m_read = [](const typename C::Access &a, T &t, const KVDBRow &row, int i) {
        V value{};
        kvdb_detail::fromRow(row, i, value);
        (t.*C::template unpack<Accessors>(a).setter)(std::move(value));
    };
    return c;
}

// A text column that keeps its place in the table but holds nothing of the record: always
// written as an empty text, never read back (for a secret that is kept elsewhere).
template <class T>
KVDBColumn<T> kvdb_emptyTextColumn(const char *name)
{
    using C = KVDBColumn<T>;
    C c;
    c.name = QString::fromLatin1(name);
    c.kind = KVDBColumnKind::Text;
    c.m_get = [](const typename C::Access &, const T &) { return KVDBValue(QStringLiteral("")); };
    c.m_set = [](const typename C::Access &, T &, const KVDBValue &) {};
    c.m_read = [](const typename C::Access &, T &, const KVDBRow &, int) {};
    return c;
}
