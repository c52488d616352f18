// The split message content: writers, readers, the input attachments, and the utilities
// around the formats.
#include "../../../Store/StoreTestSupport.h"

#include "KVChatCache.h"
#include "KVDateHelper.h"
#include "KVFileManagerHelper.h"
#include "KVHash.h"
#include "KVJSONConvert.h"
#include "KVMessageDBHelper.h"
#include "NSAttributedStringAttachmentHelper.h"
#include "QNEmoji.h"
#include "QNMessageUtility.h"
#include "QNTextAttachment.h"

#include <TestSupport.h>
#include <platform/Clock.h>
#include <platform/Device.h>
#include <platform/KeyedArchiver.h>
#include <platform/Pasteboard.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

using platform::AttributedString;

// Failure messages show JSON as JSON.
inline void PrintTo(const QJsonArray &array, std::ostream *out) { *out << kv_JSONString(array).toStdString(); }

namespace {

// The file name carries a four-character prefix that the writer drops: "0001smile" is written as
// "smile".
std::shared_ptr<QNTextAttachment> emoji(const QString &fileName)
{
    auto a = std::make_shared<QNTextAttachment>(QNTextAttachment::EmojiFixed);
    a->setEmojiFileName(fileName);
    return a;
}

// The dictionary holds the person under UID and NAME. The writer turns them into the uid and name
// of the part.
std::shared_ptr<QNTextAttachment> mentionAttachment(const QJsonObject &at)
{
    auto a = std::make_shared<QNTextAttachment>(QNTextAttachment::Mention);
    a->setAtParamer(at);
    return a;
}

// A content read back as its elements the way the writer made it: each part (a JSON object
// directly followed by ".^|") as its object, the plain runs between them as strings, so that
// key order does not matter.
QJsonArray elementsOf(const QString &content)
{
    // For each "}.^|" the earliest brace that opens a valid object wins. From
    // x.^|{"type":"9","msg":"y"}.^| come the string "x.^|" and the object.
    QJsonArray out;
    qsizetype from = 0;
    // When no start fits an end, the search moves on to the next end and "from" stays put. A
    // "}.^|" inside a value is passed over this way: the text up to it does not parse, and the
    // object is found at its real end.
    for (qsizetype end = content.indexOf("}.^|"); end >= 0; end = content.indexOf("}.^|", end + 1)) {
        for (qsizetype start = content.indexOf('{', from); start >= 0 && start < end;
             start = content.indexOf('{', start + 1)) {
            // The closing brace at "end" belongs to the object, hence the extra one in the length.
            const QJsonValue parsed = kv_JSONObject(content.mid(start, end + 1 - start));
            // A brace typed in plain text does not begin an object, so the next one is tried and
            // the stray brace stays in the plain run.
            if (!parsed.isObject())
                continue;
            if (start > from)
                out.append(content.mid(from, start - from));
            out.append(parsed);
            // Four characters are skipped: the closing brace and the three of the terminator.
            from = end + 4;
            break;
        }
    }
    // The tail after the last part is plain text without a terminator. For a plain message this is
    // the whole content.
    if (from < content.size())
        out.append(content.mid(from));
    return out;
}

// Every value is a string, as the writers store numbers as text too. A number in the content would
// therefore not compare equal.
QJsonObject obj(std::initializer_list<std::pair<QString, QString>> values)
{
    QJsonObject o;
    for (const auto &[k, v] : values)
        o.insert(k, v);
    return o;
}

// Builds a reply by hand with the id 88 and the time 100. The message goes in without any
// escaping, so a case can place a terminator inside the value.
QString replyPart(const QString &uid, const QString &msg)
{
    return QStringLiteral(R"({"type":"9","uid":"%1","id":"88","time":"100","msg":"%2"}.^|)").arg(uid, msg);
}

} // namespace

