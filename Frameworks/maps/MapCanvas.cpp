/*
 * Draws an invented city map for a place on earth, computing blocks, rivers, streets and names on
 * the spot instead of loading map data. A coordinate goes through the projection to world pixels,
 * Drawer finds the grid lines its view crosses, and a hash of the grid numbers settles how each
 * line or cell looks. Since that hash depends on grid numbers and salts alone, the same place
 * looks alike in each drawing, and a street can be named without being drawn. MapCanvas::draw()
 * cleans up its input and runs a short-lived Drawer; render() does the same into a fresh image.
 */
#include "MapCanvas.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace maps {

// ---- Projection --------------------------------------------------------------------------

QPointF MapProjection::worldPixel(const MapCoordinate &c, double zoom)
{
    // The side of the square world doubles with each whole zoom step, and fractional zooms work
    // too.
    const double world = kTileSize * std::exp2(zoom);
    // Clamped because the Mercator formula below runs to infinity at the poles.
    const double lat = std::clamp(c.latitude, -kMaxLatitude, kMaxLatitude) * M_PI / 180.0;
    const double x = (c.longitude + 180.0) / 360.0 * world;
    // Mercator stretches latitudes towards the poles. Latitude 0 gives log(1) = 0 and so y = world
    // / 2; northern places get a smaller y, as screen rows grow downwards.
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / M_PI) / 2.0 * world;
    return QPointF(x, y);
}

MapCoordinate MapProjection::coordinate(const QPointF &p, double zoom)
{
    // The inverse of worldPixel(). Longitude is not limited: a pixel left of the world gives a
    // value below -180, which a caller has to wrap or clamp.
    const double world = kTileSize * std::exp2(zoom);
    const double lng = p.x() / world * 360.0 - 180.0;
    const double n = M_PI * (1.0 - 2.0 * p.y() / world);
    const double lat = std::atan(std::sinh(n)) * 180.0 / M_PI;
    return MapCoordinate{lat, lng};
}

double MapProjection::metresPerPixel(double latitude, double zoom)
{
    // Length of the equator in metres. A parallel shrinks with the cosine of its latitude, so at
    // 60 degrees a pixel covers half the metres it covers at the equator.
    constexpr double kEarthCircumference = 40075016.686;
    return kEarthCircumference * std::cos(latitude * M_PI / 180.0) / (kTileSize * std::exp2(zoom));
}

// ---- The world ---------------------------------------------------------------------------
//
// Everything is laid out in world pixels of zoom 16 (the reference), on a grid of blocks: a
// street line runs along every grid column and row (slightly shifted per line, some segments
// left out), every fifth line is a main road, every fortieth an avenue, every 320th a highway.
// Rivers wind east-west, one per band of rows. Shapes come from a hash of their grid place.

