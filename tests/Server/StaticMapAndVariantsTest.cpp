// The static map and the stored files' sized variants over the server's HTTP side.
#include "MethodsTest.h"

#include <FileVariantService.h>
#include <ServerMethods.h>
#include <TestServer.h>
#include <MapCanvas.h>
#include <StaticMapService.h>
#include <TestVideo.h>
#include <platform/ui/AnimatedImage.h>

#include <QScopeGuard>
#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QUrlQuery>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Has to be the key ServerConfig holds when nothing else is configured; TheKeysComeFromTheConfig
// compares the two. It is 32 characters long, and the tests cut it at fixed places: after 31 for a
// wrong key, at index 3 for an encoded one.
const QString kAk = QStringLiteral("Tq9rWm2XaPz7LnB4cYs8KdF3hJ6uVe1G");
// Goes with the access key: both have to match. The wrong code among the refused cases differs
// from it in the last digit.
const QString kMcode = QStringLiteral("60387259");

QImage decoded(const QByteArray &data)
{
    // Stays null when the data is no picture, which the tests use to see that a refusal carries
    // none.
    QImage image;
    image.loadFromData(data);
    return image;
}

QByteArray encoded(const QImage &image, const char *format)
{
    // The array is filled through the buffer, which has to be open for writing before save(). A
    // failed save is not reported here; the data would come back empty or cut short.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

QString storedName(const QString &seed, const QString &ext)
{
    // The digest is of the seed, not of the data: a test can name a file without storing it, and
    // the same seed with another extension is another file. The hex digits are lower case, and the
    // service does not take the name in upper case.
    return QString::fromLatin1(QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Md5).toHex()) +
           QLatin1Char('.') + ext;
}

} // namespace

class StaticMapTest : public MethodsTest {
protected:
    // Takes a list of pairs, so a case can leave an item out or change one while the rest stay in
    // order.
    QString mapUrl(const QList<QPair<QString, QString>> &items)
    {
        QUrlQuery query;
        for (const auto &item : items)
            query.addQueryItem(item.first, item.second);
        return server->httpBase() + QStringLiteral("/staticimage/v2?") + query.toString(QUrl::FullyEncoded);
    }
};

TEST_F(StaticMapTest, TheRightKeysGetThePlacesStreetMap)
{
    // The centre is written longitude first. MapCoordinate, in the comparison below, takes
    // latitude first, hence the swapped numbers there.
    const auto answer = httpGet(mapUrl({{"ak", kAk}, {"mcode", kMcode}, {"center", "116.404000,39.915000"},
                                        {"width", "669"}, {"height", "240"}, {"zoom", "18"}}));
    ASSERT_EQ(answer.status, 200) << answer.body.constData();
    EXPECT_EQ(answer.contentType, "image/png");
    const QImage map = decoded(answer.body);
    ASSERT_EQ(map.size(), QSize(669, 240));
    // A decoded PNG may come in another pixel format than the canvas draws in. Both are brought to
    // RGB32, so that the comparison is of the pixels: PNG is lossless, and the picture has to
    // match exactly.
    EXPECT_EQ(map.convertToFormat(QImage::Format_RGB32),
              maps::MapCanvas::render(maps::MapCoordinate{39.915, 116.404}, QSize(669, 240), 18));
    EXPECT_EQ(methods.staticMap().servedCount(), 1);
    // Without a size and zoom: 400 × 300 at zoom 11.
    EXPECT_EQ(decoded(httpGet(mapUrl({{"ak", kAk}, {"mcode", kMcode}, {"center", "0,0"}})).body).size(), QSize(400, 300));
    // Two different pictures, two drawings. From here the two counters part: servedCount() goes up
    // with answers from the cache as well, drawnCount() does not.
    EXPECT_EQ(methods.staticMap().drawnCount(), 2);

    // The same picture again comes from the cache, the same bytes; another place is drawn.
    const auto again = httpGet(mapUrl({{"ak", kAk}, {"mcode", kMcode}, {"center", "116.404000,39.915000"},
                                       {"width", "669"}, {"height", "240"}, {"zoom", "18"}}));
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, answer.body);
    // Three answers so far: the first picture, the one with default size and zoom, and the first
    // again from the cache.
    EXPECT_EQ(methods.staticMap().servedCount(), 3);
    EXPECT_EQ(methods.staticMap().drawnCount(), 2);
    EXPECT_EQ(httpGet(mapUrl({{"ak", kAk}, {"mcode", kMcode}, {"center", "116.404000,39.916000"},
                              {"width", "669"}, {"height", "240"}, {"zoom", "18"}})).status, 200);
    // The centre moved by 0.001 degrees of latitude, with size and zoom the same, and that alone
    // made a new drawing: the cache may not treat near places as one.
    EXPECT_EQ(methods.staticMap().drawnCount(), 3);
}