// Each input goes through two stages: the split into items, then the writing of those items. Both
// results are checked, so a failure shows which stage changed.
TEST(SplitContent, InputsSplitAndEncodeInInputOrder)
{
    struct Case {
        const char *name;
        AttributedString input;
        QList<QNMessageSplitItem> items;
        QJsonArray elements;
    };
    AttributedString withEmoji("a");
    withEmoji.appendAttachment(emoji("0001smile"));
    withEmoji.append("b");
    // With nothing before the attachment the split still begins with a text item, and another
    // empty one follows it.
    AttributedString startsWithAttachment;
    startsWithAttachment.appendAttachment(emoji("0002cry"));
    AttributedString mentions;
    // The UID is a number here and text in the next mention. Both have to come out as text.
    mentions.appendAttachment(mentionAttachment(QJsonObject{{"UID", 7}, {"NAME", "ab"}}));
    mentions.append("cd");
    mentions.appendAttachment(mentionAttachment(QJsonObject{{"UID", "8"}, {"NAME", ""}}));
    // Without a UID the part has no uid key at all, while the empty NAME of the mention before it
    // is still written as an empty value.
    mentions.appendAttachment(mentionAttachment(QJsonObject{{"NAME", "无号"}}));
    // This name is shorter than the prefix that is dropped, so the written name is empty and the
    // part is still there.
    mentions.appendAttachment(emoji("abc"));
    // Looks like a finished reply but is typed text, so the split has to give one text item with
    // the string unchanged.
    AttributedString tricky(R"(x.^|{"type":"9","msg":"y"}.^|)");

    using Item = QNMessageSplitItem;
    // Texts and attachments alternate, beginning and ending with a text, so n attachments give 2n
    // + 1 items: one emoji gives three, and the four attachments of the mentions case give nine.
    const QList<Case> cases = {
        {"plain", AttributedString("hello"), {Item{0, "hello", {}, {}, {}, {}}}, QJsonArray{"hello"}},
        {"emoji between texts",
         withEmoji,
         {Item{0, "a", {}, {}, {}, {}}, Item{2, "smile", {}, {}, {}, {}}, Item{0, "b", {}, {}, {}, {}}},
         QJsonArray{"a", obj({{"type", "2"}, {"msg", "smile"}}), "b"}},
        {"an attachment first leaves an empty text item that writes nothing",
         startsWithAttachment,
         {Item{0, "", {}, {}, {}, {}}, Item{2, "cry", {}, {}, {}, {}}, Item{0, "", {}, {}, {}, {}}},
         QJsonArray{obj({{"type", "2"}, {"msg", "cry"}})}},
        {"mentions: numbers as text, empty values written, absent ones left out; a short emoji name",
         mentions,
         {Item{0, "", {}, {}, {}, {}}, Item{10, {}, "7", "ab", {}, {}}, Item{0, "cd", {}, {}, {}, {}},
          Item{10, {}, "8", "", {}, {}}, Item{0, "", {}, {}, {}, {}}, Item{10, {}, {}, "无号", {}, {}},
          Item{0, "", {}, {}, {}, {}}, Item{2, "", {}, {}, {}, {}}, Item{0, "", {}, {}, {}, {}}},
         QJsonArray{obj({{"type", "10"}, {"uid", "7"}, {"name", "ab"}}), "cd",
                    obj({{"type", "10"}, {"uid", "8"}, {"name", ""}}), obj({{"type", "10"}, {"name", "无号"}}),
                    obj({{"type", "2"}, {"msg", ""}})}},
        // Typed text is written as it stands, terminators and part-shaped text included.
        {"part-shaped plain text",
         tricky,
         {Item{0, R"(x.^|{"type":"9","msg":"y"}.^|)", {}, {}, {}, {}}},
         QJsonArray{"x.^|", obj({{"type", "9"}, {"msg", "y"}})}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = QNMessageUtility::splitMessageContentWithInputText(c.input);
        EXPECT_EQ(items, c.items);
        const QString content = QNMessageUtility::factoryMessageContentWithAttributedStr(c.input);
        // Writing an input directly has to equal splitting it and then encoding the items, so the
        // two ways to store a message cannot drift apart.
        EXPECT_EQ(content, QNMessageUtility::encodeMessageSplitItems(items));
        EXPECT_EQ(elementsOf(content), c.elements);
    }
    // A plain input is stored as it is, with no terminator.
    EXPECT_EQ(QNMessageUtility::factoryMessageContentWithAttributedStr(AttributedString("hello")), "hello");
    // Even an empty input gives at least one item, so a caller may read the first one.
    EXPECT_FALSE(QNMessageUtility::splitMessageContentWithInputText(AttributedString()).isEmpty());
}

TEST(SplitContent, PartsAreCompactJsonWithTextValues)
{
    QNMessageSplitItem reply;
    reply.messageSplitType = QNMessageSplitTypeReply;
    reply.atUid = "7";
    reply.applyMsgid = "88";
    reply.applyTime = "100";
    // The quotes need escaping in JSON. The terminator has a space before it and not a brace, so
    // it does not end the part.
    reply.content = "引用 \"quoted\" .^| text";
    const QString content = QNMessageUtility::encodeMessageSplitItems({reply, QNMessageSplitItem{0, "ok", {}, {}, {}, {}}});
    EXPECT_TRUE(content.startsWith("{\"")); // compact: no white space before the first key
    EXPECT_TRUE(content.endsWith("}.^|ok"));
    // The first "}.^|" is the real end of the part, because the one in the text lacks the brace.
    // The added 1 keeps the brace in the JSON.
    const QJsonObject part = kv_JSONObject(content.left(content.indexOf("}.^|") + 1)).toObject();
    EXPECT_EQ(part, (QJsonObject{{"type", "9"}, {"uid", "7"}, {"id", "88"}, {"time", "100"}, {"msg", reply.content}}));
    for (auto it = part.begin(); it != part.end(); ++it) {
        EXPECT_TRUE(it.value().isString());
    }

    // This writer wraps even plain text in a part of type 0, unlike the writer for attributed
    // input, which leaves it bare.
    EXPECT_EQ(elementsOf(QNMessageUtility::factoryMessageContentWithText("hi")), QJsonArray{obj({{"type", "0"}, {"msg", "hi"}})});
    QString target = "x";
    // Appends to the target and keeps the "x" that was there. The three calls after it, with an
    // empty text, an empty type and no target, must change nothing.
    QNMessageUtility::returnChatWordsMessageJson(&target, "hi", "2");
    QNMessageUtility::returnChatWordsMessageJson(&target, "", "2");
    QNMessageUtility::returnChatWordsMessageJson(&target, "hi", "");
    QNMessageUtility::returnChatWordsMessageJson(nullptr, "hi", "2");
    EXPECT_EQ(elementsOf(target), (QJsonArray{"x", obj({{"type", "2"}, {"msg", "hi"}})}));
    EXPECT_EQ(QNMessageUtility::parserXMLContentToJson("<a/>"), QString(""));
}

// An empty result means that no quote is drawn. The header needs a usable uid, while a msg that is
// not text still leaves the header standing with nothing after it.
TEST_F(StoreTest, TheQuoteRendererReadsWhatTheWritersWrite)
{
    // Taken from the helper and not written out, since the displayed form of the time 100 is the
    // helper's affair.
    const QString time = KVDateHelper::cellDisplayTime(100);
    const QString quote7 = QStringLiteral("\u201CTODO个人名称 ") + time + QStringLiteral("\n");
    struct Case {
        const char *name;
        QString content;
        QString rendered;
    };
    // A reply counts when it is the first piece, ends in "}.^|" and has the type as text. In "hi"
    // plus a reply the first piece is hi{...}, which is not an object, so nothing is drawn. The
    // uid is more lenient: 7 as a number works and 99999999999 is capped, but -3 and "abc" give
    // nothing.
    const QList<Case> cases = {
        {"a reply first", replyPart("7", "[图片]") + "ok", quote7 + "[图片]"},
        {"keys in another order", R"({"msg":"m","time":"100","id":"88","uid":"7","type":"9"}.^|)", quote7 + "m"},
        {"a reply not first is glued to the text before it", "hi" + replyPart("7", "m"), ""},
        {"part-shaped plain text reads as a reply", R"({"type":"9","uid":"5","id":"1","time":"100","msg":"fake"}.^|hello)",
         QStringLiteral("\u201CTODO个人名称 ") + time + "\nfake"},
        {"the terminator inside a value cuts the part", replyPart("7", "a}.^|b"), ""},
        {"a terminator without the brace stays inside", replyPart("7", "a.^|b"), quote7 + "a.^|b"},
        {"a number for the type", R"({"type":9,"uid":"7","time":"100","msg":"m"}.^|)", ""},
        {"a number for the uid", R"({"type":"9","uid":7,"time":"100","msg":"m"}.^|)", quote7 + "m"},
        {"uid beyond 32 bits saturates", replyPart("99999999999", "m"), quote7 + "m"},
        {"negative uid", replyPart("-3", "m"), ""},
        {"uid not a number", replyPart("abc", "m"), ""},
        {"msg not a text", R"({"type":"9","uid":"7","time":"100","msg":{"a":1}}.^|)", quote7},
        {"bad json", R"({"type":"9","uid":"7",}.^|)", ""},
        {"emoji and mention parts render nothing", R"({"type":"2","msg":"smile"}.^|{"type":"10","uid":"7","name":"a"}.^|)", ""},
    };
    auto &cache = KVChatCache::shared();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cache.applyContentStringWithContent(c.content, 0), c.rendered);
    }
}

