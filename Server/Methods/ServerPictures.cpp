/*
 * Draws the server's avatars, icons, logo and banners with QPainter and stores them as PNG files.
 * publish takes a key such as "avatar/3" through fileName, draw, png and addServerFile, and stops
 * early when the file is already there. The file name depends on the key alone, so a changed
 * drawing does not replace a picture stored earlier. The drawings use fixed coordinates and
 * colours and hold no text, so they need no fonts or image files.
 */
#include "ServerPictures.h"

#include "LumoraServer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <functional>

namespace lumora {

namespace {

// The strong colour fills the ground, the light one the figures on it.
struct Palette {
    QColor background;
    QColor accent;
};

// Calm colour pairs; avatars and banners pick one by their number.
const Palette kPalettes[] = {
    {QColor(0x4C, 0xAF, 0x8A), QColor(0xE8, 0xF6, 0xEF)}, {QColor(0x5B, 0x8D, 0xEF), QColor(0xE6, 0xEE, 0xFD)},
    {QColor(0xF2, 0x99, 0x4A), QColor(0xFD, 0xF0, 0xE4)}, {QColor(0xA0, 0x6C, 0xD5), QColor(0xF1, 0xE9, 0xFA)},
    {QColor(0xE0, 0x5A, 0x6E), QColor(0xFC, 0xE8, 0xEB)}, {QColor(0x2D, 0xA4, 0xB8), QColor(0xE2, 0xF4, 0xF7)},
    {QColor(0x8C, 0x9A, 0x3B), QColor(0xF2, 0xF4, 0xE4)}, {QColor(0x6D, 0x7B, 0x8A), QColor(0xEC, 0xEF, 0xF2)},
};
// Follows the table's length, so adding a pair changes which colours a number gets.
constexpr int kPaletteCount = int(sizeof(kPalettes) / sizeof(kPalettes[0]));

// The remainder keeps the sign of n in C++, so the count is added before a second one: with eight
// pairs, -1 gives -1, then 7, and 10 gives 2.
const Palette &paletteFor(int n) { return kPalettes[((n % kPaletteCount) + kPaletteCount) % kPaletteCount]; }

// A new QImage holds undefined pixels, so it is cleared first; whatever a drawing leaves
// uncovered, such as the corners around a disc, stays transparent.
QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A round avatar: head and shoulders in the light colour over the strong one.
QImage avatar(int n)
{
    const Palette &p = paletteFor(n);
    QImage image = canvas(200, 200);
    QPainter g(&image);
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, 200, 200));
    // The clip keeps both the square fill and the shoulders inside the disc.
    g.setClipPath(circle);
    g.fillRect(image.rect(), p.background);
    g.setPen(Qt::NoPen);
    g.setBrush(p.accent);
    g.drawEllipse(QPointF(100, 82), 38, 40);
    // The ellipse runs from y 136 to 276, past the canvas, so only its upper part shows as
    // shoulders.
    g.drawEllipse(QRectF(26, 136, 148, 140));
    return image;
}

// The customer service: a headset over a teal disc.
QImage serviceAvatar()
{
    QImage image = canvas(200, 200);
    QPainter g(&image);
    g.setRenderHint(QPainter::Antialiasing);
    QRadialGradient disc(QPointF(80, 70), 150);
    disc.setColorAt(0, QColor(0x5F, 0xD3, 0xB0));
    disc.setColorAt(1, QColor(0x1F, 0x9E, 0x7E));
    g.setPen(Qt::NoPen);
    g.setBrush(disc);
    g.drawEllipse(QRectF(0, 0, 200, 200));
    g.setBrush(Qt::NoBrush);
    g.setPen(QPen(Qt::white, 14, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock: 0 to
    // 180 is the upper half, the headset's band.
    g.drawArc(QRectF(46, 46, 108, 108), 0 * 16, 180 * 16);
    g.setPen(Qt::NoPen);
    g.setBrush(Qt::white);
    g.drawRoundedRect(QRectF(36, 92, 28, 46), 10, 10);
    g.drawRoundedRect(QRectF(136, 92, 28, 46), 10, 10);
    g.setBrush(Qt::NoBrush);
    g.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap));
    // The quarter from 270 to 360 degrees runs from the bottom up to (150, 130), inside the right
    // ear cup, and forms the microphone's arm.
    g.drawArc(QRectF(84, 100, 66, 60), 270 * 16, 90 * 16);
    g.setPen(Qt::NoPen);
    g.setBrush(Qt::white);
    g.drawEllipse(QPointF(112, 160), 9, 9);
    return image;
}

