// Vector pictures drawn once are kept on disk and read back by later starts: the pixels must be
// the drawn ones, a changed source must be drawn again, and a kept file that does not fit must
// never show (it is drawn again and replaced).
#include "TestSupport.h"

#include <platform/Bundle.h>
#include <platform/Paths.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

using namespace platform;

namespace {

const char kCircle[] = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
                       "<defs><linearGradient id='g'><stop offset='0' stop-color='#0c0'/>"
                       "<stop offset='1' stop-color='#00f' stop-opacity='0.4'/></linearGradient></defs>"
                       "<circle cx='20' cy='15' r='13' fill='url(#g)'/></svg>";
const char kSquare[] = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
                       "<rect x='3' y='3' width='20' height='20' fill='#e00'/></svg>";

class DrawnPictureCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = testsupport::testHome() + QStringLiteral("/Drawn%1.app").arg(++s_count);
        QDir().mkpath(root + QStringLiteral("/Assets"));
        QDir(keptFolder()).removeRecursively();
        Bundle::clearCaches();
    }
    void TearDown() override { Bundle::clearCaches(); }

    static QString keptFolder() { return Paths::caches() + QStringLiteral("/com.lumora.drawn"); }
    static QStringList keptFiles()
    {
        QStringList files;
        for (const QString &f : QDir(keptFolder()).entryList(QDir::Files))
            files.append(keptFolder() + QLatin1Char('/') + f);
        return files;
    }
    void writeSvg(const QByteArray &text, const QDateTime &modified)
    {
        QFile f(root + QStringLiteral("/Assets/pic.svg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        ASSERT_TRUE(f.flush()); // written before the time is set, or the write sets it again
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    // The picture as a new start finds it: nothing kept in memory.
    QImage load()
    {
        Bundle::clearCaches();
        return Bundle(root).imageNamed(QStringLiteral("pic"));
    }
    static QImage drawnDirectly(const char *svgText)
    {
        const QString path = testsupport::testHome() + QStringLiteral("/direct.svg");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(svgText);
        f.close();
        const QString bundle = testsupport::testHome() + QStringLiteral("/Direct.app");
        QDir().mkpath(bundle);
        QFile::remove(bundle + QStringLiteral("/direct.svg"));
        QFile::copy(path, bundle + QStringLiteral("/direct.svg"));
        Bundle::clearCaches();
        return Bundle(bundle).imageNamed(QStringLiteral("direct"));
    }

    QString root;
    static inline int s_count = 0;
};

} // namespace

TEST_F(DrawnPictureCacheTest, ALaterStartReadsTheKeptPixels)
{
    writeSvg(kCircle, QDateTime::currentDateTime().addSecs(-60));
    const QImage first = load();
    ASSERT_FALSE(first.isNull());
    ASSERT_EQ(keptFiles().size(), 1);

    const QImage again = load();
    EXPECT_EQ(again.devicePixelRatio(), first.devicePixelRatio());
    EXPECT_EQ(again.deviceIndependentSize(), QSizeF(40, 30));
    EXPECT_EQ(again, first);

    // A later start does not draw the source again: with the source no longer drawable (same
    // size and time, so the same kept file), the picture still comes.
    const QString source = root + QStringLiteral("/Assets/pic.svg");
    const QDateTime modified = QFileInfo(source).lastModified();
    writeSvg(QByteArray(QFileInfo(source).size(), ' '), modified);
    EXPECT_EQ(load(), first);
}

TEST_F(DrawnPictureCacheTest, AChangedSourceIsDrawnAgain)
{
    const QDateTime earlier = QDateTime::currentDateTime().addSecs(-120);
    writeSvg(kCircle, earlier);
    const QImage circle = load();
    ASSERT_FALSE(circle.isNull());
    // A file of the same size: its new modification time tells it apart.
    QByteArray squareText(kSquare);
    ASSERT_LT(squareText.size(), qstrlen(kCircle));
    squareText.append(QByteArray(qstrlen(kCircle) - squareText.size(), ' '));
    writeSvg(squareText, earlier.addSecs(30));
    const QImage square = load();
    ASSERT_FALSE(square.isNull());
    EXPECT_EQ(square, drawnDirectly(kSquare));
    EXPECT_NE(square, circle);
}

TEST_F(DrawnPictureCacheTest, AKeptFileThatDoesNotFitIsDrawnAgainAndReplaced)
{
    writeSvg(kCircle, QDateTime::currentDateTime().addSecs(-60));
    const QImage drawn = load();
    ASSERT_FALSE(drawn.isNull());
    const QString kept = keptFiles().value(0);
    ASSERT_FALSE(kept.isEmpty());
    QFile original(kept);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray sound = original.readAll();
    original.close();

    struct Case {
        const char *name;
        QByteArray bytes;
    };
    QByteArray wrongMark = sound;
    wrongMark[0] = char(wrongMark[0] ^ 0x5a);
    QByteArray wrongWidth = sound;
    wrongWidth[4] = char(wrongWidth[4] + 1); // the width: the pixels no longer fill the file
    QByteArray otherPixels = sound;
    otherPixels[otherPixels.size() - 5] = char(otherPixels[otherPixels.size() - 5] ^ 0x21);
    QByteArray huge = sound;
    huge[7] = char(0x7f); // a width far beyond any picture
    const Case cases[] = {
        {"empty", {}},
        {"cut in the header", sound.left(10)},
        {"cut in the pixels", sound.left(sound.size() - 7)},
        {"longer", sound + QByteArray(16, '\0')},
        {"another format's mark", wrongMark},
        {"another width", wrongWidth},
        {"an impossible width", huge},
        {"pixels that are not the kept ones", otherPixels},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        EXPECT_EQ(load(), drawn);
        QFile replaced(kept);
        ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
        EXPECT_EQ(replaced.readAll(), sound);
    }
}

TEST_F(DrawnPictureCacheTest, APictureDrawnAtAGivenSizeIsKeptForThatSize)
{
    writeSvg(kCircle, QDateTime::currentDateTime().addSecs(-60));
    const QImage natural = load();
    ASSERT_FALSE(natural.isNull());
    const qreal ratio = natural.devicePixelRatio();
    const auto sized = [this](const QSizeF &size) { return Bundle(root).imageNamed(QStringLiteral("pic"), size); };

    // Drawn to fill the size at the screen's scale, not the natural picture stretched.
    const QImage large = sized(QSizeF(80, 60));
    EXPECT_EQ(large.size(), (QSizeF(80, 60) * ratio).toSize());
    EXPECT_EQ(large.deviceIndependentSize(), QSizeF(80, 60));
    EXPECT_EQ(large.devicePixelRatio(), ratio);
    // The circle's centre and an outside corner, as drawn at the natural size.
    EXPECT_NEAR(large.pixelColor(large.width() / 2, large.height() / 2).alpha(),
                natural.pixelColor(natural.width() / 2, natural.height() / 2).alpha(), 3);
    EXPECT_EQ(large.pixelColor(1, 1).alpha(), 0);
    const QImage small = sized(QSizeF(20, 15));
    EXPECT_EQ(small.size(), (QSizeF(20, 15) * ratio).toSize());
    EXPECT_EQ(Bundle(root).imageNamed(QStringLiteral("pic")), natural) << "the natural size is unchanged";
    EXPECT_EQ(keptFiles().size(), 3);

    // A later start reads each size's kept pixels.
    Bundle::clearCaches();
    EXPECT_EQ(sized(QSizeF(80, 60)), large);
    EXPECT_EQ(sized(QSizeF(20, 15)), small);
    EXPECT_EQ(keptFiles().size(), 3);
}