TEST_F(StoreTest, AnInputWithAttachmentsAndAReplyIsStoredAndReadBack)
{
    // Signing in comes first, because the message is stored for the current user.
    signIn(12);
    AttributedString input("看");
    input.appendAttachment(emoji("0001smile"));
    input.appendAttachment(mentionAttachment(QJsonObject{{"UID", "9"}, {"NAME", "小李"}}));
    input.append("好");
    QNMessageSplitItem reply;
    reply.messageSplitType = QNMessageSplitTypeReply;
    reply.atUid = "7";
    reply.applyMsgid = "88";
    reply.applyTime = "100";
    reply.content = "原来的话";
    // The reply has to lead the list, because the quote is drawn from the first piece.
    QList<QNMessageSplitItem> items{reply};
    // The emoji and the mention stand side by side, so an empty text item lies between them. It
    // writes nothing, which is why the stored content has five elements and not six.
    items += QNMessageUtility::splitMessageContentWithInputText(input);
    const QString content = QNMessageUtility::encodeMessageSplitItems(items);

    const auto stored = KVMessageItem::factoryAndInsertMessageWithMsgType(KVMessageTypeText, contact(3, 30), content, {}, {},
                                                                          0, 0, 0, {}, false, {});
    ASSERT_NE(stored, nullptr);
    // The message is fetched again by its guid, so the checks below look at what the store returns
    // and not at the object just made.
    const auto back = KVMessageDBHelper::selectMessageWithGuid(stored->guid);
    ASSERT_NE(back, nullptr);
    // Compared as an exact string: any escaping or trimming on the way would break the parts for
    // the readers.
    EXPECT_EQ(back->content, content);
    EXPECT_EQ(KVChatCache::shared().applyContentStringWithContent(back->content, 0),
              QStringLiteral("\u201CTODO个人名称 ") + KVDateHelper::cellDisplayTime(100) + "\n原来的话");
    EXPECT_EQ(elementsOf(back->content),
              (QJsonArray{obj({{"type", "9"}, {"uid", "7"}, {"id", "88"}, {"time", "100"}, {"msg", "原来的话"}}), "看",
                          obj({{"type", "2"}, {"msg", "smile"}}), obj({{"type", "10"}, {"uid", "9"}, {"name", "小李"}}),
                          "好"}));
    // The remover drops the reply and closes every other piece with the terminator, the last
    // plain run too.
    EXPECT_EQ(elementsOf(QNMessageUtility::exchangeMessageContentWithDeleteApplyMsg(back->content)),
              (QJsonArray{"看", obj({{"type", "2"}, {"msg", "smile"}}), obj({{"type", "10"}, {"uid", "9"}, {"name", "小李"}}),
                          "好.^|"}));
}