// A picture is drawn only when its cost (size × detail, which grows as the view widens) stays
// within the bound; the app's own picture lies far within it. Refused ones are never drawn.
TEST_F(StaticMapTest, PicturesCostingTooMuchToDrawAreRefusedUndrawn)
{
    struct Case {
        const char *width;
        const char *height;
        const char *zoom;
        int status;
    };
    // The rows come in neighbours on both sides of the bound. At 1024 × 1024 zoom 8 is drawn and 7
    // is not, at 400 × 300 zoom 4 is and 3 is not. The last row shows that zoom 3 is not refused
    // as such: 100 × 100 is small enough for it.
    const Case cases[] = {
        {"669", "240", "18", 200},  // the app's
        {"1024", "1024", "8", 200}, // the widest view of the largest picture taken
        {"1024", "1024", "7", 400},
        {"1024", "1024", "3", 400},
        {"400", "300", "4", 200},
        {"400", "300", "3", 400},
        {"100", "100", "3", 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.width) + "x" + c.height + " at zoom " + c.zoom);
        // A difference is taken, since the count runs on over the cases. No two rows ask for the
        // same picture, so a served one cannot come from the cache and has to add 1.
        const int drawnBefore = methods.staticMap().drawnCount();
        const auto answer = httpGet(mapUrl({{"ak", kAk}, {"mcode", kMcode}, {"center", "116.404000,39.915000"},
                                            {"width", c.width}, {"height", c.height}, {"zoom", c.zoom}}));
        EXPECT_EQ(answer.status, c.status) << answer.body.constData();
        EXPECT_EQ(methods.staticMap().drawnCount() - drawnBefore, c.status == 200 ? 1 : 0);
    }
    // Twenty of the app's pictures together would still cost less than the default bound for a
    // single one, which leaves room for it to change without being refused.
    EXPECT_LT(lumora::StaticMapService::drawCost(669, 240, 18) * 20, double(lumora::StaticMapSettings{}.maxDrawCost));
}

TEST(StaticMapCache, KeepsTheLastPicturesUsed)
{
    // Room for two pictures, so the third insert has to push one out. The find() in between
    // decides which: without it "a" would be the older and would go.
    lumora::StaticMapService::PictureCache cache(2);
    cache.insert("a", "A");
    cache.insert("b", "B");
    EXPECT_EQ(cache.find("a"), QByteArray("A")); // now the most recently used
    cache.insert("c", "C");                        // "b" goes
    EXPECT_EQ(cache.find("b"), std::nullopt);
    EXPECT_EQ(cache.find("a"), QByteArray("A"));
    EXPECT_EQ(cache.find("c"), QByteArray("C"));
    // Inserting under a key already kept replaces its picture; it does not add a second entry
    // beside it.
    cache.insert("a", "A2");
    EXPECT_EQ(cache.find("a"), QByteArray("A2"));
    // A size of 0 turns the cache off: the insert is accepted, nothing is kept and find() misses.
    lumora::StaticMapService::PictureCache none(0);
    none.insert("a", "A");
    EXPECT_EQ(none.find("a"), std::nullopt);
}

