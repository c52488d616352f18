/*
 * Each named check hands its own pattern to matches(), which compiles it and searches the text.
 * Whether a check judges the whole text or just a part of it therefore rests on the anchors in its
 * pattern.
 */
#include "KVRegularExpression.h"

#include <QRegularExpression>

bool KVRegularExpression::matches(const QString &pattern, const QString &text)
{
    const QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    if (!expression.isValid())
        return false;
    // A match that exceeds the engine's limits ends without a match.
    return expression.match(text).hasMatch();
}

bool KVRegularExpression::isPhoneNumber(const QString &text)
{
    return matches(QStringLiteral("^1[3|4|5|6|7|8|9]{1}[0-9]{9}$"), text);
}

bool KVRegularExpression::detectionIsEmailQualified(const QString &text)
{
    return matches(QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}"), text);
}

bool KVRegularExpression::detectionIsIdCardNumberQualified(const QString &text)
{
    return matches(QStringLiteral("^\\d{15}|\\d{18}$"), text);
}

bool KVRegularExpression::detectionIsPasswordQualified(const QString &text)
{
    // One letter, one word character and 5 to 17 others make a total length of 7 to 19.
    return matches(QStringLiteral("^[a-zA-Z]\\w.{5,17}$"), text);
}

bool KVRegularExpression::detectionIsIPAddress(const QString &text)
{
    return matches(QStringLiteral("((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)"), text);
}

bool KVRegularExpression::detectionIsAllNumber(const QString &text)
{
    // The star also accepts an empty text, whereas the alphabet check below needs at least one
    // letter.
    return matches(QStringLiteral("^[0-9]*$"), text);
}

bool KVRegularExpression::detectionIsEnglishAlphabet(const QString &text)
{
    return matches(QStringLiteral("^[A-Za-z]+$"), text);
}

bool KVRegularExpression::detectionIsUrl(const QString &text)
{
    return matches(
        QStringLiteral("\\b(([\\w-]+://?|www[.])[^\\s()<>]+(?:\\([\\w\\d]+\\)|([^[:punct:]\\s]|/)))"), text);
}

bool KVRegularExpression::detectionIsChinese(const QString &text)
{
    return matches(QStringLiteral("[一-龥]+"), text);
}

bool KVRegularExpression::detectionNormalText(const QString &normalText, const QString &highLightText)
{
    // The arguments change places here: the second one is the pattern. An empty highlight text is
    // a valid pattern that matches any text.
    return matches(highLightText, normalText);
}
