// lumora-demo-photos FOLDER: draws a few pictures (our own drawings) into the folder, the photo
// library of an app home, unless it holds files already. scripts/run calls it for a fresh home.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cstdio>
#include <functional>

namespace {

void sunrise(QPainter &p, const QSize &s)
{
    QLinearGradient sky(0, 0, 0, s.height());
    sky.setColorAt(0, QColor(0x2b, 0x4c, 0x9b));
    sky.setColorAt(0.55, QColor(0xf6, 0x9d, 0x5c));
    sky.setColorAt(1, QColor(0xfb, 0xd7, 0x8a));
    p.fillRect(QRect(QPoint(), s), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xf1, 0xc1));
    p.drawEllipse(QPointF(s.width() * 0.62, s.height() * 0.58), s.width() * 0.09, s.width() * 0.09);
    const QColor hills[] = {QColor(0x6b, 0x4e, 0x71), QColor(0x3f, 0x33, 0x5a), QColor(0x22, 0x1f, 0x3d)};
    // Painted back to front, each ridge covering the foot of the one before. For a height of 900,
    // base is 558, 666 and 774.
    for (int i = 0; i < 3; ++i) {
        QPainterPath path;
        const double base = s.height() * (0.62 + 0.12 * i);
        path.moveTo(0, s.height());
        path.lineTo(0, base);
        // The phase and the wavelength both change with i, so the ridges do not run parallel. The
        // width should be a multiple of 40, as 1200 is, for the last sample to reach the right
        // edge.
        for (int x = 0; x <= s.width(); x += 40)
            path.lineTo(x, base - 40 * std::sin((x + 170.0 * i) / (130.0 + 40 * i)) - 20 * i);
        path.lineTo(s.width(), s.height());
        p.setBrush(hills[i]);
        p.drawPath(path);
    }
}

void lake(QPainter &p, const QSize &s)
{
    // Sky and water each take half the height in whole pixels, so an even height is needed to
    // cover the last row.
    p.fillRect(QRect(0, 0, s.width(), s.height() / 2), QColor(0x9f, 0xd3, 0xf0));
    QLinearGradient water(0, s.height() / 2, 0, s.height());
    water.setColorAt(0, QColor(0x3b, 0x8e, 0xc0));
    water.setColorAt(1, QColor(0x14, 0x4a, 0x6e));
    p.fillRect(QRect(0, s.height() / 2, s.width(), s.height() / 2), water);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 7; ++i) {
        // Seven trees, each a tenth of the width, run from 0.05 to 0.99 of it; their heights cycle
        // through 0.18, 0.23 and 0.28 of the picture's.
        const double x = s.width() * (0.05 + 0.14 * i), h = s.height() * (0.18 + 0.05 * (i % 3));
        QPolygonF tree({QPointF(x, s.height() / 2.0), QPointF(x + s.width() * 0.05, s.height() / 2.0 - h),
                        QPointF(x + s.width() * 0.1, s.height() / 2.0)});
        p.setBrush(QColor(0x1f, 0x5e, 0x3a));
        p.drawPolygon(tree);
        p.setBrush(QColor(0x1f, 0x5e, 0x3a, 90));
        // The reflection mirrors the tip about the shoreline: at height 1200 the first tip, at y =
        // 384, lands at 816. The lower alpha lets the water show through.
        p.drawPolygon(QPolygonF({tree[0], QPointF(tree[1].x(), s.height() - tree[1].y()), tree[2]}));
    }
    p.setPen(QPen(QColor(255, 255, 255, 120), 3));
    for (int i = 0; i < 9; ++i) {
        const double y = s.height() * (0.6 + 0.04 * i);
        // Starts repeat every four lines and ends every three, so no two of the nine ripples have
        // the same pair.
        p.drawLine(QPointF(s.width() * (0.2 + 0.05 * (i % 4)), y), QPointF(s.width() * (0.4 + 0.06 * (i % 3)), y));
    }
}

