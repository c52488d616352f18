/*
 * Reads loosely typed JSON values strictly: text() hands numbers to integer(), so both accept the
 * same numeric range.
 */
#include "BodyValues.h"

#include <QRegularExpression>

#include <cmath>

namespace lumora {

std::optional<qint64> BodyValues::integer(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Below 2^53 (about 9.007e15) a double holds whole numbers exactly; 1.5 and 1e16 give
        // none.
        if (std::trunc(d) != d || std::fabs(d) > 9.0e15)
            return std::nullopt;
        return qint64(d);
    }
    if (!value.isString())
        return std::nullopt;
    // Eighteen digits, leading zeros counted, always fit a qint64, so the conversion below cannot
    // overflow.
    static const QRegularExpression re(QStringLiteral("^\\s*[+-]?\\d{1,18}\\s*$"));
    const QString s = value.toString();
    if (!re.match(s).hasMatch())
        return std::nullopt;
    return s.trimmed().toLongLong();
}

QString BodyValues::text(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // 42 becomes "42", while 1.5 falls through to the null string.
    if (const auto n = integer(value); n && value.isDouble())
        return QString::number(*n);
    return QString();
}

} // namespace lumora