TEST(SplitContent, TheReplyRemoverAndTheSizeReader)
{
    struct Remove {
        QString content;
        QString expected;
    };
    // The content is cut at every ".^|", replies and empty pieces are dropped, and the rest is
    // closed again. So "hello" gains a terminator, ".^|.^|" leaves nothing, and a type of 9
    // written as a number is not taken for a reply. The place of the reply does not matter.
    const QList<Remove> removals = {
        {"hello", "hello.^|"},
        {replyPart("7", "m") + "ok", "ok.^|"},
        {R"({"type":"2","msg":"s"}.^|)" + replyPart("7", "m"), R"({"type":"2","msg":"s"}.^|)"},
        {R"({"type":9,"msg":"number type stays"}.^|)", R"({"type":9,"msg":"number type stays"}.^|)"},
        {".^|.^|", ""},
    };
    for (const Remove &r : removals) {
        SCOPED_TRACE(r.content.toStdString());
        EXPECT_EQ(QNMessageUtility::exchangeMessageContentWithDeleteApplyMsg(r.content), r.expected);
    }
    // A null input stays null, which isNull tells apart from the empty result of the last case
    // above.
    EXPECT_TRUE(QNMessageUtility::exchangeMessageContentWithDeleteApplyMsg({}).isNull());

    // The size is two parts of type 3 with no names on them, so the order alone says which is the
    // width.
    const QString size = QNMessageUtility::imageJsonDataSizeWithWight(640, 480);
    EXPECT_EQ(elementsOf(size), (QJsonArray{obj({{"type", "3"}, {"msg", "640"}}), obj({{"type", "3"}, {"msg", "480"}})}));
    struct Read {
        QString content;
        QStringList expected;
    };
    // The reader wants two filled text values and returns the first two, so a third is ignored.
    // One value alone, an empty one, or numbers in place of text give an empty list and not half a
    // size.
    const QList<Read> reads = {
        {size, {"640", "480"}},
        {R"({"msg":"3","type":"3"}.^|{"msg":"4","type":"3"}.^|)", {"3", "4"}},
        {R"({"type":"3","msg":"3"}.^|{"type":"3","msg":"4"}.^|{"type":"3","msg":"5"}.^|)", {"3", "4"}},
        {R"({"type":"3","msg":640}.^|{"type":"3","msg":480}.^|)", {}},
        {R"({"type":"3","msg":"640"}.^|)", {}},
        {R"({"type":"3","msg":""}.^|{"type":"3","msg":"4"}.^|)", {}},
        {"640x480", {}},
        {"", {}},
        {"}.^|}.^|", {}},
    };
    for (const Read &r : reads) {
        SCOPED_TRACE(r.content.toStdString());
        EXPECT_EQ(QNMessageUtility::imageJsonDataParserSize(r.content), r.expected);
    }
}

