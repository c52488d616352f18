// The chat message record: its JSON reading, the stored-path rule and the derived values.
#include "StoreTestSupport.h"

#include "KVMessageDBHelper.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <limits>

namespace {
// Text that does not parse gives an empty object and no error, so a slip in one of the raw strings
// below shows up as default values in the record.
QJsonObject json(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }
} // namespace

TEST_F(StoreTest, ReceivedJsonFillsTheRecordByItsKeyMap)
{
    signIn(1);
    // The input mixes numbers and texts for the same kind of value, and the reader must accept
    // both. Two keys are easy to confuse: "guid" holds the sender's id and fills fromId, while
    // "promsgid" fills the record's guid.
    const QJsonObject o = json(R"({"gid": 7, "guid": 42, "promsgid": "abc123", "msgid": "9007199254740993",
        "code": 5, "time": "1700000000", "read_state": 1, "read_time": 1700000100, "state": "1", "version": 12,
        "status": 3,
        "content": {"type": "5", "url": "https://f.example/v.aac", "duration": "3", "filename": "v.aac",
                    "size": 2048, "width": "640", "height": 480, "longitude": "120.5", "latitude": 30.25,
                    "hb_id": 77, "get_id": "g", "gift_id": "gi", "coupon_id": "c", "coupon_amount": 5,
                    "expire_time": "2027-01-01", "content": "hello"}})");
    const KVMessageItemPtr m = KVMessageItem::parserOnlineMessage(o);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->chatId, 7);
    EXPECT_EQ(m->fromId, 42);
    EXPECT_EQ(m->guid, QStringLiteral("abc123"));
    // The value is 2^53 + 1, which a double cannot hold; read through a double it would come back
    // as 9007199254740992.
    EXPECT_EQ(m->msgid, 9007199254740993LL) << "numeric texts keep all 64 bits";
    EXPECT_EQ(m->messageCode, KVOnlineMessageCodeChat);
    EXPECT_EQ(m->msgTime, 1700000000);
    EXPECT_TRUE(m->isRead);
    EXPECT_EQ(m->readTime, 1700000100);
    EXPECT_TRUE(m->viewed);
    EXPECT_EQ(m->versionId, 12);
    EXPECT_EQ(m->msgType, KVMessageTypeVoice);
    EXPECT_EQ(m->fileurl, QStringLiteral("https://f.example/v.aac"));
    EXPECT_DOUBLE_EQ(m->duration, 3.0);
    EXPECT_EQ(m->filename, QStringLiteral("v.aac"));
    EXPECT_EQ(m->filesize, 2048);
    EXPECT_EQ(m->width, 640);
    EXPECT_EQ(m->height, 480);
    EXPECT_DOUBLE_EQ(m->longitude, 120.5);
    EXPECT_DOUBLE_EQ(m->latitude, 30.25);
    // Several content keys have names unlike their fields: hb_id fills redPacketId, coupon_amount
    // fills amount and expire_time fills subTime.
    EXPECT_EQ(m->redPacketId, QStringLiteral("77")) << "a number is taken for a text";
    EXPECT_EQ(m->amount, QStringLiteral("5"));
    EXPECT_EQ(m->subTime, QStringLiteral("2027-01-01"));
    EXPECT_EQ(m->content, QStringLiteral("hello"));
    // The whole content object is kept beside the fields read from it, so keys without a field
    // stay reachable.
    EXPECT_EQ(m->contentParamer, o.value(QStringLiteral("content")).toObject());
    // The sender is 42 and the signed-in user is 1; ownership comes from comparing the two and is
    // not read from the JSON.
    EXPECT_FALSE(m->isMyMsg);
    // The JSON says status 3, but a message that came from the server counts as delivered.
    EXPECT_EQ(m->status, KVMessageStatusSuccess);

    // Numbers beyond 64 bits saturate rather than wrap.
    const auto huge = KVMessageItem::parserOnlineMessage(
        json(R"({"msgid": 1e40, "time": "-1e30", "version": 12.9, "read_time": -3.7, "gid": -9223372036854775808,
                 "content": {"width": 1e12, "size": "12abc"}})"));
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->msgid, std::numeric_limits<qint64>::max());
    EXPECT_EQ(huge->msgTime, std::numeric_limits<qint64>::min());
    EXPECT_EQ(huge->versionId, 12) << "fractions are cut toward zero";
    // Cutting toward zero shows best on a negative number: -3.7 gives -3, where rounding down
    // would give -4.
    EXPECT_EQ(huge->readTime, -3);
    // This one does not saturate: the number sent is exactly the lowest 64-bit value and must
    // arrive unchanged.
    EXPECT_EQ(huge->chatId, std::numeric_limits<qint64>::min());
    // The leading digits of "12abc" are not used; the text counts as a whole or not at all.
    EXPECT_EQ(huge->filesize, 0) << "a text that is not a number reads 0";

    // A text that merely contains JSON, or an array, gives no record. An empty object does give
    // one, as the next test shows, so callers need the null check for the wrong kind of value and
    // not for missing keys.
    EXPECT_EQ(KVMessageItem::parserOnlineMessage(QJsonValue(QStringLiteral("{}"))), nullptr);
    EXPECT_EQ(KVMessageItem::parserOnlineMessage(QJsonArray()), nullptr);
}