// The brand: two overlapping speech drops, one per language, on a green square.
QImage brandLogo()
{
    QImage image = canvas(200, 200);
    QPainter g(&image);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 200, 200);
    back.setColorAt(0, QColor(0x44, 0xC0, 0x5A));
    back.setColorAt(1, QColor(0x1E, 0x8E, 0x6B));
    g.setPen(Qt::NoPen);
    g.setBrush(back);
    g.drawRoundedRect(QRectF(0, 0, 200, 200), 44, 44);
    // The tail's base lies 4 above the bubble's lower edge, so the two shapes overlap. They are
    // united before filling because two overlapping subpaths would leave a hole under the default
    // odd-even rule.
    auto bubble = [&](QRectF r, QPointF tail, QColor c) {
        QPainterPath path;
        path.addRoundedRect(r, 26, 26);
        QPainterPath t;
        t.moveTo(tail);
        t.lineTo(r.center().x() - 12, r.bottom() - 4);
        t.lineTo(r.center().x() + 12, r.bottom() - 4);
        t.closeSubpath();
        g.setBrush(c);
        g.drawPath(path.united(t));
    };
    bubble(QRectF(34, 42, 92, 72), QPointF(52, 134), QColor(255, 255, 255, 235));
    // Drawn second and more transparent, so the first bubble shows through where they overlap,
    // from (76, 84) to (126, 114).
    bubble(QRectF(76, 84, 92, 72), QPointF(150, 176), QColor(255, 255, 255, 160));
    return image;
}

// A round icon of 120 × 120 in the colour, the figure drawn over it in white.
QImage icon(QColor colour, const std::function<void(QPainter &g, QColor colour)> &figure)
{
    QImage image = canvas(120, 120);
    QPainter g(&image);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(colour);
    g.drawEllipse(QRectF(0, 0, 120, 120));
    // The figure starts with a white brush and no pen. It is handed the ground colour as well, so
    // that it can paint details that look cut out.
    g.setBrush(Qt::white);
    figure(g, colour);
    return image;
}

QImage bellIcon()
{
    return icon(QColor(0x5B, 0x8D, 0xEF), [](QPainter &g, QColor) {
        QPainterPath bell;
        bell.moveTo(32, 82);
        // The curves mirror each other about x = 60: 32 pairs with 88, 40 with 80 and 50 with 70.
        // A change on one side needs its twin on the other.
        bell.cubicTo(40, 76, 40, 66, 40, 56);
        bell.cubicTo(40, 40, 50, 30, 60, 30);
        bell.cubicTo(70, 30, 80, 40, 80, 56);
        bell.cubicTo(80, 66, 80, 76, 88, 82);
        bell.closeSubpath();
        g.drawPath(bell);
        g.drawEllipse(QPointF(60, 90), 8, 8);
        g.drawEllipse(QPointF(60, 27), 5, 5);
    });
}

QImage receiptIcon()
{
    return icon(QColor(0xF2, 0x99, 0x4A), [](QPainter &g, QColor colour) {
        QPainterPath paper;
        paper.moveTo(36, 28);
        paper.lineTo(84, 28);
        paper.lineTo(84, 92);
        // Each round cuts one tooth 12 wide. The first goes from (84, 92) through (78, 86) to (72,
        // 92), and the fourth ends at x 36, the paper's left edge, so four teeth fill the width of
        // 48.
        for (int i = 0; i < 4; ++i) {
            paper.lineTo(84 - 6 - 12 * i, 86);
            paper.lineTo(84 - 12 - 12 * i, 92);
        }
        paper.closeSubpath();
        g.drawPath(paper);
        g.setBrush(colour);
        for (int i = 0; i < 3; ++i)
            g.drawRoundedRect(QRectF(44, 40 + 14 * i, i == 2 ? 20 : 32, 6), 3, 3);
    });
}

QImage giftIcon()
{
    return icon(QColor(0xE0, 0x5A, 0x6E), [](QPainter &g, QColor colour) {
        g.drawRoundedRect(QRectF(32, 50, 56, 14), 3, 3);
        g.drawRoundedRect(QRectF(36, 64, 48, 30), 3, 3);
        // The ribbon in the ground colour seems to part both lid and box.
        g.setBrush(colour);
        g.drawRect(QRectF(56, 50, 8, 44));
        g.setBrush(Qt::NoBrush);
        // The bows are outlines, so the pen takes over from the brush.
        g.setPen(QPen(Qt::white, 6));
        g.drawEllipse(QRectF(42, 32, 18, 16));
        g.drawEllipse(QRectF(60, 32, 18, 16));
    });
}

