// A bulk batch of pushed messages holds the store; a thread that waits for the store gets it
// before the burst is stored, and the burst goes on after it, every message stored and
// announced once, in order.
#include "PipelineFixture.h"

#include <atomic>
#include <thread>

using testsupport::waitUntil;

TEST(ParserBulk, AThreadWaitingForTheStoreGetsItBeforeTheBurstIsStored)
{
    resetPipeline();
    signInLocally(80);
    auto &parser = KVMessageParserManager::shared();
    parser.setParserInterval(0);
    QStringList announced;
    QObject owner;
    collectAnnouncedGuids(announced, &owner);

    // One batch, unless it ends for the reader: no budget cuts it short here.
    parser.setBulkBatchBudgetMs(600000);
    constexpr int kBurst = 4000;
    QStringList expected;
    for (int i = 0; i < kBurst; ++i) {
        expected.append(QStringLiteral("y-%1").arg(i));
        parser.receivedOnlineMessage(compactJson(chatEnvelope(5 + i % 4, expected.last(), i + 1, expected.last())));
    }
    std::atomic<qint64> seenByReader{-1};
    std::thread reader([&] {
        while (parser.pendingCount() == kBurst) // the parser has begun
            std::this_thread::yield();
        seenByReader = KVMessageDBHelper::selectLocalMaxMessageId();
    });
    parser.updateParserState(1);
    ASSERT_TRUE(waitUntil([&] { return announced.size() >= kBurst; }, 60000));
    reader.join();
    parser.parserQueue().sync([] {});
    testsupport::drainEvents();
    EXPECT_LT(seenByReader.load(), kBurst) << "the reader waited for the whole burst";
    EXPECT_EQ(announced, expected);
    EXPECT_EQ(KVMessageDBHelper::selectLocalMaxMessageId(), kBurst);
    EXPECT_EQ(unreadOf(5) + unreadOf(6) + unreadOf(7) + unreadOf(8), kBurst);
    resetPipeline();
}