TEST_F(StaticMapTest, WrongKeysAndMalformedValuesAreRefused)
{
    // A request that would be served. Each case below changes or drops one item of it, so the
    // refusal can be put down to that item.
    const QList<QPair<QString, QString>> good{{"ak", kAk},       {"mcode", kMcode}, {"center", "116.4,39.9"},
                                              {"width", "100"}, {"height", "50"},  {"zoom", "15"}};
    // Changes an item that is already in the list; a key that is not there would leave the request
    // as it was, and the case would wrongly be served.
    const auto with = [&](const QString &key, const QString &value) {
        auto items = good;
        for (auto &item : items)
            if (item.first == key)
                item.second = value;
        return items;
    };
    const auto without = [&](const QString &key) {
        auto items = good;
        items.removeIf([&](const auto &item) { return item.first == key; });
        return items;
    };
    struct Case {
        const char *name;
        QList<QPair<QString, QString>> items;
        int status;
    };
    // Wrong or missing keys give 403, unusable values 400. Several sit right at a limit: a height
    // of 1025 where 1024 is still drawn, zoom 2 where 3 is taken. "nan" is a number to Qt's
    // conversion, and comparisons with it are false, so a range check written as two "outside"
    // tests would let it through.
    const QList<Case> cases{
        {"another access key", with("ak", kAk.left(31) + "X"), 403},
        {"no access key", without("ak"), 403},
        {"another code", with("mcode", "60387258"), 403},
        {"no code", without("mcode"), 403},
        {"one number", with("center", "116.4"), 400},
        {"words", with("center", "east,north"), 400},
        {"longitude out of range", with("center", "200,39.9"), 400},
        {"not a number", with("center", "nan,1"), 400},
        {"no centre", without("center"), 400},
        {"zero width", with("width", "0"), 400},
        {"too high", with("height", "1025"), 400},
        {"zoom too far out", with("zoom", "2"), 400},
        {"zoom not whole", with("zoom", "15.5"), 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = httpGet(mapUrl(c.items));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_TRUE(decoded(answer.body).isNull());
    }
    // The key is compared as it decodes: a key written encoded is the same key.
    EXPECT_EQ(httpGet(server->httpBase() + "/staticimage/v2?ak=" + kAk.left(3) + "%" +
                      QString::number(kAk.at(3).unicode(), 16) + kAk.mid(4) + "&mcode=" + kMcode + "&center=1,1")
                  .status,
              200);
    // The thirteen refused requests counted for nothing; the one served is the request just above,
    // in which the fourth letter of the key was written as a percent sign and its hexadecimal
    // code.
    EXPECT_EQ(methods.staticMap().servedCount(), 1);
}

TEST(StaticMapSettings, TheKeysComeFromTheConfig)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("server.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Every field gets a value of its own, so two that were mixed up while reading would show.
    file.write(R"({"staticMap": {"ak": "another-key", "mcode": "12345678", "concurrentDraws": 3, "waitingDraws": 5,
                                 "cachedPictures": 7, "maxDrawCost": 5000000}})");
    file.close();
    QString error;
    const auto config = lumora::ServerConfig::fromFile(file.fileName(), &error);
    ASSERT_TRUE(config) << error.toStdString();
    EXPECT_EQ(config->staticMap.ak, "another-key");
    EXPECT_EQ(config->staticMap.mcode, "12345678");
    EXPECT_EQ(config->staticMap.concurrentDraws, 3);
    EXPECT_EQ(config->staticMap.waitingDraws, 5);
    EXPECT_EQ(config->staticMap.cachedPictures, 7);
    EXPECT_EQ(config->staticMap.maxDrawCost, 5000000);
    // The folder holds the server.json just written, yet the key is the default one: inFolder()
    // builds a config for the folder and does not read the file in it.
    EXPECT_EQ(lumora::ServerConfig::inFolder(dir.path()).staticMap.ak, kAk);

    // answer() is called directly with a request made in memory, so no server is needed and the
    // settings can be passed in.
    lumora::ServerHttp::Request request;
    request.method = "GET";
    request.query = QUrlQuery("ak=" + kAk + "&mcode=" + kMcode + "&center=1,1");
    // Once the config names other keys, the default ones stop working; they are replaced, not
    // added to.
    EXPECT_EQ(lumora::StaticMapService::answer(request, config->staticMap).status, 403);
    request.query = QUrlQuery("ak=another-key&mcode=12345678&center=1,1");
    EXPECT_EQ(lumora::StaticMapService::answer(request, config->staticMap).status, 200);
    // The query still holds the right keys, so the 405 is due to the method alone.
    request.method = "POST";
    EXPECT_EQ(lumora::StaticMapService::answer(request, config->staticMap).status, 405);

    QFile empty(dir.filePath("empty.json"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.write(R"({"staticMap": {"ak": ""}})");
    empty.close();
    EXPECT_FALSE(lumora::ServerConfig::fromFile(empty.fileName(), &error));
}

class FileVariantsTest : public MethodsTest {
protected:
    // The server derives nothing here: the test chooses the name, and the name returned is the
    // base that the variant suffixes are put on.
    QString store(const QString &seed, const QString &ext, const QByteArray &data)
    {
        const QString name = storedName(seed, ext);
        // EXPECT and not ASSERT, because gtest's fatal checks can only return from void functions.
        // A failed store shows again in the request that follows.
        EXPECT_TRUE(server->addServerFile(name, data, 7));
        return name;
    }
    // A variant has no address of its own kind: it is asked for like a stored file, under the
    // stored name with box, quality and extension appended.
    HttpAnswer variant(const QString &name) { return httpGet(server->fileUrl(name)); }
};

TEST_F(FileVariantsTest, PicturesAreMadeWithinTheirBoxOnceAndKept)
{
    // Twice as wide as high, so that the box tells by which side it is fitted: 2000 × 1000 into
    // 960 × 960 scales by 0.48 and gives 960 × 480.
    QImage photo(2000, 1000, QImage::Format_RGB32);
    // A busy pattern, so that the picture has detail to lose and a lower quality gives clearly
    // fewer bytes. On an even colour the sizes would hardly differ.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb((x * 7) % 256, (y * 3) % 256, (x * y) % 256));
    const QString jpg = store("photo", "jpg", encoded(photo, "JPEG"));
    const QString png = store("small", "png", encoded(QImage(300, 200, QImage::Format_RGB32), "PNG"));

    struct Case {
        QString name;
        QByteArray format;
        QSize size;
    };
    const QList<Case> cases{
        {jpg + "_960x960.jpg", "jpeg", {960, 480}},
        {jpg + "_960x960_90.jpg", "jpeg", {960, 480}},
        {jpg + "_960x960_40.jpg", "jpeg", {960, 480}},
        {png + "_960x960.png", "png", {300, 200}}, // never enlarged
        {png + "_960x960_40.png", "png", {300, 200}},
    };
    QHash<QString, qsizetype> bytes;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto answer = variant(c.name);
        ASSERT_EQ(answer.status, 200);
        // The format is read from the bytes themselves, so a JPEG sent under a .png name would be
        // noticed.
        QBuffer buffer;
        buffer.setData(answer.body);
        QImageReader reader(&buffer);
        EXPECT_EQ(reader.format(), c.format);
        EXPECT_EQ(reader.read().size(), c.size);
        bytes.insert(c.name, answer.body.size());
    }
    EXPECT_LT(bytes.value(jpg + "_960x960_40.jpg"), bytes.value(jpg + "_960x960_90.jpg"));
    // "_960x960" is "_960x960_90"; the small PNG is its own variant (nothing smaller to make).
    EXPECT_EQ(bytes.value(jpg + "_960x960.jpg"), bytes.value(jpg + "_960x960_90.jpg"));
    // 300 × 200 already fits the box, so the answer is the stored file byte for byte, and no
    // variant is written for it.
    EXPECT_EQ(variant(png + "_960x960.png").body, variant(png).body);
    const QDir variants(server->config().filesFolder + "/variants");
    // Five names were asked for and two files are left: the JPEG without a quality shares the file
    // of quality 90, and the two PNG names made none.
    EXPECT_EQ(variants.entryList(QDir::Files, QDir::Name), (QStringList{jpg + "_960x960_40.jpg", jpg + "_960x960_90.jpg"}));
    // The folder holds pictures that visitors sent, so its files have to be closed to the group
    // and to others like other private data.
    for (const QFileInfo &kept : variants.entryInfoList(QDir::Files))
        EXPECT_EQ(kept.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // Asked again, a variant comes from the folder as it is.
    const int made = methods.fileVariants().madeCount();
    EXPECT_EQ(made, 2);
    // The count of variants made is compared after this second request: the same size without a
    // new one made means it was read back from the folder.
    EXPECT_EQ(variant(jpg + "_960x960_40.jpg").body.size(), bytes.value(jpg + "_960x960_40.jpg"));
    EXPECT_EQ(methods.fileVariants().madeCount(), made);
}

// A small upload cannot be made into a large variant: only the sizes the app asks for, compressed,
// never more bytes than the upload.
TEST_F(FileVariantsTest, AFewSizesCompressedNeverLargerThanTheirFile)
{
    // Two opposites: a single colour, which PNG already packs into very little, so a smaller
    // picture may well not save bytes, and a smooth gradient, whose variant has to come out
    // smaller than its file.
    QImage plain(1000, 1000, QImage::Format_RGB32);
    plain.fill(QColor(40, 120, 200));
    QImage smooth(1000, 1000, QImage::Format_RGB32);
    for (int y = 0; y < smooth.height(); ++y)
        for (int x = 0; x < smooth.width(); ++x)
            smooth.setPixel(x, y, qRgb(x / 4, y / 4, 128));
    QString smoothName;
    for (const auto &[seed, picture] : {std::pair{"plain", plain}, std::pair{"smooth", smooth}}) {
        SCOPED_TRACE(seed);
        const QByteArray source = encoded(picture, "PNG");
        const QString png = store(seed, "png", source);
        // Overwritten in each turn, so after the loop it names the last picture, the gradient,
        // which the final check needs.
        smoothName = png;
        for (const QString &form : {QStringLiteral("_960x960.png"), QStringLiteral("_960x960_90.png"), QStringLiteral("_960x960_40.png")}) {
            const auto answer = variant(png + form);
            ASSERT_EQ(answer.status, 200) << qPrintable(form);
            // Equal is allowed: when scaling saves nothing, the answer is the file itself. For the
            // same reason the width below may be the full 1000 and not 960.
            EXPECT_LE(answer.body.size(), source.size()) << qPrintable(form);
            EXPECT_LE(decoded(answer.body).width(), 1000);
        }
        // A still picture is never asked for at 240 × 240.
        EXPECT_EQ(variant(png + "_240x240.png").status, 404);
        // With a quality the small box is refused as well, so neither form of the name opens a
        // further size for still pictures.
        EXPECT_EQ(variant(png + "_240x240_40.png").status, 404);
    }
    // At most one file for a picture's three names, compressed (a PNG at quality 90 was written
    // uncompressed: 2.7 MB for 960 × 960).
    const QFileInfoList kept = QDir(server->config().filesFolder + "/variants").entryInfoList(QDir::Files);
    // Two pictures were asked for under three names each; more than two files would mean that the
    // names of one picture were kept apart.
    ASSERT_LE(kept.size(), 2);
    qint64 bytes = 0;
    for (const QFileInfo &f : kept) {
        // PNG is lossless, so a quality changes nothing about it, and the three names share the
        // one file whose name has none.
        EXPECT_TRUE(f.fileName().endsWith("_960x960.png")) << qPrintable(f.fileName());
        // 921,600 bytes, one for each pixel of the full box. Uncompressed, the same picture would
        // take three bytes a pixel or about 2.7 MB, so this tells the two apart with a wide
        // margin.
        EXPECT_LT(f.size(), 960 * 960);
        bytes += f.size();
    }
    // The service keeps its own running sum; it has to agree with what lies in the folder, because
    // the budget is enforced by that sum.
    EXPECT_EQ(methods.fileVariants().keptBytes(), bytes);
    // The smooth picture's variant, compressed, is smaller than its file, so made and kept.
    EXPECT_TRUE(QFileInfo::exists(server->config().filesFolder + "/variants/" + smoothName + "_960x960.png"));
}

TEST(FileVariantsLimits, KeptVariantsStayWithinTheirBytesOldestFirst)
{
    // 716,800 bytes. It has to hold at least three of the variants made below but not all eight of
    // them, which the checks after the loop make sure of.
    constexpr qint64 kBudget = 700 * 1024;
    testsupport::TestServer server([](lumora::ServerConfig &config) { config.variants.keptBytes = kBudget; });
    ASSERT_TRUE(server.isStarted());
    lumora::ServerMethods methods(server.server());
    // Pictures of noise: their variants are large, so a few fill the budget.
    QList<QString> names;
    for (int i = 0; i < 8; ++i) {
        QImage noise(1200, 1200, QImage::Format_RGB32);
        // A start value of its own for each picture gives eight different ones, the same in every
        // run. It must not be 0: the shifts and exclusive-ors below would then yield 0 for ever
        // and the picture would be black.
        quint32 state = 2463534242u + quint32(i);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                noise.setPixel(x, y, state);
            }
        const QString name = storedName(QStringLiteral("noise%1").arg(i), "jpg");
        ASSERT_TRUE(server->addServerFile(name, encoded(noise, "JPEG"), 7));
        // The variants' names, in the order they will be asked for, so first() is the oldest one
        // later.
        names << name + "_960x960_40.jpg";
    }
    const QString folder = server->config().filesFolder + "/variants/";
    qint64 largest = 0;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(MethodsTest::httpGet(server->fileUrl(name)).status, 200);
        // The size is read straight after the request, while this variant is the newest and so
        // still there.
        largest = std::max(largest, QFileInfo(folder + name).size());
        // Summed anew from the folder after every request, so the budget is checked at each step
        // and not just at the end, and the service's own sum along with it.
        qint64 onDisk = 0;
        for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files))
            onDisk += f.size();
        EXPECT_EQ(onDisk, methods.fileVariants().keptBytes());
        EXPECT_LE(onDisk, kBudget);
        EXPECT_TRUE(QFileInfo::exists(folder + name)) << "the newest stays";
    }
    // Keeps the next check honest: if one variant took more than a third of the budget, the first
    // could be gone because hardly any fit, and not because it was the oldest.
    ASSERT_LT(largest * 3, kBudget) << "the test's variants fit the budget a few at a time";
    EXPECT_FALSE(QFileInfo::exists(folder + names.first())) << "the oldest went first";
    // One gone is made again when asked for.
    const int made = methods.fileVariants().madeCount();
    EXPECT_EQ(MethodsTest::httpGet(server->fileUrl(names.first())).status, 200);
    // Exactly one more: the variant that was pushed out is made afresh, and the request succeeds
    // as if it had never gone.
    EXPECT_EQ(methods.fileVariants().madeCount(), made + 1);

    // What a run kept counts at the next start: the budget holds across restarts.
    lumora::FileVariantService next(server.server());
    EXPECT_EQ(next.keptBytes(), methods.fileVariants().keptBytes());
}

