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
