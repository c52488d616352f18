// The recent-emoji counts.
#include "StoreTestSupport.h"

#include "KVEmojiDBHelper.h"

#include "TestSupport.h"

#include <QTemporaryDir>

namespace {
// Makes a face emoji with only its name set; the other fields keep their defaults, so a test sees
// exactly what the store adds.
QNEmojiPtr emoji(const QString &name)
{
    auto e = std::make_shared<QNEmoji>();
    e->emojiName = name;
    e->type = QNEmojiTypeFace;
    return e;
}
} // namespace

TEST_F(StoreTest, UsesAreCountedAndTheSevenMostUsedComeFirst)
{
    signIn(1);
    // Times come from this clock, so it has to exist before the first insert. It counts
    // milliseconds while addTime is in seconds, hence the division.
    testsupport::ManualClock clock;
    const qint64 start = clock.nowMs() / 1000;
    ASSERT_TRUE(KVEmojiDBHelper::insertOneEmoji(emoji(QStringLiteral("[smile]"))));
    auto first = KVEmojiDBHelper::selectRecentEmojis();
    ASSERT_EQ(first->size(), 1);
    // The first use stores a count of 0; only repeated uses add to it.
    EXPECT_EQ(first->first()->useCount, 0);
    EXPECT_EQ(first->first()->addTime, start);

    clock.advance(10);
    auto again = emoji(QStringLiteral("[smile]"));
    again->emojiURL = QStringLiteral("ignored");
    // A name already stored has its count and time brought up to date; the URL given with the
    // second use is not taken over.
    ASSERT_TRUE(KVEmojiDBHelper::insertOneEmoji(again));
    auto second = KVEmojiDBHelper::selectRecentEmojis();
    EXPECT_EQ(second->first()->useCount, 1);
    EXPECT_EQ(second->first()->addTime, start + 10);
    EXPECT_TRUE(second->first()->emojiURL.isNull());
    EXPECT_EQ(again->useCount, 0) << "the item passed in is not changed";

    // Ten emoji, each used once more than its index (0 uses counted for e0, etc.).
    for (int i = 0; i < 10; ++i) {
        // Runs i % 4 + 1 times, and the first insert counts 0, so e7 is inserted four times and
        // ends at 3.
        for (int n = 0; n <= i % 4; ++n) {
            clock.advance(1);
            ASSERT_TRUE(KVEmojiDBHelper::insertOneEmoji(emoji(QStringLiteral("e%1").arg(i))));
        }
    }
    // Eleven names are stored and seven come back. With equal counts the later use wins, so
    // [smile], last used before the loop, falls behind e1 and is cut off.
    QStringList names;
    const auto list = KVEmojiDBHelper::selectRecentEmojis();
    ASSERT_TRUE(list.has_value());
    for (const auto &e : *list)
        names << e->emojiName;
    // Counts: e3,e7 have 3; e2,e6 have 2; e1,e5,e9 and [smile] have 1; later use first.
    EXPECT_EQ(names, (QStringList{"e7", "e3", "e6", "e2", "e9", "e5", "e1"}));

    // An emoji without a name is refused.
    EXPECT_FALSE(KVEmojiDBHelper::insertOneEmoji(emoji(QString())));
    ASSERT_TRUE(KVEmojiDBHelper::clearAllEmojis());
    EXPECT_TRUE(KVEmojiDBHelper::selectRecentEmojis()->isEmpty());
}

TEST_F(StoreTest, EmojiPathFollowsTheHomeFolder)
{
    signIn(1);
    const QString home = platform::Paths::home();
    auto e = emoji(QStringLiteral("pic"));
    // The path is set under the old home, and the stored row is read after the home has moved: the
    // part below the home stays, the front follows. A path outside the home comes back unchanged.
    e->setEmojiPath(home + QStringLiteral("/Documents/1/collectImage/a.gif"));
    ASSERT_TRUE(KVEmojiDBHelper::insertOneEmoji(e));
    QTemporaryDir moved;
    platform::Paths::setHome(moved.path());
    EXPECT_EQ(KVEmojiDBHelper::selectRecentEmojis()->first()->emojiPath(),
              moved.path() + QStringLiteral("/Documents/1/collectImage/a.gif"));
    e->setEmojiPath(QStringLiteral("/opt/emoji/b.png"));
    EXPECT_EQ(e->emojiPath(), QStringLiteral("/opt/emoji/b.png"));
    // The home is shared by the whole process, so it is put back before the temporary folder goes
    // away.
    platform::Paths::setHome(home);
}