TEST_F(StoreTest, OwnMessageFromJsonIsMineAndAlwaysSent)
{
    signIn(42);
    // The sender id arrives as text and must still match the signed-in user 42.
    const auto m = KVMessageItem::parserOnlineMessage(json(R"({"guid": "42", "status": 3, "promsgid": "x"})"));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->isMyMsg);
    EXPECT_EQ(m->status, KVMessageStatusSuccess);
    EXPECT_TRUE(m->guid == QStringLiteral("x"));
    const auto empty = KVMessageItem::parserOnlineMessage(QJsonObject());
    ASSERT_NE(empty, nullptr);
    // A missing id leaves the guid null, so such a record exists but has nothing to be looked up
    // by.
    EXPECT_TRUE(empty->guid.isNull());
    EXPECT_FALSE(empty->isMyMsg);
}

TEST_F(StoreTest, StoredPathRuleKeepsThePartFromDocumentsAndFollowsAMovedHome)
{
    signIn(42);
    const QString home = platform::Paths::home();
    KVMessageItem m;
    m.setFilepath(home + QStringLiteral("/Documents/42/VoiceRecord/a.aac"));
    EXPECT_EQ(m.filepath(), home + QStringLiteral("/Documents/42/VoiceRecord/a.aac"));
    m.setFilepath(home + QStringLiteral("/Documents/42/Documents/b.png"));
    // The part kept is /Documents/42/Documents/b.png. A cut at the last /Documents would keep
    // /Documents/b.png and lose the user folder when the home is put back in front.
    EXPECT_EQ(m.filepath(), home + QStringLiteral("/Documents/42/Documents/b.png")) << "cut at the first /Documents";
    m.setFilepath(QStringLiteral("/tmp/lumora/c.mp4"));
    // A path without /Documents has no part to move along with the home, so it is kept whole.
    EXPECT_EQ(m.filepath(), QStringLiteral("/tmp/lumora/c.mp4"));
    m.setFilepath(QString());
    EXPECT_TRUE(m.filepath().isNull());

    // Stored under one home, read under another.
    auto stored = received(7, QStringLiteral("voice"), 1, 1, KVMessageTypeVoice);
    stored->setFilepath(home + QStringLiteral("/Documents/42/VoiceRecord/a.aac"));
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(stored));
    {
        // A separate raw connection reads the column directly, since filepath() on a loaded record
        // would already have applied the path rule. The block limits that connection to this one
        // check.
        auto raw = rawOpen(userDBPath(42));
        EXPECT_EQ(raw->execAndGet("SELECT filepath FROM MessageTable").getString(),
                  (home + QStringLiteral("/Documents/42/VoiceRecord/a.aac")).toStdString())
            << "the column holds the full path of the moment of writing";
    }
    QTemporaryDir moved;
    // The column still names the old home at this point, so the right path can only come from
    // applying the rule again on reading.
    platform::Paths::setHome(moved.path());
    const auto back = KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("voice"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->filepath(), moved.path() + QStringLiteral("/Documents/42/VoiceRecord/a.aac"));
    // The home is a setting shared by the whole process, and the folder behind moved is deleted
    // when this test ends, so the old value goes back first.
    platform::Paths::setHome(home);
}

