/*
 * Checks that a redacted token shows a short prefix at most, then an ellipsis and its full length
 * in brackets.
 */
#include "KVLog.h"

#include <gtest/gtest.h>

TEST(KVLog, RedactTokenShowsLittleAndTheLength)
{
    EXPECT_EQ(KVLogRedactToken(QStringLiteral("a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6")), QStringLiteral("a1b2c3…(32)"));
    // Short input shows half of itself: 4 of 8, 1 of 2, none of 1.
    EXPECT_EQ(KVLogRedactToken(QStringLiteral("abcdefgh")), QStringLiteral("abcd…(8)"));
    EXPECT_EQ(KVLogRedactToken(QStringLiteral("ab")), QStringLiteral("a…(2)"));
    EXPECT_EQ(KVLogRedactToken(QStringLiteral("x")), QStringLiteral("…(1)"));
    EXPECT_EQ(KVLogRedactToken(QString()), QStringLiteral("…(0)"));
}