// A picture is measured before it is decoded: one of more pixels than the bound (an animated one:
// frames times pixels) gets no variant at all.
TEST(FileVariantsLimits, APictureOfMorePixelsThanTheBoundIsNotDecoded)
{
    // One million pixels, a bound low enough for small test pictures to lie exactly on it and just
    // above it.
    testsupport::TestServer server([](lumora::ServerConfig &config) { config.variants.maxSourcePixels = 1000 * 1000; });
    ASSERT_TRUE(server.isStarted());
    lumora::ServerMethods methods(server.server());
    // Each frame has 100,000 pixels, so ten frames make 1,000,000, which is on the bound and
    // allowed, and eleven make 1,100,000. The colour changes from frame to frame, so no two are
    // alike.
    auto gifOf = [](int frames) {
        QList<QImage> images;
        QList<double> delays;
        for (int i = 0; i < frames; ++i) {
            QImage frame(500, 200, QImage::Format_ARGB32);
            frame.fill(QColor::fromHsv(i * 3 % 360, 200, 200));
            images << frame;
            delays << 0.1;
        }
        return platform::AnimatedImage::animatedImageWithFrames(images, delays, 0)->gifData();
    };
    // Patterned, so that the variant comes out smaller than its file. An even picture might be
    // answered with the file itself and would then not count as made.
    auto noisyJpeg = [](int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, qRgb((x * 13) % 256, (y * 7) % 256, (x * y) % 256));
        return encoded(image, "JPEG");
    };
    // Each pair is one step apart: 1000 × 1000 is on the bound, 1001 × 1000 has 1,001,000 pixels.
    // A picture at the bound is still taken.
    struct Case {
        const char *what;
        QString name;
        int status;
    } cases[] = {
        {"1000 x 1000", storedName("at", "jpg"), 200},
        {"1001 x 1000", storedName("over", "jpg"), 404},
        {"10 frames of 500 x 200", storedName("ten", "gif"), 200},
        {"11 frames of 500 x 200", storedName("eleven", "gif"), 404},
    };
    ASSERT_TRUE(server->addServerFile(cases[0].name, noisyJpeg(1000, 1000), 7));
    ASSERT_TRUE(server->addServerFile(cases[1].name, noisyJpeg(1001, 1000), 7));
    ASSERT_TRUE(server->addServerFile(cases[2].name, gifOf(10), 7));
    ASSERT_TRUE(server->addServerFile(cases[3].name, gifOf(11), 7));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Animated pictures are served at 240 × 240 without a quality and still ones at 960 × 960.
        // With a form that is not served, the 404 would come from the name and say nothing of the
        // pixels.
        const QString box = c.name.endsWith(".gif") ? "_240x240.gif" : "_960x960_40.jpg";
        EXPECT_EQ(MethodsTest::httpGet(server->fileUrl(c.name + box)).status, c.status);
    }
    // The two pictures on the bound; the refused ones were not made and then withheld.
    EXPECT_EQ(methods.fileVariants().madeCount(), 2);
}

