#include "KVPendingTexts.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {
QStringList drain(KVPendingTexts &texts)
{
    QStringList out;
    while (auto t = texts.takeFirst())
        out << *t;
    return out;
}
} // namespace

TEST(PendingTexts, TakingATextDropsItsCopiesQueuedSoFarButNotLaterOnes)
{
    KVPendingTexts texts;
    for (const char *t : {"a", "b", "a", "c", "b", "a"})
        texts.append(QString::fromLatin1(t));
    EXPECT_EQ(texts.size(), 6);

    ASSERT_EQ(texts.takeFirst(), QStringLiteral("a")); // both other "a" go with it
    EXPECT_EQ(texts.size(), 3);
    texts.append(QStringLiteral("a"));                 // pushed after the take: parsed again
    EXPECT_EQ(drain(texts), (QStringList{"b", "c", "a"}));
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_FALSE(texts.takeFirst().has_value());
}

TEST(PendingTexts, ClearForgetsEverythingIncludingCopiesMarkedToSkip)
{
    KVPendingTexts texts;
    texts.append(QStringLiteral("x"));
    texts.append(QStringLiteral("x"));
    ASSERT_EQ(texts.takeFirst(), QStringLiteral("x"));
    texts.clear();
    texts.append(QStringLiteral("x"));
    EXPECT_EQ(drain(texts), QStringList{"x"}); // the old skip mark must not eat the new copy
}

TEST(PendingTexts, CopiesAreFoundWhetherTheyShareTheirCharactersOrNot)
{
    // The same text object pushed twice, an equal text made apart, and texts of the same length
    // that differ: only the equal ones are one text.
    const QString shared = QStringLiteral("{\"code\":5,\"promsgid\":\"p1\"}");
    const QString made = QString::fromUtf8("{\"code\":5,\"promsgid\":\"p1\"}");
    const QString sameLength = QStringLiteral("{\"code\":5,\"promsgid\":\"p2\"}");
    KVPendingTexts texts;
    texts.append(shared);
    texts.append(sameLength);
    texts.append(shared);
    texts.append(made);
    texts.append(sameLength);
    EXPECT_EQ(drain(texts), (QStringList{shared, sameLength}));
    EXPECT_TRUE(texts.isEmpty());
}
