/*
 * Converts a stored value to whichever type the caller asks for, leaving the value unchanged. Each
 * method switches on the held type, and no conversion reports failure: NULL and unparsable text
 * read as 0 in the numeric methods.
 */
#include "KVDBValue.h"

#include <QLocale>

#include <cmath>
#include <limits>

qint64 KVDBValue::toInt64() const
{
    switch (type()) {
    case Type::Integer: return std::get<qint64>(m_value);
    case Type::Real: {
        // Cut toward zero; values beyond the 64-bit range saturate, NaN is 0.
        const double d = std::get<double>(m_value);
        if (std::isnan(d))
            return 0;
        // The cast is undefined outside the range. 2^63 is exact as a double but one above the
        // largest qint64, hence >= here, while -2^63 itself fits, hence < below.
        if (d >= 9223372036854775808.0)
            return std::numeric_limits<qint64>::max();
        if (d < -9223372036854775808.0)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(d);
    }
    // Text must be a whole integer: "12.7" gives 0, though the real 12.7 gives 12.
    case Type::Text: return std::get<QString>(m_value).toLongLong();
    case Type::Blob: return QString::fromUtf8(std::get<QByteArray>(m_value)).toLongLong();
    case Type::Null: break;
    }
    return 0;
}

double KVDBValue::toDouble() const
{
    switch (type()) {
    case Type::Integer: return static_cast<double>(std::get<qint64>(m_value));
    case Type::Real: return std::get<double>(m_value);
    case Type::Text: return std::get<QString>(m_value).toDouble();
    case Type::Blob: return QString::fromUtf8(std::get<QByteArray>(m_value)).toDouble();
    case Type::Null: break;
    }
    return 0;
}

QString KVDBValue::toString() const
{
    switch (type()) {
    case Type::Integer: return QString::number(std::get<qint64>(m_value));
    // Fewest digits that read back as the same double: 0.1 gives "0.1".
    case Type::Real: return QString::number(std::get<double>(m_value), 'g', QLocale::FloatingPointShortest);
    case Type::Text: return std::get<QString>(m_value);
    case Type::Blob: return QString::fromUtf8(std::get<QByteArray>(m_value));
    case Type::Null: break;
    }
    return {};
}

QByteArray KVDBValue::toBlob() const
{
    switch (type()) {
    case Type::Blob: return std::get<QByteArray>(m_value);
    case Type::Text: return std::get<QString>(m_value).toUtf8();
    case Type::Null: return {};
    // Numbers become their decimal text, so 42 gives the two bytes "42".
    default: return toString().toUtf8();
    }
}