void cityAtNight(QPainter &p, const QSize &s)
{
    p.fillRect(QRect(QPoint(), s), QColor(0x0d, 0x13, 0x2b));
    // The fixed seed gives the same stars and windows on each run. Adding or removing a draw from
    // it changes everything drawn later.
    QRandomGenerator random(7);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 80; ++i) {
        p.setBrush(QColor(255, 255, 255, 80 + int(random.bounded(150))));
        p.drawEllipse(QPointF(random.bounded(s.width()), random.bounded(s.height() / 2)), 2, 2);
    }
    double x = 0;
    while (x < s.width()) {
        // Buildings are 60 to 149 wide and take from 0.25 to just under 0.7 of the height.
        const double w = 60 + random.bounded(90), h = s.height() * (0.25 + random.bounded(0.45));
        p.setBrush(QColor(0x1c, 0x24, 0x44 + int(random.bounded(30))));
        p.drawRect(QRectF(x, s.height() - h, w, h));
        // Windows are 9 x 13 on a grid of 20 x 26, and the loop limits keep them inside the walls.
        // A building 60 wide gets two columns, at 10 and 30. About two windows in three are lit.
        for (double wy = s.height() - h + 14; wy < s.height() - 20; wy += 26)
            for (double wx = x + 10; wx < x + w - 16; wx += 20)
                if (random.bounded(3) != 0) {
                    p.setBrush(QColor(0xff, 0xd8, 0x6b, 120 + int(random.bounded(120))));
                    p.drawRect(QRectF(wx, wy, 9, 13));
                }
        // Leaves a gap of 6; the last building may run past the right edge and is cut off there.
        x += w + 6;
    }
}

void flowers(QPainter &p, const QSize &s)
{
    p.fillRect(QRect(QPoint(), s), QColor(0x8c, 0xc0, 0x5e));
    QRandomGenerator random(11);
    const QColor petals[] = {QColor(0xf2, 0x5f, 0x8a), QColor(0xff, 0xff, 0xff), QColor(0xf9, 0xc8, 0x2e),
                             QColor(0xa2, 0x6b, 0xe0)};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 28; ++i) {
        const QPointF c(random.bounded(s.width()), random.bounded(s.height()));
        const double r = 20 + random.bounded(30);
        p.setBrush(petals[i % 4]);
        // Six petals stand 60 degrees apart at distance r. Neighbours are also r apart and have a
        // radius of 0.7 r, so they overlap into a ring.
        for (int k = 0; k < 6; ++k) {
            const double a = k * M_PI / 3;
            p.drawEllipse(c + QPointF(std::cos(a) * r, std::sin(a) * r), r * 0.7, r * 0.7);
        }
        // Drawn last, as the petals leave a hole of about 0.3 r in the middle that the heart has
        // to cover.
        p.setBrush(QColor(0xf4, 0xa2, 0x1d));
        p.drawEllipse(c, r * 0.55, r * 0.55);
    }
}

void card(QPainter &p, const QSize &s)
{
    // At 800 x 600 the radius is 560 and the corners lie 500 from the centre, so they stop just
    // short of the outer colour.
    QRadialGradient glow(QPointF(s.width() / 2.0, s.height() / 2.0), s.width() * 0.7);
    glow.setColorAt(0, QColor(0x5b, 0xd1, 0xb5));
    glow.setColorAt(1, QColor(0x1b, 0x6f, 0x8a));
    p.fillRect(QRect(QPoint(), s), glow);
    QFont font = p.font();
    // A size in pixels does not depend on the screen's resolution: 800 wide gives letters of 100.
    font.setPixelSize(s.width() / 8);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(QPoint(), s), Qt::AlignCenter, QStringLiteral("Lumora"));
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the application object, which loads its platform plugin when built;
    // offscreen needs no display. The object itself is needed for the fonts that card uses.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Tested after the application is built, since that removes Qt's own options from argc and
    // argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumora-demo-photos FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir dir(folder);
    // Subfolders and hidden files do not count here. Leaving counts as success, so a calling
    // script can go on.
    if (dir.exists() && !dir.entryList(QDir::Files).isEmpty())
        return 0; // the library is someone's already
    // Makes missing parent folders too, and succeeds when the folder is there already.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "lumora-demo-photos: cannot make %s\n", qPrintable(folder));
        return 1;
    }
    struct Picture {
        const char *name;
        QSize size;
        std::function<void(QPainter &, const QSize &)> draw;
    };
    const Picture pictures[] = {
        {"IMG_0001.JPG", QSize(1200, 900), sunrise},  {"IMG_0002.JPG", QSize(900, 1200), lake},
        {"IMG_0003.JPG", QSize(1200, 800), cityAtNight}, {"IMG_0004.JPG", QSize(1080, 1080), flowers},
        {"IMG_0005.PNG", QSize(800, 600), card},
    };
    for (const Picture &picture : pictures) {
        // The pixels start out uninitialised, so each draw function has to paint the whole area
        // first.
        QImage image(picture.size, QImage::Format_RGB32);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        picture.draw(painter, picture.size);
        // The painter must let go of the image before it is saved.
        painter.end();
        const QString path = dir.filePath(QString::fromLatin1(picture.name));
        // With no format given, the file name's ending picks JPEG or PNG. 88 is the JPEG quality;
        // PNG stays lossless.
        if (!image.save(path, nullptr, 88)) {
            std::fprintf(stderr, "lumora-demo-photos: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
