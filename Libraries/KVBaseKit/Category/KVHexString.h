#pragma once

#include <QColor>
#include <QString>

// Colours from hexadecimal texts and numbers: the app's theme colours and the colours that
// notice templates carry from the server.

// RGB, ARGB, RRGGBB or AARRGGBB hexadecimal digits, with or without "#" (every "#" is ignored,
// upper or lower case). A text that cannot be read - absent, empty, another length, or any
// character that is not a hexadecimal digit - gives the clear colour (transparent black): the
// server's texts reach here unchecked, so a bad one must only make something invisible.
QColor colorWithHexString(const QString &hexString);

// Six hexadecimal digits after trimming white space, with an optional leading "0X" and then
// "#", and the given alpha (0 to 1); the clear colour for anything else.
QColor colorWithHexString(const QString &hexString, double alpha);

// The number read as 0xRRGGBB (higher bits ignored); alpha 1 or the given one.
QColor colorWithHex(quint32 hex);
QColor colorWithHex(quint32 hex, float alpha);

// The same colour with another alpha. An invalid colour stays invalid.
QColor colorWithColor(const QColor &color, float alpha);

// One component between 0 and 1 from `length` (1 or 2) hexadecimal digits of the text starting
// at `start`; one digit is doubled (F reads as FF). Out-of-range positions, other lengths and
// characters that are not hexadecimal digits give 0.
double colorComponentFrom(const QString &string, qsizetype start, qsizetype length);

// A random opaque colour whose components never reach full intensity.
QColor randomColor();