TEST(MessageUtility, BubbleSizes)
{
    // Goes through the written form of the size, so the writer and the reader are tested along
    // with the arithmetic.
    auto image = [](int w, int h) {
        return QNMessageUtility::calculateCellImageSizeWithSizeContent(QNMessageUtility::imageJsonDataSizeWithWight(w, h));
    };
    // Extreme shapes do not keep their proportions: 10 to 1 comes out as 4 to 1, and the tall
    // picture in the next check, 1 to 10, comes out as 1 to 2.
    EXPECT_EQ(image(1000, 100), (QStringList{"165.000000", "41.250000"}));
    EXPECT_EQ(image(100, 1000), (QStringList{"60.000000", "120.000000"}));
    EXPECT_EQ(image(50, 50), (QStringList{"80.000000", "80.000000"}));
    // A zero side or unreadable content gives the fallback of 100 by 100. It has no decimals,
    // which tells it apart from a computed size.
    EXPECT_EQ(image(0, 50), (QStringList{"100", "100"}));
    EXPECT_EQ(QNMessageUtility::calculateCellImageSizeWithSizeContent("garbage"), (QStringList{"100", "100"}));
    // In true proportion a picture 120 high would be 0.12 wide here. The width is held at 10 so
    // that something can be seen.
    EXPECT_EQ(QNMessageUtility::reSizeImageShow(1, 1000), (QStringList{"10.000000", "120.000000"}));

    platform::ScreenMetrics metrics;
    metrics.size = QSizeF(375, 812);
    // The video sizes below depend on the screen, so it has to be set before they are asked for.
    platform::Device::current().setScreen(metrics);
    auto video = [](int w, int h) {
        return QNMessageUtility::calculateCellVideoSizeWithContent(QNMessageUtility::imageJsonDataSizeWithWight(w, h));
    };
    EXPECT_EQ(QNMessageUtility::calculateCellVideoSizeWithContent(""), (QStringList{"255", "191"}));
    // Half of 375 is 187.5, and 187.5 * 1080 / 1920 is 105.47. Both lose their fraction.
    EXPECT_EQ(video(1920, 1080), (QStringList{"187", "105"}));
    // A tall video gets a third of 375 as its height, 125, and 125 * 1080 / 1920 = 70.3 as its
    // width.
    EXPECT_EQ(video(1080, 1920), (QStringList{"70", "125"}));
    // A video already within the limits keeps its own size and is not enlarged.
    EXPECT_EQ(video(100, 80), (QStringList{"100", "80"}));
    EXPECT_EQ(video(5000, 1), (QStringList{"255", "191"})); // the height would round to 0
    auto message = std::make_shared<KVMessageItem>();
    message->width = 1920;
    message->height = 1080;
    EXPECT_EQ(QNMessageUtility::calculateCellVideoSizeWithMessage(message), (QStringList{"187", "105"}));
    // A message without a width falls back to the same default as empty content.
    message->width = 0;
    EXPECT_EQ(QNMessageUtility::calculateCellVideoSizeWithMessage(message), (QStringList{"255", "191"}));
}

