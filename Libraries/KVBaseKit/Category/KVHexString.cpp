/*
 * Turns hexadecimal texts and numbers into colours. The text readers check the digits first and
 * then read each component through componentByte, so its -1 for unreadable input does not reach a
 * QColor. Bad text ends as the clear colour, or as 0 for a single component.
 */
#include "KVHexString.h"

#include <QRandomGenerator>

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

bool allHexDigits(const QString &text)
{
    for (QChar c : text) {
        if (hexDigit(c) < 0)
            return false;
    }
    return true;
}

// 0-255 of one or two digits; -1 when unreadable.
int componentByte(const QString &string, qsizetype start, qsizetype length)
{
    if (start < 0 || (length != 1 && length != 2) || start + length > string.size())
        return -1;
    const int hi = hexDigit(string.at(start));
    // One digit stands for both halves: F gives 15 * 16 + 15 = 255.
    const int lo = length == 1 ? hi : hexDigit(string.at(start + 1));
    if (hi < 0 || lo < 0)
        return -1;
    return hi * 16 + lo;
}

QColor clearColor() { return QColor(0, 0, 0, 0); }

} // namespace

double colorComponentFrom(const QString &string, qsizetype start, qsizetype length)
{
    const int byte = componentByte(string, start, length);
    return byte < 0 ? 0.0 : byte / 255.0;
}

QColor colorWithHexString(const QString &hexString)
{
    QString text = hexString;
    text.remove(QLatin1Char('#'));
    text = text.toUpper();
    if (!allHexDigits(text))
        return clearColor();
    auto c = [&](qsizetype start, qsizetype length) { return componentByte(text, start, length); };
    // The length picks the layout, and with 4 or 8 digits alpha comes first: 8F00 is red with
    // alpha 136 (88). An empty text passes the digit check and ends in the default.
    switch (text.size()) {
    case 3:
        return QColor(c(0, 1), c(1, 1), c(2, 1));
    case 4:
        return QColor(c(1, 1), c(2, 1), c(3, 1), c(0, 1));
    case 6:
        return QColor(c(0, 2), c(2, 2), c(4, 2));
    case 8:
        return QColor(c(2, 2), c(4, 2), c(6, 2), c(0, 2));
    default:
        return clearColor();
    }
}

QColor colorWithHexString(const QString &hexString, double alpha)
{
    QString text = hexString.trimmed().toUpper();
    if (text.size() < 6)
        return clearColor();
    // The prefixes are taken off in this order only: 0x#112233 is read, while #0x112233 keeps its
    // 0X and is refused. Upper-casing above lets a small x match too.
    if (text.startsWith(QLatin1String("0X")))
        text.remove(0, 2);
    if (text.startsWith(QLatin1Char('#')))
        text.remove(0, 1);
    if (text.size() != 6 || !allHexDigits(text))
        return clearColor();
    QColor color(componentByte(text, 0, 2), componentByte(text, 2, 2), componentByte(text, 4, 2));
    color.setAlphaF(float(qBound(0.0, alpha, 1.0)));
    return color;
}

QColor colorWithHex(quint32 hex) { return colorWithHex(hex, 1.0f); }

QColor colorWithHex(quint32 hex, float alpha)
{
    // 0x336699 gives 51, 102 and 153.
    QColor color(int((hex >> 16) & 0xFF), int((hex >> 8) & 0xFF), int(hex & 0xFF));
    color.setAlphaF(qBound(0.0f, alpha, 1.0f));
    return color;
}

QColor colorWithColor(const QColor &color, float alpha)
{
    if (!color.isValid())
        return QColor();
    // A colour held in another form, such as HSV, comes back as RGB.
    QColor rgb = color.toRgb();
    rgb.setAlphaF(qBound(0.0f, alpha, 1.0f));
    return rgb;
}

QColor randomColor()
{
    // The remainder runs from 0 to 254.
    auto component = [] { return int(QRandomGenerator::global()->generate() % 255); };
    return QColor(component(), component(), component());
}