TEST_F(FileVariantsTest, AnimatedPicturesKeepEveryFrame)
{
    QList<QImage> frames;
    // One plain colour per frame, so a frame that was dropped, repeated or moved shows at once in
    // its colour.
    for (const QColor &c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
        QImage frame(480, 320, QImage::Format_ARGB32);
        frame.fill(c);
        frames << frame;
    }
    const auto gif = platform::AnimatedImage::animatedImageWithFrames(frames, {0.1, 0.2, 0.3}, 0);
    const QString name = store("moving", "gif", gif->gifData());
    const auto answer = variant(name + "_240x240.gif");
    ASSERT_EQ(answer.status, 200);
    const auto small = platform::AnimatedImage::animatedImageWithGIFData(answer.body);
    ASSERT_TRUE(small);
    // Fatal, because the lines below reach for frames by index.
    ASSERT_EQ(small->frameCount(), 3);
    // 480 × 320 fits the 240 box at half its size, so the proportions stay; the pixel looked at
    // next lies inside 240 × 160.
    EXPECT_EQ(small->imageAtIndex(0).size(), QSize(240, 160));
    EXPECT_EQ(small->imageAtIndex(2).pixelColor(100, 100), QColor(Qt::blue));
    // GIF keeps delays in hundredths of a second, so half of one is the room left for rounding.
    // Three different delays were given, and this one belongs to the middle frame.
    EXPECT_NEAR(small->delayTimeAtIndex(1), 0.2, 0.005);
    EXPECT_EQ(small->loopCount(), 0);
}

