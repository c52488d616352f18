#pragma once

#include "KVDBBinding.h"
#include "KVDBConnection.h"
#include "KVDBSql.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>

// A handle on one table of one open connection, bound to the record type of its rows. A
// handle without a connection (no database open) fails every write and yields no rows.
// The record type T declares its columns with a static dbBinding().
template <class T>
class KVDBTable {
public:
    using Ptr = std::shared_ptr<T>;
    using List = QList<Ptr>;

    KVDBTable() = default;
    KVDBTable(std::shared_ptr<KVDBConnection> connection, QString name)
        : m_connection(std::move(connection)), m_name(std::move(name))
    {
    }

    bool isValid() const { return m_connection != nullptr; }
    const QString &name() const { return m_name; }
    const std::shared_ptr<KVDBConnection> &connection() const { return m_connection; }
    static const KVDBBinding<T> &binding() { return T::dbBinding(); }

    using OnConflict = typename KVDBBinding<T>::OnConflict;

    // Inserts the whole row; fails on a key already stored.
    bool insert(const T &record) const { return insertRow(record, OnConflict::Fail); }
    // Inserts the whole row, replacing a row with the same key.
    bool insertOrReplace(const T &record) const { return insertRow(record, OnConflict::Replace); }
    // Inserts the whole row unless a row with the same key is stored: whether it went in, or
    // none when the statement failed.
    std::optional<bool> insertIfAbsent(const T &record) const
    {
        if (!m_connection)
            return std::nullopt;
        std::lock_guard lock(m_connection->mutex()); // the change count is this statement's
        if (!insertRow(record, OnConflict::Ignore))
            return std::nullopt;
        return m_connection->changes() > 0;
    }
    // Inserts every record in one transaction, in list order; all or nothing.
    bool insert(const List &records, bool replace = false) const
    {
        if (!m_connection)
            return false;
        return m_connection->runTransaction([&] {
            for (const auto &r : records) {
                if (!r || !insertRow(*r, replace ? OnConflict::Replace : OnConflict::Fail))
                    return false;
            }
            return true;
        });
    }

    // Sets the named columns, their values taken from the record through its getters, on the
    // rows that match.
    bool update(const QStringList &columns, const T &from, const KVDBCondition &where = {}) const
    {
        if (!m_connection || columns.isEmpty())
            return false;
        QStringList sets;
        QList<KVDBValue> values;
        for (const auto &name : columns) {
            const KVDBColumn<T> *c = binding().column(name);
            if (!c)
                return false;
            sets.append(kvdb_quote(name) + QStringLiteral(" = ?"));
            values.append(c->get(from));
        }
        QString sql = QStringLiteral("UPDATE ") + kvdb_quote(m_name) + QStringLiteral(" SET ") + sets.join(QLatin1Char(','));
        appendWhere(sql, values, where);
        return m_connection->execute(sql, values);
    }

    bool remove(const KVDBCondition &where = {}) const
    {
        if (!m_connection)
            return false;
        QString sql = QStringLiteral("DELETE FROM ") + kvdb_quote(m_name);
        QList<KVDBValue> values;
        appendWhere(sql, values, where);
        return m_connection->execute(sql, values);
    }

    // Rows as new records; no list when there is no connection or the statement fails.
    std::optional<List> select(const KVDBCondition &where = {}, const QList<KVDBOrder> &order = {},
                               qint64 limit = -1, qint64 offset = 0) const
    {
        if (!m_connection)
            return std::nullopt;
        QString sql = binding().selectSql(m_name);
        QList<KVDBValue> values;
        appendWhere(sql, values, where);
        sql += kvdb_orderSql(order);
        if (limit >= 0 || offset > 0) {
            sql += QStringLiteral(" LIMIT ? OFFSET ?");
            values.append(KVDBValue(limit));
            values.append(KVDBValue(offset));
        }
        List rows;
        const qsizetype expected = limit > 0 ? qsizetype(std::min<qint64>(limit, kMaxBlock)) : 0;
        rows.reserve(expected);
        if (!m_connection->execute(sql, values, recordReader(rows, expected)))
            return std::nullopt;
        return rows;
    }

