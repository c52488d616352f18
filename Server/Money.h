#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>

namespace lumora::money {

// Amounts of money are kept as whole cents (fen); the wire carries yuan as decimal text.

// "12", "12.5" or "12.50" (at most two decimals, no sign) as cents; none for anything else.
inline std::optional<qint64> parse(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,12})(?:\\.(\\d{1,2}))?$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    qint64 cents = m.captured(1).toLongLong() * 100;
    const QString fraction = m.captured(2);
    if (!fraction.isEmpty())
        cents += fraction.size() == 1 ? fraction.toLongLong() * 10 : fraction.toLongLong();
    return cents;
}

// Cents as yuan text: "0" and "12" when whole, else two decimals ("12.50", "-3.05").
inline QString format(qint64 cents)
{
    const QString sign = cents < 0 ? QStringLiteral("-") : QString();
    const qint64 v = cents < 0 ? -cents : cents;
    if (v % 100 == 0)
        return sign + QString::number(v / 100);
    return sign + QStringLiteral("%1.%2").arg(v / 100).arg(v % 100, 2, 10, QLatin1Char('0'));
}

} // namespace lumora::money
