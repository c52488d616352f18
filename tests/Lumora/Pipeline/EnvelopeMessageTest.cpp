// The chat message of a pushed envelope read with its content parsed once must be the record
// that the envelope with its content object put in place gives, whatever form the content has.
#include "KVMessageParserManager.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

// Text that is no JSON object gives an empty object here instead of an error, which is why the
// test checks isEmpty() on each case before using it.
QJsonObject object(const char *json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// Every stored column of the record, as it is bound.
QList<KVDBValue> columnsOf(const KVMessageItem &m)
{
    // The values are taken through the record's own column binding, so a column added there is
    // compared too, with no edit here.
    QList<KVDBValue> out;
    for (const auto &c : KVMessageItem::dbBinding().columns())
        out.append(c.get(m));
    return out;
}

} // namespace

TEST(EnvelopeMessage, TheContentReadOnceGivesTheRecordOfTheEnvelopeWithItsContentObject)
{
    // Each envelope stands for one form the content can take. The first case mixes numbers and
    // numeric texts on purpose, as its converted fields are checked one by one at the end.
    const struct {
        const char *name;
        const char *envelope;
    } cases[] = {
        {"content as the text of an object",
         R"({"code": 5, "gid": 7, "guid": 42, "promsgid": "p1", "msgid": "12", "time": 1700000000, "state": 1,
             "read_state": "true", "read_time": 3.9, "version": 9,
             "content": "{\"type\": \"5\", \"url\": \"u\", \"duration\": \"3\", \"size\": 10, \"width\": \"640\",
                          \"height\": 480, \"longitude\": \"1.5\", \"latitude\": 2.25, \"hb_id\": 77,
                          \"get_id\": \"g\", \"gift_id\": \"gi\", \"coupon_id\": \"c\", \"coupon_amount\": 5,
                          \"expire_time\": \"e\", \"filename\": \"f\", \"content\": \"hello\"}"})"},
        {"content as an object", R"({"code": 5, "gid": 3, "promsgid": "p2", "content": {"type": 0, "content": "hi"}})"},
        {"content as the text of an array", R"({"code": 5, "gid": 3, "promsgid": "p3", "content": "[1, 2]"})"},
        {"content as an array", R"({"code": 5, "gid": 3, "promsgid": "p4", "content": [{"type": 3}]})"},
        {"content as a text that is no JSON", R"({"code": 5, "gid": 3, "promsgid": "p5", "content": "hello"})"},
        {"content as a number", R"({"code": 5, "gid": 3, "promsgid": "p6", "content": 5})"},
        {"content as an empty object", R"({"code": 5, "gid": 3, "promsgid": "p7", "content": "{}"})"},
        {"no content", R"({"code": 5, "gid": 3, "promsgid": "p8", "msgid": 4})"},
        {"content fields that are objects",
         R"({"code": 5, "promsgid": "p9", "content": {"content": {"a": 1}, "type": {"b": 2}, "url": [1]}})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject envelope = object(c.envelope);
        ASSERT_FALSE(envelope.isEmpty());
        const KVMessageItemPtr once = KVMessageParserManager::messageOfEnvelope(envelope);
        // The reference path works in two steps: the content object is put into the envelope, then
        // the whole envelope is parsed.
        const KVMessageItemPtr placed =
            KVMessageItem::parserOnlineMessage(KVMessageParserManager::envelopeWithContentObject(envelope));
        ASSERT_NE(once, nullptr);
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(columnsOf(*once), columnsOf(*placed));
        // The parsed content object is compared as well as the columns, so a difference between
        // the two paths shows even in a field that has no column.
        EXPECT_EQ(once->contentParamer, placed->contentParamer);
        // The record's guid is promsgid. The envelope's own "guid" is the sender: 42 in the first
        // case, checked below as fromId.
        EXPECT_EQ(once->guid, envelope.value(QStringLiteral("promsgid")).toString());
    }
    // The fields of the first case, read from the content text.
    const KVMessageItemPtr m = KVMessageParserManager::messageOfEnvelope(object(cases[0].envelope));
    EXPECT_EQ(m->chatId, 7);
    EXPECT_EQ(m->fromId, 42);
    // Numbers sent as text are converted: msgid "12" becomes 12, as "640" becomes the width 640.
    EXPECT_EQ(m->msgid, 12);
    EXPECT_TRUE(m->viewed);
    EXPECT_TRUE(m->isRead);
    // The fraction is cut off, not rounded: 3.9 becomes 3.
    EXPECT_EQ(m->readTime, 3);
    EXPECT_EQ(m->msgType, KVMessageTypeVoice);
    EXPECT_EQ(m->fileurl, QStringLiteral("u"));
    EXPECT_DOUBLE_EQ(m->duration, 3.0);
    EXPECT_EQ(m->width, 640);
    // The other direction of conversion: hb_id is the number 77 in the content and a text in the
    // record.
    EXPECT_EQ(m->redPacketId, QStringLiteral("77"));
    EXPECT_EQ(m->content, QStringLiteral("hello"));
    EXPECT_EQ(m->contentParamer.value(QStringLiteral("expire_time")).toString(), QStringLiteral("e"));
}