TEST(MessageUtility, AddressesNamesAndFiles)
{
    EXPECT_EQ(QNMessageUtility::resizeImageSizeWithImageUrl("x.GIF", 2), "x.GIF");
    // The last extension decides. The ".gif" in the middle does not spare the name from the
    // thumbnail suffix, which repeats the real extension.
    EXPECT_EQ(QNMessageUtility::resizeImageSizeWithImageUrl("x.gif.png", 0), "x.gif.png_960x960.png");
    QNEmoji e;
    e.emojiURL = "e.GIF";
    // One byte below 5 * 1024 * 1024 = 5242880. Up to here a GIF keeps its address. From the limit
    // on it gets the small thumbnail, with the extension in its original case.
    e.emojiSize = "5242879";
    EXPECT_EQ(QNMessageUtility::judgeImageUrl(e), "e.GIF");
    e.emojiSize = "5242880";
    EXPECT_EQ(QNMessageUtility::judgeImageUrl(e), "e.GIF_240x240.GIF");
    // The size is still at the limit, yet a still picture gets the 960 suffix and not the 240 one.
    e.emojiURL = "e.png";
    EXPECT_EQ(QNMessageUtility::judgeImageUrl(e), "e.png_960x960.png");

    testsupport::ManualClock clock(1700000000123);
    // The clock counts milliseconds, while the name uses seconds with six decimals, here
    // 1700000000.123000.
    const QString time = QString::asprintf("%f", 1700000000.123);
    struct Hash {
        QString name;
        QString key;
        QString suffix;
    };
    // The key takes the name up to its first dot and the suffix starts at the last one, so "a.b.c"
    // gives "a" and ".c". Without a dot the whole name serves as both.
    for (const Hash &h : {Hash{"IMG_0003.JPG", "IMG_0003" + time, ".JPG"}, Hash{"a.b.c", "a" + time, ".c"},
                          Hash{"MySound", "MySound" + time, ".MySound"}}) {
        SCOPED_TRACE(h.name.toStdString());
        EXPECT_EQ(QNMessageUtility::createHashName(h.name), kv_hash(h.key).left(12) + h.suffix);
    }
    // A missing name takes another path: the time comes first in the key, the twelve characters
    // are taken from position 20 on, and the suffix is a bare dot.
    EXPECT_EQ(QNMessageUtility::createHashName(QString()), kv_hash(time + "_(null)").mid(20, 12) + ".");

    const QString path = testsupport::testHome() + "/voice.aac";
    EXPECT_EQ(QNMessageUtility::calculateVoiceSize(path), -1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // An empty file counts the same as a missing one, so a result of -1 covers both.
    EXPECT_EQ(QNMessageUtility::calculateVoiceSize(path), -1);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("12345");
    // Closing flushes the bytes to the disk. Before that the size read through the path could
    // still be 0.
    f.close();
    EXPECT_EQ(QNMessageUtility::calculateVoiceSize(path), 5);

    auto m = std::make_shared<KVMessageItem>();
    for (const char *name : {"a.PNG", "b.gif", "c.Jpg", "d.jpeg"}) {
        m->filename = name;
        EXPECT_TRUE(QNMessageUtility::isImageMessage(m)) << name;
    }
    // The name has to end in the picture extension, so one in the middle does not count. Upper and
    // lower case make no difference.
    m->filename = "e.png.txt";
    EXPECT_FALSE(QNMessageUtility::isImageMessage(m));

    // The manual clock stands at 10:00 local time.
    testsupport::ManualClock ten;
    // The first hour is included and the last is not: at ten o'clock 10 to 11 holds and 9 to 10
    // does not.
    EXPECT_TRUE(QNMessageUtility::isBetweenFromHour(10, 11));
    EXPECT_FALSE(QNMessageUtility::isBetweenFromHour(9, 10));
    EXPECT_TRUE(QNMessageUtility::isBetweenFromHour(0, 24));
}

TEST_F(StoreTest, GuidsAndSavedFiles)
{
    signIn(12);
    testsupport::ManualClock clock(789);
    // The hashed text shows what makes a guid unique: 12 is the signed-in user, 34 and 0 come from
    // the arguments, 789 is the clock, and the message text goes last.
    EXPECT_EQ(QNMessageUtility::createGuidString("hi", "0", 34), kv_hash("12_34_3_0_789_hi"));
    EXPECT_EQ(QNMessageUtility::createGuidString("hi", "0", 34).size(), 32);

    const QString saved = QNMessageUtility::saveTempImageData("bytes", "pic.png");
    EXPECT_EQ(saved, KVFileManagerHelper::tmpDirectoryPathOfCurrentUser() + "/pic.png");
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "bytes");
    // A name that would lead out of the folder is refused, and the empty path reports it.
    EXPECT_TRUE(QNMessageUtility::saveTempImageData("bytes", "..").isEmpty());
}