// A notice banner: a diagonal gradient, soft circles and a wave along the bottom.
// The wallet of a recharge record: a card with a clasp.
QImage walletIcon()
{
    return icon(QColor(0x1E, 0x88, 0xE5), [](QPainter &g, QColor colour) {
        g.drawRoundedRect(QRectF(28, 36, 64, 48), 8, 8);
        // The clasp ends at x 92, exactly the card's right edge, and so looks like a notch in it.
        g.setBrush(colour);
        g.drawRoundedRect(QRectF(62, 52, 30, 16), 6, 6);
        g.setBrush(Qt::white);
        g.drawEllipse(QRectF(70, 56, 8, 8));
    });
}

// A notice banner, painted from back to front: gradient, circles, wave, then the card with its
// bars. Each layer covers the ones before it, so the order matters.
QImage banner(int n)
{
    const Palette &p = paletteFor(n);
    // Three rows further on is another row whatever n is, so the gradient runs between two
    // colours: n = 6 pairs row 6 with row 1.
    const Palette &q = paletteFor(n + 3);
    QImage image = canvas(670, 290);
    QPainter g(&image);
    g.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 670, 290);
    back.setColorAt(0, p.background);
    back.setColorAt(1, q.background);
    g.fillRect(image.rect(), back);
    g.setPen(Qt::NoPen);
    const QPointF centres[] = {{110, 70}, {560, 60}, {420, 210}, {250, 240}};
    const qreal radii[] = {90, 60, 120, 40};
    for (int i = 0; i < 4; ++i) {
        QColor c = i % 2 ? p.accent : q.accent;
        // The opacity grows with each circle: 70, 90, 110, 130 of 255.
        c.setAlpha(70 + 20 * i);
        g.setBrush(c);
        g.drawEllipse(centres[(i + n) % 4], radii[i], radii[i]);
    }
    QPainterPath wave;
    wave.moveTo(0, 230);
    wave.cubicTo(160, 190, 300, 270, 460, 225);
    wave.cubicTo(560, 198, 620, 210, 670, 220);
    // The path goes on to both bottom corners, so the fill covers the area under the curve.
    wave.lineTo(670, 290);
    wave.lineTo(0, 290);
    wave.closeSubpath();
    g.setBrush(QColor(255, 255, 255, 90));
    g.drawPath(wave);
    // A card with a few bars, the look of an offer without words.
    g.setBrush(QColor(255, 255, 255, 225));
    g.drawRoundedRect(QRectF(60, 86, 250, 120), 18, 18);
    g.setBrush(p.background);
    g.drawRoundedRect(QRectF(84, 110, 150, 18), 9, 9);
    // The light accent would hardly show on the nearly white card, so it is darkened.
    g.setBrush(p.accent.darker(115));
    g.drawRoundedRect(QRectF(84, 142, 200, 12), 6, 6);
    g.drawRoundedRect(QRectF(84, 166, 120, 12), 6, 6);
    return image;
}

} // namespace

// Hashing gives 32 hex digits, so a key's '/' never reaches the file name. Changing the prefix
// would rename every picture and have it stored again.
QString ServerPictures::fileName(const QString &key)
{
    return QString::fromLatin1(
               QCryptographicHash::hash(QByteArrayLiteral("lumora-server-picture:") + key.toUtf8(), QCryptographicHash::Md5)
                   .toHex())
        + QStringLiteral(".png");
}

QImage ServerPictures::draw(const QString &key)
{
    const QString kind = key.section(QLatin1Char('/'), 0, 0);
    bool numbered = false;
    // For "avatar/3" the kind is "avatar" and n is 3. With "avatar" or "avatar/x" numbered stays
    // false, and the key ends in the null image below.
    const int n = key.section(QLatin1Char('/'), 1, 1).toInt(&numbered);
    if (key == QLatin1String("service"))
        return serviceAvatar();
    if (key == QLatin1String("brand"))
        return brandLogo();
    if (key == QLatin1String("icon/system"))
        return bellIcon();
    if (key == QLatin1String("icon/order"))
        return receiptIcon();
    if (key == QLatin1String("icon/activity"))
        return giftIcon();
    if (key == QLatin1String("icon/wallet"))
        return walletIcon();
    if (kind == QLatin1String("avatar") && numbered)
        return avatar(n);
    if (kind == QLatin1String("banner") && numbered)
        return banner(n);
    return QImage();
}

// Encodes in memory; an empty result means failure, which publish checks for.
QByteArray ServerPictures::png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return QByteArray();
    return bytes;
}

QString ServerPictures::publish(LumoraServer &server, const QString &key)
{
    const QString name = fileName(key);
    if (server.storedFileOfUrl(server.fileUrl(name)))
        return name;
    const QImage image = draw(key);
    // An unknown key gives a null image and so no bytes. That, like a file the server does not
    // take, ends in an empty name for the caller.
    const QByteArray bytes = image.isNull() ? QByteArray() : png(image);
    if (bytes.isEmpty() || !server.addServerFile(name, bytes))
        return QString();
    return name;
}

} // namespace lumora
