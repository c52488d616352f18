// The screens' layer's process services are the composition root's: each name reaches the one
// object the root owns, the process's application object is made with those same objects, and a
// first use from several threads at once still makes one of each.
#include "KVApp.h"
#include "KVAppProcessServices.h"
#include "KVPhotoPickerThumbnails.h"

#include <QStringList>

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

// What only the message screens use (the cells' gesture receiver, voice downloads, the photo
// thumbnails) is made when their links are first asked for: the links the launch and the first
// screen are made with (the screens', a call's, the pipeline's, the recharge screen's, a
// conversation's) make none of it.
TEST(ProcessServicesTest, TheMessageScreensServicesAreMadeWhenTheirLinksAreFirstAsked)
{
    const KVAppServices &process = KVApp::shared().services;
    QStringList made;
    KVAppServices services = process;
    services.gestures = [&]() -> QNMessageCellGestureManager & {
        made << QStringLiteral("gestures");
        return process.gestures();
    };
    services.voiceLoads = [&]() -> KVChatLoadManager & {
        made << QStringLiteral("voiceLoads");
        return process.voiceLoads();
    };
    services.thumbnails = [&]() -> KVPhotoPickerThumbnails & {
        made << QStringLiteral("thumbnails");
        return process.thumbnails();
    };
    const KVApp app(services);

    app.screenLinks();
    app.callLinks();
    app.pipelineLinks();
    app.chargeLinks();
    app.conversationLinks();
    EXPECT_EQ(made.join(QLatin1Char(',')).toStdString(), "") << "made before a message screen asked";

    const KVChatLinks links = app.chatLinks();
    EXPECT_EQ(made.join(QLatin1Char(',')).toStdString(), "gestures,voiceLoads,thumbnails");
    KVAppProcessServices &root = KVAppProcessServices::process();
    EXPECT_EQ(&links.gestures, &root.gestures());
    EXPECT_EQ(&links.voiceLoads, &root.voiceLoads());
    EXPECT_EQ(&links.thumbnails, &KVPhotoPickerThumbnails::shared());
}