TEST_F(StoreTest, SummariesAndTheReminderBanner)
{
    auto m = std::make_shared<KVMessageItem>();
    m->guid = "g-summary";
    struct Case {
        KVMessageType type;
        QString intro;
    };
    // Both the content and the file name are filled for every type, so each case also proves which
    // of the two the summary reads.
    m->content = "天安门";
    m->filename = "报告.pdf";
    // The last case is a number outside the named types, which must give the notice for
    // unsupported messages and not an empty summary.
    const QList<Case> cases = {
        {KVMessageTypeText, "天安门"},      {KVMessageTypePicture, "[图片]"},
        {KVMessageTypeLocation, "\u201C[地图]天安门"}, {KVMessageTypeVoice, "[语音]"},
        {KVMessageTypeFile, "\u201C[文件]报告.pdf"}, {KVMessageTypeShortVideo, "[短视频]"},
        {KVMessageTypeSystemTip, "天安门"}, {KVMessageType(7), "[客户端不支持类型]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        m->msgType = c.type;
        EXPECT_EQ(QNMessageUtility::backMessageIntroduction(m), c.intro);
    }
    m->msgType = KVMessageTypePicture;
    // The banner names the kind without the square brackets that the summary has.
    EXPECT_EQ(QNMessageUtility::getChatReminderMessage(m, "客服").string(), "客服:图片");
    m->msgType = KVMessageTypeVoice;
    EXPECT_EQ(QNMessageUtility::getChatReminderMessage(m, "客服").string(), "客服:语音");
    m->msgType = KVMessageTypeText;
    const AttributedString banner = QNMessageUtility::getChatReminderMessage(m, "客服");
    EXPECT_EQ(banner.string(), "客服:天安门");
    // Guards the index below. The text is in two runs so that its pieces can be styled apart.
    ASSERT_EQ(banner.runs().size(), 2);
    EXPECT_EQ(banner.runs()[0].attributes.font->pixelSize(), 14);
}

TEST(TextAttachment, BoundsPerTypeAndTheFrameOfTheLastLayout)
{
    struct Case {
        qint64 type;
        QRectF bounds;
    };
    // The width of 33 set below shows up for type 2 alone. Types 0 and 1 have fixed squares, and
    // an unknown type takes no room.
    const QList<Case> cases = {
        {0, QRectF(0, -10, 25, 25)}, {1, QRectF(0, -4, 20, 20)}, {2, QRectF(0, -4, 33, 20)}, {5, QRectF(0, 0, 0, 0)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        QNTextAttachment a(c.type);
        a.setWidth(33);
        EXPECT_EQ(a.attachmentBoundsForTextContainer(QRectF(0, 0, 300, 20), QPointF(7, 40), 3), c.bounds);
        // Asking for the bounds also records the frame: its origin is the position passed in, (7,
        // 40), and not the negative offset of the bounds, while its size is theirs.
        EXPECT_EQ(a.gifEmojiFrame(), QRectF(7, 40, c.bounds.width(), c.bounds.height()));
    }
}

TEST(TextAttachment, AnArchiveKeepsTheFrameAndTheFileNameOnly)
{
    QNTextAttachment at(QNTextAttachment::Mention);
    at.setEmojiFileName("0001smile");
    at.setWidth(40);
    at.setAtParamer(QJsonObject{{"UID", "9"}, {"NAME", "ab"}});
    at.setGifEmojiFrame(QRectF(1, 2, 40, 20));
    // A round trip through the archive, starting from an attachment with every field set, so that
    // a field that is lost shows up.
    const auto back = platform::KeyedUnarchiver::unarchiveObjectOfClass<QNTextAttachment>(
        platform::KeyedArchiver::archivedDataWithRootObject(at));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->gifEmojiFrame(), QRectF(1, 2, 40, 20));
    EXPECT_EQ(back->emojiFileName(), "0001smile");
    // The type falls back to 0 although a mention was archived, and the width and the person go
    // with it. Code that restores a mention has to set these again.
    EXPECT_EQ(back->type(), 0);
    EXPECT_EQ(back->width(), 0);
    EXPECT_TRUE(back->atParamer().isEmpty());
}

TEST(TextAttachment, InsertingEmojiAndMentions)
{
    AttributedString s("hi @");
    // The position counts characters: 2 puts the picture after "hi" and before the space. An
    // attachment stands in the text as the single character U+FFFC.
    attachImageNamed(s, "face_001", 2, QNTextAttachment::EmojiFixed);
    EXPECT_EQ(s.string(), QString("hi") + QChar(0xFFFC) + " @");
    // The runs are now "hi", the picture and " @", so the attachment is the second.
    const auto added = std::dynamic_pointer_cast<QNTextAttachment>(s.runs()[1].attachment);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->emojiFileName(), "face_001");
    EXPECT_FALSE(added->image().isNull());
    // Without a position the picture goes to the end, after the "@", which makes six characters.
    attachImageNamed(s, "face_002", QNTextAttachment::EmojiFixed);
    EXPECT_EQ(s.length(), 6);

    // The mention takes the place of the typed "@".
    attachATContent(s, QJsonObject{{"UID", "9"}, {"NAME", "ab"}}, 5, QNTextAttachment::Mention, true);
    EXPECT_EQ(s.string(), QString("hi") + QChar(0xFFFC) + " " + QChar(0xFFFC) + QChar(0xFFFC));
    // The runs are "hi", the first picture, the space, the mention and the second picture, which
    // puts the mention at index 3.
    const auto at = std::dynamic_pointer_cast<QNTextAttachment>(s.runs()[3].attachment);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->type(), QNTextAttachment::Mention);
    EXPECT_EQ(at->atParamer().value("NAME").toString(), "ab");
    EXPECT_GT(at->width(), 10);
    // The name is drawn as a picture, and the stored width has to match it or the name would be
    // stretched. The size is compared without the screen's pixel scale.
    EXPECT_EQ(at->image().deviceIndependentSize().width(), at->width());
    // With the last argument false nothing is replaced, so inserting at 0 is allowed and the
    // length grows to 7.
    attachATContent(s, QJsonObject{{"NAME", "c"}}, 0, QNTextAttachment::Mention, false);
    EXPECT_EQ(s.length(), 7);
}
