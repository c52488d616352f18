#pragma once

#include "KVDBValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

struct sqlite3_stmt;

// One row of a result, read by column position: whichever row the statement stands on while
// the row handler runs (do not keep it past that call).
class KVDBRow {
public:
    explicit KVDBRow(sqlite3_stmt *statement) : m_statement(statement) {}
    int count() const;
    KVDBValue value(int column) const;
    // Typed reads, as SQLite converts: NULL reads 0, 0.0 or a null text.
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const; // converted from the stored UTF-8 once, straight into the text
    QByteArray blob(int column) const;
    // The stored bytes in place, without a copy: valid only while the handler runs; null for NULL.
    QByteArrayView bytes(int column) const;

private:
    sqlite3_stmt *m_statement;
};
