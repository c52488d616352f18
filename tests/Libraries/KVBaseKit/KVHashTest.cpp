/*
 * Pins kv_hash to the MD5 of a text's UTF-8 bytes up to the first NUL, written as lowercase hex.
 */
#include "KVHash.h"

#include <gtest/gtest.h>

TEST(KVHash, KnownDigestsAsLowercaseHex)
{
    // RFC 1321 test suite values.
    EXPECT_EQ(kv_hash(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    // A null and an empty string both hash zero bytes, so they share one digest.
    EXPECT_EQ(kv_hash(QStringLiteral("")), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(kv_hash(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(kv_hash(QStringLiteral("message digest")), QStringLiteral("f96b697d7cb7938d525a2f31aaf161d0"));
}

TEST(KVHash, HashesUtf8Bytes)
{
    // MD5 of e4 b8 ad e6 96 87, the UTF-8 bytes of the text.
    EXPECT_EQ(kv_hash(QStringLiteral("中文")), QStringLiteral("a7bac2239fcdcb3a067903d8077c4a07"));
}

TEST(KVHash, StopsAtFirstNul)
{
    // The two texts differ only after the NUL, so equal digests show that the rest is left out.
    const QString a = QStringLiteral("abc") + QChar(u'\0') + QStringLiteral("first");
    const QString b = QStringLiteral("abc") + QChar(u'\0') + QStringLiteral("second");
    EXPECT_EQ(kv_hash(a), kv_hash(b));
    EXPECT_EQ(kv_hash(a), kv_hash(QStringLiteral("abc")));
    // With the NUL in front nothing remains to hash.
    EXPECT_EQ(kv_hash(QString(QChar(u'\0')) + QStringLiteral("x")), kv_hash(QString()));
}