    // The text of a select of whole records from a table: every column, the condition (its "?"
    // marks bound at each run), the order, and "LIMIT ? OFFSET ?" when limited. For a statement
    // made once where it is written:
    //   static const KVDBStatement kPage(KVDBTable<T>::selectText(name, "\"chatId\" = ?", order, true));
    static QString selectText(const QString &table, const QString &where = {}, const QList<KVDBOrder> &order = {},
                              bool limited = false)
    {
        QString sql = binding().selectSql(table);
        if (!where.isEmpty())
            sql += QStringLiteral(" WHERE ") + where;
        sql += kvdb_orderSql(order);
        if (limited)
            sql += QStringLiteral(" LIMIT ? OFFSET ?");
        return sql;
    }
    // Rows as new records by such a statement (of this table), its values bound in order.
    std::optional<List> select(const KVDBStatement &statement, const QList<KVDBValue> &values = {}) const
    {
        if (!m_connection)
            return std::nullopt;
        List rows;
        const qsizetype expected = statement.lastRowCount();
        rows.reserve(expected);
        if (!m_connection->execute(statement, values, recordReader(rows, expected)))
            return std::nullopt;
        statement.setLastRowCount(rows.size());
        return rows;
    }

    // Only the named columns (in that order) of the matching rows, each row to the handler;
    // false when there is no connection or the statement fails.
    bool selectColumns(const QStringList &columns, const KVDBConnection::RowHandler &onRow,
                       const KVDBCondition &where = {}, const QList<KVDBOrder> &order = {}) const
    {
        if (!m_connection || columns.isEmpty())
            return false;
        QStringList names;
        for (const auto &name : columns) {
            if (!binding().column(name))
                return false;
            names.append(kvdb_quote(name));
        }
        QString sql = QStringLiteral("SELECT ") + names.join(QLatin1Char(',')) + QStringLiteral(" FROM ") + kvdb_quote(m_name);
        QList<KVDBValue> values;
        appendWhere(sql, values, where);
        sql += kvdb_orderSql(order);
        return m_connection->execute(sql, values, onRow);
    }

    // The first row, or none.
    Ptr selectOne(const KVDBCondition &where = {}, const QList<KVDBOrder> &order = {}) const
    {
        const auto rows = select(where, order, 1);
        return rows && !rows->isEmpty() ? rows->first() : nullptr;
    }

    // One column (or expression of columns written in the code) of the first row, or none.
    std::optional<KVDBValue> selectValue(const QString &expression, const KVDBCondition &where = {},
                                         const QList<KVDBOrder> &order = {}) const
    {
        if (!m_connection)
            return std::nullopt;
        QString sql = QStringLiteral("SELECT ") + expression + QStringLiteral(" FROM ") + kvdb_quote(m_name);
        QList<KVDBValue> values;
        appendWhere(sql, values, where);
        sql += kvdb_orderSql(order) + QStringLiteral(" LIMIT 1");
        std::optional<KVDBValue> result;
        if (!m_connection->execute(sql, values, [&](const KVDBRow &row) { result = row.value(0); }))
            return std::nullopt;
        return result;
    }

private:
    bool insertRow(const T &record, OnConflict onConflict) const
    {
        if (!m_connection)
            return false;
        // The values' list is kept per thread: a bulk insert allocates it once, not per row.
        thread_local QList<KVDBValue> values;
        values.clear();
        const auto &columns = binding().columns();
        values.reserve(columns.size());
        for (const auto &c : columns)
            values.append(c.get(record));
        const bool ok = m_connection->execute(binding().insertStatement(m_name, onConflict), values);
        values.clear(); // no texts held past the call
        return ok;
    }

    // Makes a record of each row, all columns in the binding's order. Records are made in blocks,
    // one allocation each (a block lives as long as any of its records), from one record up to
    // kMaxBlock as the read goes on, or at once as many as the last run of the statement gave:
    // a read of thousands of rows allocates a few dozen times, not once per row, and a short
    // read makes few spare ones.
    static constexpr qsizetype kMaxBlock = 256;
    static KVDBConnection::RowHandler recordReader(List &rows, qsizetype expected = 0)
    {
        return [&rows, block = std::shared_ptr<T[]>(), used = qsizetype(0), size = qsizetype(0),
                next = qBound<qsizetype>(1, expected, kMaxBlock)](const KVDBRow &row) mutable {
            if (used == size) {
                block = std::make_shared<T[]>(size_t(next));
                size = next;
                used = 0;
                next = std::min(next * 2, kMaxBlock);
            }
            T &record = block[used++];
            binding().readRow(record, row);
            rows.append(Ptr(block, &record));
        };
    }

    static void appendWhere(QString &sql, QList<KVDBValue> &values, const KVDBCondition &where)
    {
        if (where.isEmpty())
            return;
        sql += QStringLiteral(" WHERE ") + where.sql();
        values.append(where.values());
    }

    std::shared_ptr<KVDBConnection> m_connection;
    QString m_name;
};
