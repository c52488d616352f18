// Message utilities, display caches and the audio duration reader.
#include "StoreTestSupport.h"

#include "KVChatCache.h"
#include "KVContactListDBHelper.h"
#include "KVDateHelper.h"
#include "KVFileManagerHelper.h"
#include "KVVoiceRecorder.h"
#include "QNMessageUtility.h"
#include "QNNameUtility.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A 16 kHz mono 16-bit PCM WAV file of the given length.
void writeWav(const QString &path, double seconds)
{
    const quint32 rate = 16000;
    const quint32 samples = static_cast<quint32>(seconds * rate);
    const quint32 dataBytes = samples * 2;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QDataStream s(&f);
    s.setByteOrder(QDataStream::LittleEndian);
    s.writeRawData("RIFF", 4);
    s << quint32(36 + dataBytes);
    s.writeRawData("WAVEfmt ", 8);
    s << quint32(16) << quint16(1) << quint16(1) << rate << quint32(rate * 2) << quint16(2) << quint16(16);
    s.writeRawData("data", 4);
    s << dataBytes;
    const QByteArray silence(dataBytes, '\0');
    s.writeRawData(silence.constData(), silence.size());
}

QByteArray pngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST(QNMessageUtilityTest, PictureVariantsOfAUrl)
{
    struct Case {
        const char *url;
        qint64 quality;
        const char *expected;
    };
    const Case cases[] = {
        {"", 1, ""},
        {"https://i/a.gif", 1, "https://i/a.gif"},
        {"https://i/a.GIF", 2, "https://i/a.GIF"},
        {"https://i/a.JPG", 0, "https://i/a.JPG_960x960.JPG"},
        {"https://i/a.JPG", 2, "https://i/a.JPG_960x960_90.jpg"},
        {"https://i/a.png", 1, "https://i/a.png_960x960_40.png"},
        {"https://i/a.png", 7, "https://i/a.png_960x960_40.png"},
        {"https://v/clip.MOV", 1, "https://v/clip.MOV_960x960_40.jpg"},
        {"https://v/clip.mp4", 2, "https://v/clip.mp4_960x960_90.jpg"},
        {"https://v/clip.mp4", 0, "https://v/clip.mp4_960x960.mp4"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QNMessageUtility::resizeImageSizeWithImageUrl(QString::fromUtf8(c.url), c.quality),
                  QString::fromUtf8(c.expected))
            << c.url << " " << c.quality;
    EXPECT_EQ(QNMessageUtility::resizeGifImageWithUrl(QStringLiteral("https://i/a.gif")),
              QStringLiteral("https://i/a.gif_240x240.gif"));
    EXPECT_TRUE(QNMessageUtility::resizeGifImageWithUrl(QString()).isEmpty());
}

TEST_F(StoreTest, SummariesByMessageType)
{
    KVMessageItem m;
    m.content = QStringLiteral("你好");
    const std::pair<quint64, QString> cases[] = {
        {0, QStringLiteral("你好")},        {120, QStringLiteral("你好")},
        {3, QStringLiteral("[图片]")},      {4, QStringLiteral("[地理位置]")},
        {5, QStringLiteral("[语音]")},      {6, QStringLiteral("[文件]")},
        {8, QStringLiteral("[短视频]")},    {7, QStringLiteral("未解析的消息类型")},
    };
    for (const auto &[type, text] : cases) {
        m.msgType = KVMessageType(type);
        EXPECT_EQ(QNMessageUtility::displayMessageTextContent(m), text) << type;
    }
    // Other languages come from the string tables.
    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeEnglish, {});
    m.msgType = KVMessageTypePicture;
    EXPECT_EQ(QNMessageUtility::displayMessageTextContent(m), QStringLiteral("[Picture]"));
    m.msgType = KVMessageTypeText;
    EXPECT_EQ(QNMessageUtility::displayMessageTextContent(m), QStringLiteral("你好"));

    EXPECT_EQ(QNNameUtility::selectNameShowInPerson(5), QStringLiteral("TODO个人名称"));
    EXPECT_EQ(QNNameUtility::selectNameShowInDiscuss(5, 6), QStringLiteral("TODO获取名称"));
}

