// The screens' layer's process services are the composition root's: each name reaches the one
// object the root owns, the process's application object is made with those same objects, and a
// first use from several threads at once still makes one of each.
#include "KVApp.h"
#include "KVAppProcessServices.h"

#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <thread>
#include <vector>

namespace {

// The addresses one thread saw, asking each name of those read from any thread.
struct NamesSeenByOneThread {
    const void *chatCache = nullptr;
    const void *voiceLoads = nullptr;
    const void *pages = nullptr;
    const void *faces = nullptr;
    const void *browserTransitions = nullptr;
};

} // namespace

TEST(ProcessServicesTest, FirstUseFromManyThreadsAtOnceMakesOneOfEachAndTheNamesReachIt)
{
    constexpr int kThreads = 8;
    std::array<NamesSeenByOneThread, kThreads> seen;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // All start together, so that the first uses overlap.
            start.arrive_and_wait();
            seen[i] = NamesSeenByOneThread{&KVChatCache::shared(), &KVChatLoadManager::shared(),
                                           &KVInterfaceConfig::shared(), &QNFaceList::shared(),
                                           QNNavigationControllerDelegate::defaultDelegate()};
        });
    }
    for (std::thread &t : threads)
        t.join();

    KVAppProcessServices &root = KVAppProcessServices::process();
    for (const NamesSeenByOneThread &s : seen) {
        EXPECT_EQ(s.chatCache, &root.chatCache());
        EXPECT_EQ(s.voiceLoads, &root.voiceLoads());
        EXPECT_EQ(s.pages, &root.pages());
        EXPECT_EQ(s.faces, &root.faces());
        EXPECT_EQ(s.browserTransitions, &root.browserTransitions());
    }
    // The main thread's names.
    EXPECT_EQ(&KVKeyboardManager::sharedManager(), &root.keyboardManager());
    EXPECT_EQ(&QNMessageCellGestureManager::sharedManager(), &root.gestures());
    EXPECT_EQ(&KVScreenBrightnessManager::sharedBrightnessManager(), &root.brightness());
    EXPECT_EQ(&KVAudioPlayer::sharedPlayer(), &root.voicePlayer());
    EXPECT_EQ(&KVCacheManager::shared(), &root.animatedEmoji());
    EXPECT_EQ(&QNEmojiDataManager::sharedEmojiManager(), &root.emojiData());
}

TEST(ProcessServicesTest, TheProcessApplicationObjectIsMadeWithTheRootsOwnServices)
{
    const KVAppServices &services = KVApp::shared().services;
    KVAppProcessServices &root = KVAppProcessServices::process();
    EXPECT_EQ(&services.pages, &root.pages());
    EXPECT_EQ(&services.keyboardManager, &root.keyboardManager());
    EXPECT_EQ(&services.gestures(), &root.gestures());
    EXPECT_EQ(&services.voiceLoads(), &root.voiceLoads());
}
