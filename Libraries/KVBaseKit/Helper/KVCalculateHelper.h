#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>

// Short number texts for amounts and the size a text needs when drawn wrapped.
class KVCalculateHelper {
public:
    // A whole value without decimals ("3"), one decimal when that is exact ("2.5"), else two
    // ("1.25"). The digits are those of the 32-bit value: 2.675 gives "2.67".
    static QString formatFloat(float value);

    // The size of the text drawn within the bounding size, wrapped at word boundaries, lines
    // spaced with the font's leading; not rounded up. A word wider than the bound is not
    // broken, so the width may exceed the bound's. With a size, the app's system font of that
    // many points (layout units).
    static QSizeF calculateTextSize(const QString &text, const QSizeF &size, float font);
    static QSizeF calculateTextSize(const QString &text, const QSizeF &size, const QFont &textFont);

    // The app's system font at a size in layout units.
    static QFont systemFontOfSize(double size);
};
