#pragma once

#include "KVDBValue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

// Pieces of SQL text. Only names written in the code (tables, columns, indexes) ever become
// SQL text; every value, lists included, is a bound parameter.

// "name" with embedded quotes doubled.
QString kvdb_quote(const QString &name);

// A statement whose text is made once, where it is written (a static, or a member of something
// made once): each connection prepares it on first use and finds it again by its number, without
// rebuilding or hashing the text. Its values are bound at each run.
class KVDBStatement {
public:
    explicit KVDBStatement(QString sql);
    KVDBStatement(const KVDBStatement &) = delete;
    KVDBStatement &operator=(const KVDBStatement &) = delete;

    const QString &sql() const { return m_sql; }
    int slot() const { return m_slot; } // unique in the process
    // How many rows its last run gave: a read reserves that much for the next.
    qsizetype lastRowCount() const { return m_lastRowCount.load(std::memory_order_relaxed); }
    void setLastRowCount(qsizetype rows) const { m_lastRowCount.store(rows, std::memory_order_relaxed); }

private:
    QString m_sql;
    int m_slot;
    mutable std::atomic<qsizetype> m_lastRowCount{0};
};

// A condition: SQL text with "?" marks and the values bound to them, in order. An empty
// condition matches every row.
class KVDBCondition {
public:
    KVDBCondition() = default;
    KVDBCondition(QString sql, QList<KVDBValue> values) : m_sql(std::move(sql)), m_values(std::move(values)) {}

    bool isEmpty() const { return m_sql.isEmpty(); }
    const QString &sql() const { return m_sql; }
    const QList<KVDBValue> &values() const { return m_values; }

    KVDBCondition operator&&(const KVDBCondition &other) const { return combine(other, "AND"); }
    KVDBCondition operator||(const KVDBCondition &other) const { return combine(other, "OR"); }

private:
    KVDBCondition combine(const KVDBCondition &other, const char *op) const;

    QString m_sql;
    QList<KVDBValue> m_values;
};

// A column in a condition: KVDBCol("chatId") == 7 && KVDBCol("status") != 0.
class KVDBCol {
public:
    explicit KVDBCol(const char *name) : m_name(QString::fromLatin1(name)) {}
    explicit KVDBCol(QString name) : m_name(std::move(name)) {}

    KVDBCondition operator==(const KVDBValue &v) const { return compare("=", v); }
    KVDBCondition operator!=(const KVDBValue &v) const { return compare("!=", v); }
    KVDBCondition operator<(const KVDBValue &v) const { return compare("<", v); }
    KVDBCondition operator<=(const KVDBValue &v) const { return compare("<=", v); }
    KVDBCondition operator>(const KVDBValue &v) const { return compare(">", v); }
    KVDBCondition operator>=(const KVDBValue &v) const { return compare(">=", v); }
    // Membership in a list of any length: the list is bound as one JSON array and read back
    // by json_each, so the SQL text does not depend on the data.
    KVDBCondition in(const QList<KVDBValue> &values) const;

    const QString &name() const { return m_name; }

private:
    KVDBCondition compare(const char *op, const KVDBValue &v) const;
    QString m_name;
};

// Membership of a row of several columns in a list of rows of any length:
// ("a","b") IN ((1, 2), (3, 4)). The list is bound as one JSON array of arrays.
KVDBCondition kvdb_rowIn(const QStringList &columns, const QList<QList<KVDBValue>> &rows);

struct KVDBOrder {
    QString column;
    bool descending = false;

    static KVDBOrder asc(const char *c) { return {QString::fromLatin1(c), false}; }
    static KVDBOrder desc(const char *c) { return {QString::fromLatin1(c), true}; }
};

QString kvdb_orderSql(const QList<KVDBOrder> &order); // " ORDER BY ..." or empty