TEST_F(StoreTest, PictureFilesStayInsideTheUsersFolders)
{
    signIn(3);
    const QByteArray png = pngBytes(4, 3);
    const QString saved = QNMessageUtility::saveImageData(png, QStringLiteral("a.png"));
    EXPECT_EQ(saved, KVFileManagerHelper::imageDirectoryPathOfCurrentUser() + QStringLiteral("/a.png"));
    EXPECT_EQ(QNMessageUtility::readLocalImageCacheWithFilename(QStringLiteral("a.png")).size(), QSize(4, 3));

    // The thumbnail wins over the picture of the same name.
    const QString small = QNMessageUtility::saveSmallImageData(pngBytes(2, 2), QStringLiteral("a.png"));
    EXPECT_TRUE(small.startsWith(KVFileManagerHelper::thumbnailDirectoryPathOfCurrentUser()));
    EXPECT_EQ(QNMessageUtility::readLocalImageCacheWithFilename(QStringLiteral("a.png")).size(), QSize(2, 2));

    // An outside name keeps its last component only; "..", "." and "" are refused.
    const QString escaped = QNMessageUtility::saveImageData(png, QStringLiteral("../../evil.png"));
    EXPECT_EQ(escaped, KVFileManagerHelper::imageDirectoryPathOfCurrentUser() + QStringLiteral("/evil.png"));
    for (const QString &bad : {QStringLiteral(".."), QStringLiteral("."), QString(), QStringLiteral("dir/")}) {
        EXPECT_TRUE(QNMessageUtility::saveImageData(png, bad).isEmpty()) << bad.toStdString();
    }
    EXPECT_TRUE(QNMessageUtility::readLocalImageCacheWithFilename(QStringLiteral("..")).isNull());

    // A write that cannot happen is not reported as a path.
    QDir(KVFileManagerHelper::thumbnailDirectoryPathOfCurrentUser()).removeRecursively();
    QFile blocker(KVFileManagerHelper::documentsDirectoryWithUid(3) + QStringLiteral("/imagecache_Small"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(QNMessageUtility::saveSmallImageData(png, QStringLiteral("b.png")).isEmpty());
}

TEST_F(StoreTest, ChatCacheKeepsFoundValuesOnly)
{
    signIn(1, QStringLiteral("77"), QStringLiteral("客服"));
    auto &cache = KVChatCache::shared();
    auto m = received(5, QStringLiteral("cache-guid"), 1, 1);
    m->content.clear();
    EXPECT_TRUE(cache.contentCacheWithMessage(m, 0).isEmpty());
    m->content = QStringLiteral("hello");
    EXPECT_EQ(cache.contentCacheWithMessage(m, 0), QStringLiteral("hello"));
    m->content = QStringLiteral("changed");
    EXPECT_EQ(cache.contentCacheWithMessage(m, 0), QStringLiteral("hello")) << "kept";
    EXPECT_EQ(cache.contentCacheWithMessage(m, 1), QStringLiteral("changed")) << "type 1 is another entry";

    // Contacts: a miss is asked again, a hit kept.
    EXPECT_EQ(cache.chatUserCacheWithMessage(m), nullptr);
    ASSERT_TRUE(KVContactListDBHelper::insertOrReplaceContact(contact(77, 5, QStringLiteral("小王"))));
    const auto c = cache.chatUserCacheWithMessage(m);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->nickname(), QStringLiteral("小王"));
    ASSERT_TRUE(KVContactListDBHelper::insertOrReplaceContact(contact(77, 5, QStringLiteral("改名"))));
    EXPECT_EQ(cache.chatUserCacheWithMessage(m)->nickname(), QStringLiteral("小王"));

    // Pictures: not on disk gives nothing each time; once there it is read and kept.
    m->fileurl = QStringLiteral("https://img/p-cache.png");
    EXPECT_TRUE(cache.imageCacheWithMessage(m).isNull());
    ASSERT_FALSE(QNMessageUtility::saveImageData(pngBytes(5, 5), QStringLiteral("p-cache.png")).isEmpty());
    EXPECT_EQ(cache.imageCacheWithMessage(m).size(), QSize(5, 5));
    QFile::remove(KVFileManagerHelper::imageDirectoryPathOfCurrentUser() + QStringLiteral("/p-cache.png"));
    EXPECT_EQ(cache.imageCacheWithMessage(m).size(), QSize(5, 5));

    // Sizes are keyed by text and width, not by font size.
    int measured = 0;
    cache.setTextMeasurer([&](double font, const QString &, qint32) {
        ++measured;
        return QSizeF(font, font);
    });
    EXPECT_EQ(cache.sizeCacheWithFont(16, QStringLiteral("abc-size"), 200), QSizeF(16, 16));
    EXPECT_EQ(cache.sizeCacheWithFont(20, QStringLiteral("abc-size"), 200), QSizeF(16, 16));
    EXPECT_EQ(cache.sizeCacheWithFont(20, QStringLiteral("abc-size"), 100), QSizeF(20, 20));
    EXPECT_EQ(cache.sizeCacheWithFont(20, QString(), 100), QSizeF(0, 0));
    EXPECT_EQ(measured, 2);
    cache.setTextMeasurer({});
    const QSizeF real = cache.sizeCacheWithFont(14, QStringLiteral("一段需要换行的文字一段需要换行的文字"), 60);
    EXPECT_GT(real.height(), 0);
    EXPECT_LE(real.width(), 60);
}

TEST_F(StoreTest, QuotedMessagesRender)
{
    auto &cache = KVChatCache::shared();
    const QString quote = QStringLiteral(R"({"type":"9","uid":"12","time":"1700000000","msg":"hi"}.^|)");
    const QString time = KVDateHelper::cellDisplayTime(1700000000);
    EXPECT_EQ(cache.applyContentStringWithContent(quote, 0),
              QStringLiteral("\u201CTODO个人名称 ") + time + QStringLiteral("\nhi"));
    EXPECT_EQ(cache.applyContentStringWithContent(quote, 3),
              QStringLiteral("\u201CTODO获取名称 ") + time + QStringLiteral("\nhi"));
    EXPECT_EQ(cache.applyContentStringWithContent(quote + quote, 0),
              QStringLiteral("\u201CTODO个人名称 ") + time + QStringLiteral("\nhi\u201CTODO个人名称 ") + time
                  + QStringLiteral("\nhi"));
    EXPECT_EQ(cache.applyContentStringWithContent(QStringLiteral(R"({"type":"9","uid":0,"msg":"x"}.^|)"), 0),
              QString(QLatin1String("")));
    EXPECT_EQ(cache.applyContentStringWithContent(QStringLiteral("plain text"), 0), QString(QLatin1String("")));
    // A plain run glued in front of a quote makes that piece unreadable: it adds nothing.
    EXPECT_EQ(cache.applyContentStringWithContent(quote + QStringLiteral("text") + quote, 0),
              cache.applyContentStringWithContent(quote, 0));
    EXPECT_TRUE(cache.applyContentStringWithContent(QString(), 0).isNull());
    EXPECT_EQ(cache.applyContentCacheWithContent(quote, 0), cache.applyContentStringWithContent(quote, 0));
}

TEST(KVVoiceRecorderTest, DurationIsRoundedAndAtLeastOne)
{
    QTemporaryDir dir;
    struct Case {
        double seconds;
        qint32 expected;
    };
    for (const Case &c : {Case{3.4, 3}, Case{3.6, 4}, Case{1.2, 1}, Case{0.3, 1}, Case{60.0, 60}}) {
        const QString path = dir.path() + QStringLiteral("/a%1.wav").arg(c.seconds);
        writeWav(path, c.seconds);
        EXPECT_EQ(KVVoiceRecorder::audioDurationWithFilepath(path), c.expected) << c.seconds;
    }
    EXPECT_EQ(KVVoiceRecorder::audioDurationWithFilepath(dir.path() + QStringLiteral("/missing.aac")), 1);
    QFile junk(dir.path() + QStringLiteral("/junk.aac"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not audio at all");
    junk.close();
    EXPECT_EQ(KVVoiceRecorder::audioDurationWithFilepath(junk.fileName()), 1);
    EXPECT_EQ(KVVoiceRecorder::audioDurationWithFilepath(QString()), 1);
}
