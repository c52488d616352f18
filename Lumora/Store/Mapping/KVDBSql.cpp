/*
 * Builds the SQL fragments that the table code joins into statements: quoted names, conditions and
 * an ORDER BY clause. A condition carries its text and its bound values together, and combining
 * two keeps marks and values in step. Lists of values or rows are turned into JSON and bound as a
 * single parameter.
 */
#include "KVDBSql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <atomic>

QString kvdb_quote(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

KVDBStatement::KVDBStatement(QString sql) : m_sql(std::move(sql))
{
    // One counter serves the whole process and counts up from 0, so a connection can use the
    // number as an index. Relaxed order is enough because only uniqueness matters.
    static std::atomic<int> next{0};
    m_slot = next.fetch_add(1, std::memory_order_relaxed);
}

KVDBCondition KVDBCondition::combine(const KVDBCondition &other, const char *op) const
{
    if (isEmpty())
        return other;
    if (other.isEmpty())
        return *this;
    QList<KVDBValue> values = m_values;
    values.append(other.m_values);
    // The left side's values come first, as its marks do. The parentheses keep a || b whole inside
    // a later &&. All three texts go in by one arg() call, so a "%1" within a condition is not
    // replaced.
    return KVDBCondition(QStringLiteral("(%1 %2 %3)").arg(m_sql, QLatin1String(op), other.m_sql), values);
}

KVDBCondition KVDBCol::compare(const char *op, const KVDBValue &v) const
{
    return KVDBCondition(kvdb_quote(m_name) + QLatin1Char(' ') + QLatin1String(op) + QStringLiteral(" ?"), {v});
}

namespace {
QJsonArray jsonArray(const QList<KVDBValue> &values)
{
    QJsonArray array;
    for (const auto &v : values) {
        switch (v.type()) {
        case KVDBValue::Type::Integer: array.append(v.toInt64()); break;
        case KVDBValue::Type::Real: array.append(v.toDouble()); break;
        case KVDBValue::Type::Text:
        case KVDBValue::Type::Blob: array.append(v.toString()); break;
        case KVDBValue::Type::Null: array.append(QJsonValue::Null); break;
        }
    }
    return array;
}

QString compactJson(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}
} // namespace

KVDBCondition KVDBCol::in(const QList<KVDBValue> &values) const
{
    // An empty list binds "[]", which gives no rows, so the condition matches nothing.
    return KVDBCondition(kvdb_quote(m_name) + QStringLiteral(" IN (SELECT value FROM json_each(?))"),
                         {compactJson(jsonArray(values))});
}

KVDBCondition kvdb_rowIn(const QStringList &columns, const QList<QList<KVDBValue>> &rows)
{
    QJsonArray array;
    for (const auto &row : rows)
        array.append(jsonArray(row));
    QStringList names, cells;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        names.append(kvdb_quote(columns[i]));
        // For the row [7,9], column 0 reads '$[0]', which is 7, and column 1 reads '$[1]', which
        // is 9.
        cells.append(QStringLiteral("json_extract(value, '$[%1]')").arg(i));
    }
    return KVDBCondition(QLatin1Char('(') + names.join(QLatin1Char(',')) + QStringLiteral(") IN (SELECT ")
                             + cells.join(QStringLiteral(", ")) + QStringLiteral(" FROM json_each(?))"),
                         {compactJson(array)});
}

QString kvdb_orderSql(const QList<KVDBOrder> &order)
{
    if (order.isEmpty())
        return {};
    QStringList terms;
    for (const auto &o : order)
        terms.append(kvdb_quote(o.column) + (o.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")));
    return QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
}
