/*
 * Checks the three JSON conversions, to an object, to a string and to bytes, for each type they
 * take. Failure has its own mark in each direction: an undefined value from kv_JSONObject, and a
 * null string or null byte array from the other two. An empty result is not a failure, so the
 * tests keep null and empty apart.
 */
#include "KVJSONConvert.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

TEST(KVJSONConvert, ObjectFromTextAndData)
{
    const QJsonValue array = kv_JSONObject(QStringLiteral("[1,\"a\",{\"k\":true}]"));
    ASSERT_TRUE(array.isArray());
    EXPECT_EQ(array.toArray().size(), 3);
    EXPECT_TRUE(array.toArray().at(2).toObject().value(QStringLiteral("k")).toBool());

    const QJsonValue object = kv_JSONObject(QByteArray("{\"code\":0,\"msg\":\"ok\"}"));
    ASSERT_TRUE(object.isObject());
    EXPECT_EQ(object.toObject().value(QStringLiteral("msg")).toString(), QStringLiteral("ok"));

    // Containers are answered as they are.
    QJsonObject dict{{QStringLiteral("a"), 1}};
    EXPECT_EQ(kv_JSONObject(dict), QJsonValue(dict));
    EXPECT_EQ(kv_JSONObject(QVariant(QVariantMap{{QStringLiteral("a"), 1}})).toObject(), dict);
    EXPECT_EQ(kv_JSONObject(QJsonValue(QJsonArray{1, 2})).toArray(), (QJsonArray{1, 2}));
}

TEST(KVJSONConvert, ObjectRejectsWhatIsNotAContainer)
{
    // Numbers, strings, true and null are valid JSON but not containers, so they are refused like
    // the broken texts. Even "null" gives undefined, not a JSON null.
    const QByteArray texts[] = {"abc", "", "   ", "5", "\"text\"", "true", "null", "{\"a\":", "[1,]", "\xff\xfe"};
    for (const QByteArray &text : texts) {
        EXPECT_TRUE(kv_JSONObject(text).isUndefined()) << text.constData();
        // Decoding replaces the bytes that are not UTF-8, so here the text form gets a proper
        // string that still is not JSON.
        EXPECT_TRUE(kv_JSONObject(QString::fromUtf8(text)).isUndefined()) << text.constData();
    }
    EXPECT_TRUE(kv_JSONObject(QString()).isUndefined());
    EXPECT_TRUE(kv_JSONObject(QJsonValue(3)).isUndefined());
    EXPECT_TRUE(kv_JSONObject(QVariant(42)).isUndefined());
    EXPECT_TRUE(kv_JSONObject(QVariant()).isUndefined());
}

TEST(KVJSONConvert, StringOfEachReceiver)
{
    const QString text = QStringLiteral("不是 JSON");
    EXPECT_EQ(kv_JSONString(text), text);
    EXPECT_EQ(kv_JSONString(QVariant(text)), text);
    EXPECT_EQ(kv_JSONString(text.toUtf8()), text);
    // 0xC3 opens a two-byte sequence, and 0x28 cannot continue it.
    EXPECT_TRUE(kv_JSONString(QByteArray("\xc3\x28")).isNull()); // not UTF-8
    EXPECT_TRUE(kv_JSONString(QByteArray("")).isEmpty());
    // Empty bytes are valid text, so the result must be empty without being null.
    EXPECT_FALSE(kv_JSONString(QByteArray("")).isNull());

    const QJsonObject dict{{QStringLiteral("b"), QJsonArray{1, QStringLiteral("x")}}, {QStringLiteral("a"), 2}};
    // QJsonObject keeps its keys sorted, so "a" comes first although "b" was inserted first. The
    // output is compact, without spaces.
    EXPECT_EQ(kv_JSONString(dict), QStringLiteral("{\"a\":2,\"b\":[1,\"x\"]}"));
    EXPECT_EQ(kv_JSONString(QVariant(QVariantList{1, QStringLiteral("x")})), QStringLiteral("[1,\"x\"]"));
    EXPECT_EQ(kv_JSONString(QJsonArray{}), QStringLiteral("[]"));
    EXPECT_TRUE(kv_JSONString(QVariant(3.5)).isNull());
    EXPECT_TRUE(kv_JSONString(QJsonValue(true)).isNull());
}

TEST(KVJSONConvert, DataOfEachReceiver)
{
    EXPECT_EQ(kv_JSONData(QStringLiteral("中")), QByteArray("\xe4\xb8\xad"));
    // The length is given because the first byte is NUL, where a plain C string would end.
    const QByteArray bytes("\x00\x01\xff", 3);
    // Bytes pass through unchanged, even 0xFF, which kv_JSONString could not decode as UTF-8.
    EXPECT_EQ(kv_JSONData(bytes), bytes);
    EXPECT_EQ(kv_JSONData(QJsonObject{{QStringLiteral("k"), QStringLiteral("v")}}), QByteArray("{\"k\":\"v\"}"));
    EXPECT_EQ(kv_JSONData(QVariant(QVariantMap{{QStringLiteral("n"), 1}})), QByteArray("{\"n\":1}"));
    // A lone number is no container, so there is nothing to write, and the result is null.
    EXPECT_TRUE(kv_JSONData(QVariant(7)).isNull());
    EXPECT_TRUE(kv_JSONData(QJsonValue()).isNull());

    // A round trip through data and back gives the same object.
    const QJsonObject dict{{QStringLiteral("list"), QJsonArray{1, 2, 3}}, {QStringLiteral("t"), QStringLiteral("文")}};
    EXPECT_EQ(kv_JSONObject(kv_JSONData(dict)).toObject(), dict);
}