TEST_F(StoreTest, DerivedValuesOfTheRecord)
{
    KVMessageItem m;
    // No category has been set yet, so it follows from the message type.
    m.msgType = KVMessageTypeSystemTip;
    EXPECT_EQ(m.categoryType(), KVMessageCategoryTypeSystemTip);
    // Once set, the category wins over the type, which is still a system tip here.
    m.setCategoryType(KVMessageCategoryTypeDate);
    EXPECT_EQ(m.categoryType(), KVMessageCategoryTypeDate);

    for (quint64 type : {0, 3, 4, 5, 8}) {
        m.msgType = KVMessageType(type);
        EXPECT_TRUE(m.isEnableSelected()) << type;
    }
    for (quint64 type : {1, 2, 6, 7, 120}) {
        m.msgType = KVMessageType(type);
        EXPECT_FALSE(m.isEnableSelected()) << type;
    }

    // audioLoaded needs both the file and a URL.
    QTemporaryDir dir;
    // The file has to exist on disk because audioLoaded looks for it. The three checks below cover
    // file without URL, file with URL, and URL without file; only the middle one is true.
    const QString path = dir.path() + QStringLiteral("/v.aac");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    m.setFilepath(path);
    EXPECT_FALSE(m.audioLoaded());
    m.fileurl = QStringLiteral("https://f.example/v.aac");
    EXPECT_TRUE(m.audioLoaded());
    m.setFilepath(dir.path() + QStringLiteral("/missing.aac"));
    EXPECT_FALSE(m.audioLoaded());

    // Card values come from contentParamer on first read and are kept after.
    m.contentParamer = QJsonObject{{QStringLiteral("coupon_amount"), 15}, {QStringLiteral("link"), QStringLiteral("u")}};
    // The number 15 becomes the text "15" and is kept in the record from this read on.
    EXPECT_EQ(m.cardAmount(), QStringLiteral("15"));
    EXPECT_EQ(m.goodsLink(), QStringLiteral("u"));
    // Replacing the dictionary after the first read has no effect on the amount: code that reuses
    // a record for other content has to call the setter, as the next lines do.
    m.contentParamer = QJsonObject{{QStringLiteral("coupon_amount"), 99}};
    EXPECT_EQ(m.cardAmount(), QStringLiteral("15"));
    m.setCardAmount(QStringLiteral("20"));
    EXPECT_EQ(m.cardAmount(), QStringLiteral("20"));
}

TEST_F(StoreTest, CachedPictureUrlPrefersTheBestVariantHeld)
{
    KVMessageItem m;
    EXPECT_TRUE(m.sdCacheURL().isEmpty());
    m.fileurl = QStringLiteral("https://img.example/p.JPG");
    QStringList held;
    // The query holds held by reference, so URLs added later count at once without setting the
    // query again.
    KVMessageItem::setImageDiskCacheQuery([&](const QString &url) { return held.contains(url); });
    // With nothing in the cache the 960x960_40 variant is named, so the caller still gets a URL it
    // can load.
    EXPECT_EQ(m.sdCacheURL().toString(), QStringLiteral("https://img.example/p.JPG_960x960_40.jpg"));
    held << QStringLiteral("https://img.example/p.JPG_960x960_90.jpg");
    EXPECT_EQ(m.sdCacheURL().toString(), QStringLiteral("https://img.example/p.JPG_960x960_90.jpg"));
    held << QStringLiteral("https://img.example/p.JPG_960x960.JPG");
    // Both the _90 variant and this one are held now, so the result proves their rank. The variant
    // without a quality number repeats the picture's own ending, .JPG in capitals, while the
    // numbered ones end in .jpg.
    EXPECT_EQ(m.sdCacheURL().toString(), QStringLiteral("https://img.example/p.JPG_960x960.JPG"));
    m.fileurl = QStringLiteral("https://img.example/a.Gif");
    // A GIF is recognised whatever the case of its ending and gets one small variant, 240x240,
    // with the ending spelt as in the source.
    EXPECT_EQ(m.sdCacheURL().toString(), QStringLiteral("https://img.example/a.Gif_240x240.Gif"));
    // The query is shared by all records and refers to the local list, so it has to be removed
    // before held goes out of scope.
    KVMessageItem::setImageDiskCacheQuery({});
}