namespace {

constexpr double kReferenceZoom = 16;
constexpr double kBlock = 48;          // reference pixels between street lines
constexpr double kRiverBand = 6000;    // reference pixels between rivers
constexpr int kMaxLinesPerLevel = 400; // beyond this a level is too fine to draw

quint64 mix(quint64 x)
{
    // Spreads each input bit over the whole result, so that neighbouring grid numbers give
    // unrelated values. The arithmetic is unsigned and wraps by definition. Changing a constant
    // here redraws and renames the whole map.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

quint64 hashOf(qint64 a, qint64 b, quint64 salt)
{
    // The first number is mixed before the second is joined in, so (a, b) and (b, a) give
    // different values. The salt keeps separate questions about the same place independent, such
    // as a line's shift and its name. Negative grid numbers convert to unsigned by wrapping.
    return mix(mix(quint64(a) * 0x100000001B3ull ^ salt) ^ quint64(b));
}

// 0 minor street, 1 main road, 2 avenue, 3 highway.
int levelOf(qint64 line)
{
    if (line % 320 == 0)
        return 3;
    if (line % 40 == 0)
        return 2;
    if (line % 5 == 0)
        return 1;
    return 0;
}

double lineOffset(qint64 line, quint64 salt)
{
    if (levelOf(line) > 0)
        return 0; // main lines run straight, so every level lines up with the ones above it
    // The remainder 0 to 14 becomes a shift of -7 to 7. Two neighbouring lines thus stay at least
    // 48 - 14 = 34 pixels apart and never swap places.
    return double(hashOf(line, 0, salt) % 15) - 7.0;
}

// Reference position of a grid line. Columns and rows use different salts, so column 3 and row 3
// are shifted independently. Drawing, labels and streetNameNear() all take positions from here,
// which keeps them in agreement.
double columnX(qint64 i) { return double(i) * kBlock + lineOffset(i, 0xA1); }
double rowY(qint64 j) { return double(j) * kBlock + lineOffset(j, 0xB2); }

struct Style {
    QColor fill;
    QColor casing;
    // roadWidth() turns this into the width for the current zoom.
    double width;  // render pixels at the reference zoom
    // Below this zoom drawRoads() leaves the level out.
    double minZoom;
};

// Indexed by the result of levelOf(), so the order has to follow its numbering.
const Style kRoadStyles[4] = {
    {QColor("#ffffff"), QColor("#d8d3c9"), 6, 14.5},
    {QColor("#ffeab0"), QColor("#e2bd62"), 11, 13},
    {QColor("#fdd48a"), QColor("#d99d42"), 16, 9},
    {QColor("#f7b56c"), QColor("#c97f30"), 20, 4},
};

const QColor kLand("#f2efe9");
const QColor kBlockFill("#e9e5dd");
const QColor kBuilding("#dbd5c9");
const QColor kBuildingEdge("#cfc7b8");
const QColor kPark("#cde6b6");
const QColor kWater("#a9d3f5");
const QColor kLabel("#5b5548");

const QStringList &roadNames(bool vertical)
{
    static const QStringList north{QStringLiteral("中山路"), QStringLiteral("人民路"), QStringLiteral("解放路"),
                                   QStringLiteral("建设路"), QStringLiteral("和平路"), QStringLiteral("文化路"),
                                   QStringLiteral("新华路"), QStringLiteral("青年路"), QStringLiteral("光明路"),
                                   QStringLiteral("胜利路"), QStringLiteral("朝阳路"), QStringLiteral("学府路")};
    static const QStringList east{QStringLiteral("长江大街"), QStringLiteral("黄河大街"), QStringLiteral("东风大街"),
                                  QStringLiteral("滨江大道"), QStringLiteral("迎宾大道"), QStringLiteral("友谊大街"),
                                  QStringLiteral("世纪大道"), QStringLiteral("春华街"), QStringLiteral("秋实街"),
                                  QStringLiteral("金桥街"), QStringLiteral("云海路"), QStringLiteral("星河路")};
    return vertical ? north : east;
}

// The name a street line carries on the map: a lane's, or a road's by its level.
QString streetName(qint64 line, bool vertical)
{
    // Lanes draw from a list of their own. The remainder must match the list's length, here 8, or
    // at() would be asked for an entry that does not exist.
    if (levelOf(line) == 0) {
        static const QStringList lanes{QStringLiteral("幸福巷"), QStringLiteral("桂花巷"), QStringLiteral("槐树胡同"),
                                       QStringLiteral("石板巷"), QStringLiteral("柳荫街"), QStringLiteral("书院巷"),
                                       QStringLiteral("花园胡同"), QStringLiteral("小井巷")};
        return lanes.at(int(hashOf(line, vertical ? 3 : 4, 0x88) % 8));
    }
    // Columns and rows hash with different second numbers, so column 5 and row 5 choose their
    // names separately. The 12 is the length of both lists in roadNames().
    return roadNames(vertical).at(int(hashOf(line, vertical ? 1 : 2, 0x66) % 12));
}

double riverCentre(qint64 band, double x)
{
    // A start angle between 0 and just under 6.28 for each band, so that neighbouring rivers do
    // not bend in step.
    const double phase = double(hashOf(band, 7, 0xC3) % 1000) / 1000.0 * 6.28;
    // Two waves around the middle of the band: a broad one of 700 and a shorter one of 220. The
    // centre line therefore stays within 920 of the middle, and the lines of two bands 6000 apart
    // keep at least 4160 between them.
    return double(band) * kRiverBand + kRiverBand / 2 + 700 * std::sin(x / 1800 + phase) +
           220 * std::sin(x / 530 + 2 * phase);
}

class Drawer {
public:
    // Draws one view of the map. The painter is held by reference and must outlive the object,
    // which MapCanvas::draw() ensures by using it within one statement.
    Drawer(QPainter &p, const QRectF &target, const MapCoordinate &center, double zoom)
        : m_p(p), m_target(target), m_zoom(zoom)
    {
        // Render pixels per reference pixel: 1 at zoom 16, 0.25 at zoom 14, 4 at zoom 18.
        m_scale = std::exp2(zoom - kReferenceZoom);
        m_centre = MapProjection::worldPixel(center, kReferenceZoom);
        const double halfW = target.width() / 2 / m_scale, halfH = target.height() / 2 / m_scale;
        // The part of the world that the target shows, in reference pixels. A target 400 wide at
        // zoom 14 covers 1600 of them.
        m_view = QRectF(m_centre.x() - halfW, m_centre.y() - halfH, 2 * halfW, 2 * halfH);
    }

    void draw()
    {
        m_p.save();
        m_p.setClipRect(m_target);
        m_p.fillRect(m_target, kLand);
        m_p.setRenderHint(QPainter::Antialiasing);
        // Together the three steps put a reference point p at target centre + (p - m_centre) *
        // m_scale, so the shape drawing below can work in reference pixels. They apply to points
        // in reverse order of the calls, so swapping them would move the map.
        m_p.translate(m_target.center());
        m_p.scale(m_scale, m_scale);
        m_p.translate(-m_centre);
        if (m_zoom >= 14)
            drawBlocks();
        // Painted from the bottom up: water covers blocks and buildings, roads cross the water,
        // and wider roads lie over narrower ones.
        drawRivers();
        for (int level = 0; level < 4; ++level)
            drawRoads(level);
        // The scale has to be gone before the names are drawn, or the text would grow and shrink
        // with the map.
        m_p.restore();
        if (m_zoom >= 15)
            drawLabels();
    }

private:
    // Screen width of a road of a level, in reference pixels.
    double roadWidth(int level) const
    {
        // Roads widen half as fast as the map does, between 1.5 pixels and three times their style
        // width. A minor street is 6 pixels at zoom 16 and 6 * 2 = 12 at zoom 18.
        const double onScreen =
            std::clamp(kRoadStyles[level].width * std::exp2((m_zoom - kReferenceZoom) * 0.5), 1.5,
                       kRoadStyles[level].width * 3);
        // The painter multiplies by m_scale again, so it is divided out here: those 12 pixels at
        // zoom 18 are 3 reference pixels.
        return onScreen / m_scale;
    }

    // Lines of a spacing that cross a span, padded by one on each side.
    static std::pair<qint64, qint64> linesIn(double from, double to)
    {
        return {qint64(std::floor(from / kBlock)) - 1, qint64(std::floor(to / kBlock)) + 1};
    }

    bool segmentPresent(qint64 line, qint64 cell, bool vertical) const
    {
        // One in five segments of a minor street is left out, which breaks up the regular grid.
        // Main lines have no gaps, which drawRoads() relies on when it draws them as single
        // strokes.
        return levelOf(line) > 0 || hashOf(line, cell, vertical ? 0x22 : 0x33) % 5 != 0;
    }

    void drawBlocks()
    {
        const auto [i0, i1] = linesIn(m_view.left(), m_view.right());
        const auto [j0, j1] = linesIn(m_view.top(), m_view.bottom());
        // Bounds the work for very large targets. At zoom 14 a block is 12 render pixels, so the
        // limit is reached at a side of about 4800.
        if (i1 - i0 > kMaxLinesPerLevel || j1 - j0 > kMaxLinesPerLevel)
            return;
        const bool buildings = m_zoom >= 16;
        for (qint64 i = i0; i <= i1; ++i) {
            for (qint64 j = j0; j <= j1; ++j) {
                const QRectF cell(QPointF(columnX(i), rowY(j)), QPointF(columnX(i + 1), rowY(j + 1)));
                // The cell follows the shifted lines around it; the margin of 3 leaves the land
                // colour showing along the streets.
                const QRectF block = cell.adjusted(3, 3, -3, -3);
                // One hash settles the whole cell: its last two decimal digits choose a park in 7
                // of 100 cases, and higher bits give the number of buildings further down.
                const quint64 h = hashOf(i, j, 0x44);
                if (h % 100 < 7) {
                    m_p.setPen(Qt::NoPen);
                    m_p.setBrush(kPark);
                    m_p.drawRoundedRect(block, 4, 4);
                    continue;
                }
                m_p.setPen(Qt::NoPen);
                m_p.setBrush(kBlockFill);
                m_p.drawRect(block);
                if (!buildings)
                    continue;
                // The painter is scaled, so this width comes out as one render pixel at any zoom.
                m_p.setPen(QPen(kBuildingEdge, 1.0 / m_scale));
                m_p.setBrush(kBuilding);
                const int parts = 1 + int((h >> 8) % 3);
                // Buildings stand in two rows of one to three. With three parts, k = 4 is column 4
                // % 3 = 1 in row 4 / 3 = 1.
                for (int k = 0; k < parts * 2; ++k) {
                    const quint64 b = hashOf(h, k, 0x55);
                    const double w = block.width() / parts, hgt = block.height() / 2;
                    const double x = block.left() + (k % parts) * w, y = block.top() + (k / parts) * hgt;
                    // Between 1.5 and 4.5 pixels off the top left corner; other bits of the same
                    // hash trim the right and bottom sides, so the houses differ in size.
                    const double inset = 1.5 + double(b % 4);
                    const QRectF house(x + inset, y + inset, w - inset - 1.5 - double((b >> 8) % 5),
                                       hgt - inset - 1.5 - double((b >> 16) % 5));
                    // In a narrow cell the trimming can use up the whole house: a block of 28 in
                    // three parts leaves 9.3 each, and up to 10 may go. Such slivers and negative
                    // sizes are skipped.
                    if (house.width() > 3 && house.height() > 3)
                        m_p.drawRect(house);
                }
            }
        }
    }

    void drawRivers()
    {
        const qint64 b0 = qint64(std::floor((m_view.top() - 1200) / kRiverBand));
        const qint64 b1 = qint64(std::floor((m_view.bottom() + 1200) / kRiverBand));
        // Keeps the curve at roughly 240 points across the view however far the map is zoomed out.
        const double step = std::max(8.0, m_view.width() / 240);
        // 110 reference pixels wide, but at least 7 on screen. The second bound takes over near
        // zoom 12, where 7 / (1/16) = 112.
        QPen pen(kWater, std::max(110.0, 7.0 / m_scale), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        m_p.setPen(pen);
        m_p.setBrush(Qt::NoBrush);
        for (qint64 band = b0; band <= b1; ++band) {
            QPainterPath river;
            // Starts before the left edge and ends past the right one, so the round ends of the
            // line are kept away from the view's sides.
            for (double x = m_view.left() - 200; x <= m_view.right() + 200 + step; x += step) {
                const QPointF pt(x, riverCentre(band, x));
                if (river.elementCount() == 0)
                    river.moveTo(pt);
                else
                    river.lineTo(pt);
            }
            m_p.drawPath(river);
        }
    }

    void drawRoads(int level)
    {
        if (m_zoom < kRoadStyles[level].minZoom)
            return;
        const qint64 spacing = level == 0 ? 1 : level == 1 ? 5 : level == 2 ? 40 : 320;
        const auto [i0, i1] = linesIn(m_view.left(), m_view.right());
        const auto [j0, j1] = linesIn(m_view.top(), m_view.bottom());
        // Counts lines of this level only, so a wide view can drop the fine levels and still show
        // the coarse ones.
        if ((i1 - i0) / spacing > kMaxLinesPerLevel || (j1 - j0) / spacing > kMaxLinesPerLevel)
            return;
        const double width = roadWidth(level);
        const auto firstOf = [spacing](qint64 from) {
            // The multiple of the spacing at or below a line. Floor is used because integer
            // division rounds towards zero: from -7 with spacing 5 it gives -10, where -7 / 5 * 5
            // would give -5 and start too late.
            return qint64(std::floor(double(from) / double(spacing))) * spacing;
        };
        // All roads of the level share one path, so the casing is painted for the whole level
        // before any fill. Drawn road by road, the casing of one would cut across the fill of
        // another at each crossing.
        QPainterPath paths;
        const bool finest = level == 0;
        // Verticals and horizontals of exactly this level.
        for (qint64 i = firstOf(i0); i <= i1; i += spacing) {
            // A multiple of 5 may also be one of 40 or 320; such a line is left to its own level.
            if (levelOf(i) != level)
                continue;
            // Main lines are straight and unbroken, so one stroke that runs 10 pixels past the
            // view on both sides is enough.
            if (!finest) {
                paths.moveTo(columnX(i), m_view.top() - 10);
                paths.lineTo(columnX(i), m_view.bottom() + 10);
                continue;
            }
            for (qint64 j = j0; j <= j1; ++j) {
                if (!segmentPresent(i, j, true))
                    continue;
                paths.moveTo(columnX(i), rowY(j));
                paths.lineTo(columnX(i), rowY(j + 1));
            }
        }
        for (qint64 j = firstOf(j0); j <= j1; j += spacing) {
            if (levelOf(j) != level)
                continue;
            if (!finest) {
                paths.moveTo(m_view.left() - 10, rowY(j));
                paths.lineTo(m_view.right() + 10, rowY(j));
                continue;
            }
            for (qint64 i = i0; i <= i1; ++i) {
                if (!segmentPresent(j, i, false))
                    continue;
                paths.moveTo(columnX(i), rowY(j));
                paths.lineTo(columnX(i + 1), rowY(j));
            }
        }
        m_p.setBrush(Qt::NoBrush);
        // The casing shows one render pixel on each side of the fill. Square caps lengthen each
        // end by half the width, which fills the corner where a column segment meets a row
        // segment.
        m_p.setPen(QPen(kRoadStyles[level].casing, width + 2.0 / m_scale, Qt::SolidLine, Qt::SquareCap));
        m_p.drawPath(paths);
        m_p.setPen(QPen(kRoadStyles[level].fill, width, Qt::SolidLine, Qt::SquareCap));
        m_p.drawPath(paths);
    }

    // Names sit between two crossings, never on one.
    static double middleOfColumn(double x)
    {
        // Takes the block from the unshifted grid, then the middle between its real, shifted
        // lines: x = 100 falls in block 2 and gives the middle of columns 2 and 3.
        const auto k = qint64(std::floor(x / kBlock));
        return (columnX(k) + columnX(k + 1)) / 2;
    }
    static double middleOfRow(double y)
    {
        const auto k = qint64(std::floor(y / kBlock));
        return (rowY(k) + rowY(k + 1)) / 2;
    }

    // The same mapping as the painter's in draw(), done by hand because the labels are drawn after
    // that one is restored.
    QPointF toTarget(const QPointF &ref) const { return m_target.center() + (ref - m_centre) * m_scale; }

    void drawLabels()
    {
        const auto [i0, i1] = linesIn(m_view.left(), m_view.right());
        const auto [j0, j1] = linesIn(m_view.top(), m_view.bottom());
        // Main roads are named from zoom 15, lanes from 17.
        const qint64 step = m_zoom >= 17 ? 1 : 5;
        QFont font;
        // An eleventh of the target's height, kept between 11 and 24: a height of 200 gives 18,
        // one of 400 gives 24.
        font.setPixelSize(std::clamp(int(std::lround(m_target.height() / 11)), 11, 24));
        m_p.save();
        m_p.setFont(font);
        m_p.setRenderHint(QPainter::TextAntialiasing);
        const auto nameOf = [](qint64 line, bool vertical) { return streetName(line, vertical); };
        const auto label = [&](const QString &name, const QPointF &at, bool vertical) {
            m_p.save();
            m_p.translate(at);
            // Turning after the move makes the text pivot about its own anchor; it then reads from
            // top to bottom.
            if (vertical)
                m_p.rotate(90);
            // A halo of the land colour keeps the name readable over buildings.
            QPainterPath text;
            const QFontMetricsF metrics(font);
            // addText() takes the left end of the baseline, so both offsets centre the name on the
            // anchor. With an ascent of 20 and a descent of 6 the baseline lies at 7 and the text
            // spans -13 to 13.
            text.addText(-metrics.horizontalAdvance(name) / 2, metrics.ascent() / 2 - metrics.descent() / 2, font, name);
            // The stroke reaches 1.5 pixels past the outlines. It must come before the fill, which
            // covers its inner half; the other way round it would eat into the letters.
            m_p.setPen(QPen(QColor(255, 255, 255, 220), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            m_p.setBrush(Qt::NoBrush);
            m_p.drawPath(text);
            m_p.setPen(Qt::NoPen);
            m_p.setBrush(kLabel);
            m_p.drawPath(text);
            m_p.restore();
        };
        for (qint64 i = qint64(std::floor(double(i0) / double(step))) * step; i <= i1; i += step) {
            const QPointF top = toTarget(QPointF(columnX(i), m_view.top()));
            // A street running within one letter height of the side gets no name, as the text
            // centred on it would be cut.
            if (top.x() < m_target.left() + font.pixelSize() || top.x() > m_target.right() - font.pixelSize())
                continue;
            // A height between a quarter and three quarters of the view, chosen by the line's hash
            // so that names of neighbouring streets are staggered. middleOfRow() then moves it off
            // the crossings.
            const double along = 0.25 + 0.5 * double(hashOf(i, 5, 0x99) % 100) / 100.0;
            label(nameOf(i, true), QPointF(top.x(), toTarget(QPointF(0, middleOfRow(m_view.top() + m_view.height() * along))).y()), true);
        }
        for (qint64 j = qint64(std::floor(double(j0) / double(step))) * step; j <= j1; j += step) {
            const QPointF left = toTarget(QPointF(m_view.left(), rowY(j)));
            if (left.y() < m_target.top() + font.pixelSize() || left.y() > m_target.bottom() - font.pixelSize())
                continue;
            const double along = 0.2 + 0.6 * double(hashOf(j, 6, 0x99) % 100) / 100.0;
            label(nameOf(j, false), QPointF(toTarget(QPointF(middleOfColumn(m_view.left() + m_view.width() * along), 0)).x(), left.y()), false);
        }
        m_p.restore();
    }

    QPainter &m_p;
    QRectF m_target;
    double m_zoom;
    double m_scale = 1;
    QPointF m_centre;
    QRectF m_view;
};

} // namespace

QString MapCanvas::streetNameNear(const MapCoordinate &place)
{
    // Measured at the reference zoom, so the answer does not depend on the zoom on screen. The
    // name comes from streetName(), as the labels' do. On a tie between column and row the column
    // wins.
    const QPointF p = MapProjection::worldPixel(place, kReferenceZoom);
    // The nearer of the two column lines and of the two row lines around the place.
    const auto nearest = [](double at, auto lineAt) {
        const auto k = qint64(std::floor(at / kBlock));
        const double before = at - lineAt(k), after = lineAt(k + 1) - at;
        return before <= after ? std::pair{k, before} : std::pair{k + 1, after};
    };
    const auto [column, toColumn] = nearest(p.x(), columnX);
    const auto [row, toRow] = nearest(p.y(), rowY);
    return toColumn <= toRow ? streetName(column, true) : streetName(row, false);
}

QImage MapCanvas::render(const MapCoordinate &center, const QSize &size, double zoom)
{
    // An empty or oversized request gives a null image, which callers have to expect.
    if (size.isEmpty() || size.width() > kMaxSide || size.height() > kMaxSide)
        return {};
    // The pixels start out undefined; draw() covers the whole target with the land colour first.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    draw(painter, QRectF(QPointF(0, 0), QSizeF(size)), center, zoom);
    // Ended by hand so that no painter is still active on the image when it is handed out.
    painter.end();
    return image;
}

void MapCanvas::draw(QPainter &painter, const QRectF &target, const MapCoordinate &center, double zoom)
{
    if (target.isEmpty())
        return;
    // A place off the map (not a number, beyond the poles or the date line) is drawn at the
    // nearest place on it.
    MapCoordinate place{std::isfinite(center.latitude) ? center.latitude : 0,
                        std::isfinite(center.longitude) ? std::clamp(center.longitude, -180.0, 180.0) : 0};
    // A zoom that is not finite becomes the smallest one. The test has to come before the clamp,
    // which would let a NaN through. Latitude needs no clamp here, as worldPixel() has its own.
    Drawer(painter, target, place, std::clamp(std::isfinite(zoom) ? zoom : kMinZoom, kMinZoom, kMaxZoom)).draw();
}

} // namespace maps
