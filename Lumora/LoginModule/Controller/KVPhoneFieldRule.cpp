/*
 * Turns each edit of a phone number into the text and cursor to show, keeping no state: the edit
 * is reduced to digits, checked against the limit and grouped again, while the cursor is carried
 * over as a count of digits.
 */
#include "KVPhoneFieldRule.h"

namespace {
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
} // namespace

QString KVPhoneFieldRule::digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text)
        if (isDigit(c))
            digits.append(c);
    return digits;
}

QString KVPhoneFieldRule::grouped(const QString &digits)
{
    QString text;
    for (int i = 0; i < digits.size(); ++i) {
        if (i == 3 || i == 7)
            text.append(QLatin1Char(' '));
        text.append(digits.at(i));
    }
    return text;
}

KVPhoneFieldRule::Result KVPhoneFieldRule::apply(const QString &edited, int cursor, const QString &previous, int previousCursor)
{
    cursor = qBound(0, cursor, int(edited.size()));
    // Digits before the cursor: where it stands among the digits.
    int digitsBeforeCursor = 0;
    for (int i = 0; i < cursor; ++i)
        if (isDigit(edited.at(i)))
            ++digitsBeforeCursor;
    const QString digits = digitsOf(edited);
    if (digits.size() > kMaxDigits)
        return Result{false, previous, qBound(0, previousCursor, int(previous.size())), int(digitsOf(previous).size())};
    // A space counts only when a digit after it precedes the cursor: 4 digits give 4 + 1 = 5 in
    // "138 0", while 3 stay at 3.
    const int spacesBefore = (digitsBeforeCursor > 3 ? 1 : 0) + (digitsBeforeCursor > 7 ? 1 : 0);
    return Result{true, grouped(digits), digitsBeforeCursor + spacesBefore, int(digits.size())};
}