TEST_F(StoreTest, EveryColumnRoundTripsThroughTheTable)
{
    signIn(1);
    auto m = std::make_shared<KVMessageItem>();
    // This value and the 1LL << 40 of filesize need more than 32 bits, so a column or a conversion
    // that narrows them would show.
    m->chatId = 0x7fffffffffffLL;
    m->fromId = -3;
    m->versionId = 88;
    m->isMyMsg = true;
    m->msgType = KVMessageTypeLocation;
    m->voiceTranslateStatus = QNVoiceMessageTranslateStatusFail;
    m->voiceTranslateText = QStringLiteral("文本");
    m->contentParamer = QJsonObject{{QStringLiteral("a"), QJsonArray{1, QStringLiteral("x"), 2.5}},
                                    {QStringLiteral("big"), 9007199254740993LL},
                                    {QStringLiteral("o"), QJsonObject{{QStringLiteral("k"), QStringLiteral("v")}}}};
    m->content = QStringLiteral("place");
    m->filename = QStringLiteral("addr");
    m->fileurl = QStringLiteral("u");
    m->setFilepath(QStringLiteral("/tmp/x"));
    m->localIdentifier = QStringLiteral("lid");
    m->isOriginal = true;
    m->filesize = 1LL << 40;
    m->width = -5;
    m->height = 7;
    // The fractional values here (1.25, -120.125, 30.5) are exact in binary, so the comparison
    // below can ask for equality without a tolerance.
    m->duration = 1.25;
    m->longitude = -120.125;
    m->latitude = 30.5;
    m->redPacketId = QStringLiteral("r");
    m->giftId = QStringLiteral("gi");
    m->getId = QStringLiteral("ge");
    m->trafficId = QStringLiteral("t");
    m->amount = QStringLiteral("a");
    m->subTime = QStringLiteral("s");
    m->status = KVMessageStatusSending;
    m->isRead = true;
    m->readTime = 5;
    m->viewed = true;
    m->recordId = 6;
    m->msgid = 7;
    m->messageCode = KVOnlineMessageCodeChat;
    m->msgTime = 8;
    m->guid = QStringLiteral("all");
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(m));
    const auto b = KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("all"));
    ASSERT_NE(b, nullptr);
    // The read must build a new object; if it handed back the one that was inserted, the loop
    // below would compare that object with itself.
    EXPECT_NE(b.get(), m.get());
    // The loop takes its columns from the binding, so a newly bound column is compared without a
    // change here. The check says something only if the record above also gets a value for it that
    // differs from the default.
    for (const auto &c : KVMessageItem::dbBinding().columns()) {
        EXPECT_TRUE(c.get(*b) == c.get(*m)) << c.name.toStdString();
    }
    EXPECT_EQ(b->contentParamer, m->contentParamer);
    EXPECT_EQ(b->contentParamer.value(QStringLiteral("big")).toInteger(), 9007199254740993LL);

    // A second insert of the same guid fails and leaves the row.
    auto dup = received(1, QStringLiteral("all"), 1, 1);
    EXPECT_FALSE(KVMessageDBHelper::insertMessage(dup));
    // The refused record would have had the content "text all", so "place" proves that the first
    // row was neither replaced nor merged.
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(QStringLiteral("all"))->content, QStringLiteral("place"));
}