TEST_F(FileVariantsTest, VideoPostersAreTheUprightFrameFillingTheBubble)
{
    const QString path = QDir(server.folder()).filePath("clip.mp4");
    QString error;
    // The frames are stored 64 × 48 but are meant to be seen turned, 48 × 64. A poster made from
    // the stored frame as it is would lie on its side.
    ASSERT_TRUE(testsupport::writeTestVideo(path, QSize(64, 48), 5, 10, 90,
                                            [](int i) { return testsupport::testVideoFrame({64, 48}, i); }, &error))
        << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString name = store("clip", "mp4", file.readAll());

    const auto poster = variant(name + "_240x240.jpg");
    ASSERT_EQ(poster.status, 200);
    EXPECT_EQ(poster.contentType, "image/jpeg");
    const QImage image = decoded(poster.body);
    // Covering the box scales 48 × 64 by 5 to 240 × 320, and 80 rows are cut off. Fitting it
    // inside would have given 180 × 240.
    ASSERT_EQ(image.size(), QSize(240, 240));
    // The upright frame (48 × 64) covers the box; its red block stands top right.
    const QColor corner = image.pixelColor(234, 3), other = image.pixelColor(5, 3);
    // The limits are loose because the colours went through video coding, scaling and JPEG. What
    // counts is that the right corner is clearly red and the left one is not: an unturned or
    // mirrored frame fails here.
    EXPECT_GT(corner.red(), 180);
    EXPECT_LT(corner.green(), 80);
    EXPECT_LT(other.red() - other.green(), 120);
    // The frame at 0.1 s is the second one.
    const QColor background = testsupport::testVideoFrame({64, 48}, 1).pixelColor(40, 30);
    const QColor middle = image.pixelColor(120, 120);
    EXPECT_LE(qAbs(middle.hue() - background.hue()), 20);

    // With a quality the frame fits inside the box instead.
    EXPECT_EQ(decoded(variant(name + "_960x960_40.jpg").body).size(), QSize(48, 64));

    // Posters fill the bubble the app sizes (up to 512 × 512), eight kept per video at most.
    EXPECT_EQ(variant(name + "_513x100.jpg").status, 404);
    int kept = 2; // the 240 × 240 poster and the 960 × 960 one at quality 40
    // Six turns, widths 100 to 150 in steps of 10, bring the count from 2 to 8.
    for (int width = 100; kept < 8; width += 10, ++kept) {
        EXPECT_EQ(variant(name + QStringLiteral("_%1x75.jpg").arg(width)).status, 200) << width;
    }
    // The size is within the limits and would have been served earlier; it is refused because the
    // video already has its eight. The check after it shows that the limit stops new posters and
    // not those already kept.
    EXPECT_EQ(variant(name + "_300x75.jpg").status, 404);
    EXPECT_EQ(variant(name + "_100x75.jpg").status, 200) << "a kept one is served again";
}

