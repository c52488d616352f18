#pragma once

#include <QString>

// Why a statement failed, in the manner of QSqlError: SQLite's result code and extended code,
// its message, and the statement as the code wrote it. Values are always bound, never part of
// the statement, so the error carries none of them.
class KVDBError {
public:
    KVDBError() = default;
    KVDBError(int code, int extendedCode, QString message, QString statement)
        : m_code(code), m_extendedCode(extendedCode), m_message(std::move(message)), m_statement(std::move(statement))
    {
    }

    bool isValid() const { return m_code != 0; }
    int code() const { return m_code; }                 // SQLite's primary result code (SQLITE_CONSTRAINT, ...)
    int extendedCode() const { return m_extendedCode; } // SQLITE_CONSTRAINT_UNIQUE, ...
    const QString &message() const { return m_message; }
    const QString &statement() const { return m_statement; }
    // "<message> (code <code>/<extended>) in: <statement>"
    QString text() const;

private:
    int m_code = 0;
    int m_extendedCode = 0;
    QString m_message;
    QString m_statement;
};
