#include "Style.h"

#include <QStringList>

namespace platform {

QFont systemFont(double size, QFont::Weight weight)
{
    QFont font;
    // One family for Latin, Chinese and Thai alike keeps line heights even; the fallbacks
    // cover machines without it.
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Loma"), QStringLiteral("Sans Serif")});
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont boldSystemFont(double size) { return systemFont(size, QFont::Bold); }

namespace SystemColor {
QColor tint() { return QColor(0x00, 0x7A, 0xFF); }
QColor label() { return QColor(0, 0, 0); }
QColor secondaryLabel() { return QColor(0x8E, 0x8E, 0x93); }
QColor separator() { return QColor(0xC6, 0xC6, 0xC8); }
QColor groupedBackground() { return QColor(0xF2, 0xF2, 0xF7); }
QColor red() { return QColor(0xFF, 0x3B, 0x30); }
QColor barBackground() { return QColor(0xF9, 0xF9, 0xF9); }
QColor barHairline() { return QColor(0, 0, 0, 77); }
} // namespace SystemColor

} // namespace platform