TEST_F(FileVariantsTest, AnythingElseIsNotFound)
{
    const QString jpg = store("photo", "jpg", encoded(QImage(40, 40, QImage::Format_RGB32), "JPEG"));
    const QString gif =
        store("moving", "gif",
              platform::AnimatedImage::animatedImageWithFrames({QImage(8, 8, QImage::Format_RGB32)}, {0.1}, 0)->gifData());
    const QString text = store("notes", "txt", "just words");
    const QString fake = store("fake", "png", "not a picture");
    const QString missing = storedName("nothing", "jpg");
    // The stored files are real, apart from the one named as missing, so the refusals come from
    // the form of the name or from what the file holds. They all get the same 404, which does not
    // tell the asker which of the two it was.
    const QStringList names{
        missing + "_960x960.jpg",      // no such stored file
        jpg + "_960x960",              // no extension of its own
        jpg + "_960x960_0.jpg",        // quality out of range
        jpg + "_960x960_101.jpg",
        jpg + "_960x960_75.jpg",       // a quality the app never asks for
        jpg + "_0x10.jpg",             // empty box
        jpg + "_4096x4096.jpg",        // box too large
        jpg + "_200x150.jpg",          // a box the app never asks for
        jpg + "_961x960.jpg",
        jpg + "_960x960.png",          // another format than the file's own
        jpg + "_960x960.webp",
        jpg + "_960x960.exe",          // not a picture format
        jpg + "_960x960.gif",          // a still picture as a GIF
        gif + "_240x240_40.gif",       // an animated picture at a quality
        gif + "_240x240.png",
        text + "_960x960.jpg",         // not a picture
        fake + "_960x960.png",
        jpg.toUpper() + "_960x960.jpg", // not a stored name
        "..%2F" + jpg + "_960x960.jpg",
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(variant(name).status, 404);
    }
    // Both checks are needed: the count shows that nothing was made and then thrown away, the
    // folder that nothing was left lying. A folder that does not exist lists as empty too.
    EXPECT_EQ(methods.fileVariants().madeCount(), 0);
    EXPECT_TRUE(QDir(server->config().filesFolder + "/variants").entryList(QDir::Files).isEmpty());
}

