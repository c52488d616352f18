#pragma once

#include "KVDBValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>

struct sqlite3_stmt;

// Where a cell of a result row goes when its field is a plain data member of one of these
// types: the field's place in the record and how it is stored. Such cells are read in one loop
// (KVDBRow::readCells) instead of a call per column; Other fields are read by their column.
enum class KVDBCellKind : unsigned char {
    Other,
    Bool,  // bool: the integer is not 0
    Int32, // 32-bit integers and code sets: the low 32 bits of the integer
    Int64, // 64-bit integers and code sets
    Real,  // double
    Text,  // QString
};
struct KVDBCell {
    KVDBCellKind kind = KVDBCellKind::Other;
    std::ptrdiff_t offset = 0; // of the field from the start of the record
};

// One row of a result, read by column position: whichever row the statement stands on while
// the row handler runs (do not keep it past that call). A read of a column the result does not
// have answers as NULL and is noted: the run fails with SQLITE_RANGE once the handler returns.
class KVDBRow {
public:
    KVDBRow(sqlite3_stmt *statement, int columns) : m_statement(statement), m_columns(columns) {}
    int count() const { return m_columns; }
    // Whether a column the result does not have was read, and the first such.
    bool missed() const { return m_missedAny; }
    int missedColumn() const { return m_missed; }
    KVDBValue value(int column) const;
    // Typed reads, as SQLite converts: NULL reads 0, 0.0 or a null text.
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const; // converted from the stored UTF-8 once, straight into the text
    QByteArray blob(int column) const;
    // The stored bytes in place, without a copy: valid only while the handler runs; null for NULL.
    QByteArrayView bytes(int column) const;
    // The cells of columns [from, to) into the record's fields that cells[from, to) describe,
    // each as the typed read of its kind converts it; cells of kind Other are left alone.
    void readCells(void *record, const KVDBCell *cells, int from, int to) const;

private:
    // Whether the columns [from, to) are in the result; notes the first one that is not.
    bool has(int from, int to) const
    {
        if (from >= 0 && to <= m_columns)
            return true;
        if (!m_missedAny)
            m_missed = from < 0 ? from : m_columns;
        m_missedAny = true;
        return false;
    }
    bool has(int column) const { return has(column, column + 1); }

    sqlite3_stmt *m_statement;
    int m_columns;
    mutable bool m_missedAny = false;
    mutable int m_missed = 0;
};
