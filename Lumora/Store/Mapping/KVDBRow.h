#pragma once

#include "KVDBValue.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace SQLite {
class Column;
} // namespace SQLite

// One row of a result, read by column position. The column readers are made once per
// statement run and read whichever row the statement stands on.
class KVDBRow {
public:
    explicit KVDBRow(const std::vector<SQLite::Column> &columns) : m_columns(columns) {}
    int count() const;
    KVDBValue value(int column) const;
    // Typed reads, as SQLite converts: NULL reads 0, 0.0 or a null text.
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;

private:
    const std::vector<SQLite::Column> &m_columns;
};