// Two workers make two variants at once (neither waits for the other's lock), and a variant
// asked for again while it is being made is waited for and made once.
TEST_F(FileVariantsTest, DifferentVariantsAreMadeAtOnceAndTheSameOneOnce)
{
    // Pictures with something on them: their variants are smaller than they are, so made.
    const auto photo = [](int shade) {
        // The shade shifts the red, so photo(0) and photo(50) are different pictures of the same
        // size.
        QImage image(1200, 900, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x * 7 + shade) % 256, (y * 3) % 256, (x * y) % 256));
        return encoded(image, "JPEG");
    };
    const QString jpg = store("photo", "jpg", photo(0));
    // Shared with the gate: a worker may still be in it as a failing test ends (the fixture's
    // server outlives the test), and it is opened then.
    struct Gate {
        // Guards making and open, which the workers and the test both use.
        std::mutex mutex;
        std::condition_variable cv;
        QStringList making;
        bool open = false;
    };
    const auto gate = std::make_shared<Gate>();
    // Each worker that comes to make a variant first notes its name and then waits here. The
    // lambda holds its own share of the gate, so the gate lives for as long as the service may
    // still call it.
    methods.fileVariants().setGate([gate](const QString &name) {
        // The wait below gives the mutex up, so a second worker can come in and note its name
        // while the first still waits. With the lock held throughout, this gate itself would make
        // them go one after the other.
        std::unique_lock lock(gate->mutex);
        gate->making.append(name);
        gate->cv.notify_all();
        // Bounded, so that a failing test never leaves a worker waiting for ever.
        gate->cv.wait_for(lock, std::chrono::minutes(2), [&] { return gate->open; });
    });
    // Runs on every way out, also when an ASSERT returns early, so no worker is left standing at
    // the gate. The flag is set under the lock: otherwise a worker between its check and its wait
    // could miss the call.
    const auto openAtEnd = qScopeGuard([gate] {
        {
            std::lock_guard lock(gate->mutex);
            gate->open = true;
        }
        gate->cv.notify_all();
    });
    const auto makingNow = [&] {
        std::lock_guard lock(gate->mutex);
        return gate->making;
    };
    // get() returns at once, unlike httpGet(), which comes back with the finished answer. Both
    // requests are thus under way before either can be answered.
    QNetworkAccessManager manager;
    const QStringList names{jpg + "_960x960.jpg", jpg + "_960x960_40.jpg"};
    std::vector<std::unique_ptr<QNetworkReply>> replies;
    for (const QString &name : names)
        replies.emplace_back(manager.get(QNetworkRequest(QUrl(server->fileUrl(name)))));
    // With the gate closed no worker gets past it, so two names noted can only mean two workers
    // making at the same time.
    ASSERT_TRUE(testsupport::waitUntil([&] { return makingNow().size() == 2; }))
        << "made one after the other: " << makingNow().join(u' ').toStdString();
    const QStringList both = makingNow();
    // Compared as sets, since either worker may come to the gate first.
    EXPECT_EQ(QSet<QString>(both.begin(), both.end()), QSet<QString>(names.begin(), names.end()));

    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->cv.notify_all();
    for (const auto &reply : replies) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); }));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    }
    EXPECT_EQ(methods.fileVariants().madeCount(), 2);

    // A third one asked for twice while it is being made: the second asker waits for it.
    {
        // Closed again before the third variant is asked for, so that its maker is sure to be
        // held.
        std::lock_guard lock(gate->mutex);
        gate->open = false;
    }
    const QString third = store("other", "jpg", photo(50)) + "_960x960_40.jpg";
    replies.clear();
    replies.emplace_back(manager.get(QNetworkRequest(QUrl(server->fileUrl(third)))));
    // The second request goes out only once the first is known to be at the gate; otherwise it
    // would be open which of the two became the maker.
    ASSERT_TRUE(testsupport::waitUntil([&] { return makingNow().size() == 3; }));
    replies.emplace_back(manager.get(QNetworkRequest(QUrl(server->fileUrl(third)))));
    // Waited for before the gate opens. Without it the second request might arrive after the
    // variant was finished and simply get the kept file, and the test would pass without anyone
    // having waited.
    ASSERT_TRUE(testsupport::waitUntil([&] { return methods.fileVariants().waitingAskers() == 1; }));
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->cv.notify_all();
    for (const auto &reply : replies) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return reply->isFinished(); }));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    }
    // The one who waited gets the same bytes as the one whose request made the variant.
    EXPECT_EQ(replies.front()->readAll(), replies.back()->readAll());
    // Three names over the whole test: the second asker for the third variant never came to the
    // gate, so it did not start making one of its own.
    EXPECT_EQ(makingNow().size(), 3);
    EXPECT_EQ(methods.fileVariants().madeCount(), 3);
    // Taken out on the good way; when an ASSERT ends the test sooner it stays in, and the guard
    // above has opened it by then.
    methods.fileVariants().setGate(nullptr);
}
