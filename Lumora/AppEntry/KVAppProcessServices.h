#pragma once

#include "KVAudioPlayer.h"
#include "KVChatCache.h"
#include "KVChatLoadManager.h"
#include "KVInterfaceConfig.h"
#include "KVKeyboardManager.h"
#include "KVScreenBrightnessManager.h"
#include "QNEmojiCells.h"
#include "QNEmojiDataManager.h"
#include "QNFaceList.h"
#include "QNMessageCellGestureManager.h"
#include "QNNavigationControllerDelegate.h"

#include <platform/OnFirstUse.h>

// The process's services of the screens' layer, as typed members of one object the composition
// root makes and owns (process()); their shared() names are one-line forwards to it, defined in
// the root, and the process's application object (KVApp::shared) is made with references to
// them. Made on first use, from whichever thread asks first (the chat cache is read from any
// thread), and never destroyed: they are reached to the process's end, from other objects' ends
// too, as the function-local statics they were.
//
// Those that hold no thread's objects and load nothing are made with it: the chat cache, the
// screen brightness, the faces (their list is read on first ask), the animated emoji and the
// browser's navigation delegate. The others are made on first use, once, whoever asks first:
// the keyboard manager and the voice player (QObjects of the main thread), the web pages'
// addresses (read from the settings as they are made), the voice downloads (a queue of their
// own) and the cells' gesture receiver, which only the message screens use, and the emoji
// panel's data (a queue, the bundle's lists).
class KVAppProcessServices {
public:
    KVAppProcessServices() = default;
    KVAppProcessServices(const KVAppProcessServices &) = delete;
    KVAppProcessServices &operator=(const KVAppProcessServices &) = delete;

    // The process's: made once, safely from any thread, never freed.
    static KVAppProcessServices &process();

    // Main thread.
    KVKeyboardManager &keyboardManager();
    // Any thread.
    KVInterfaceConfig &pages();
    // Main thread (made from any).
    QNMessageCellGestureManager &gestures();
    // Any thread.
    KVChatLoadManager &voiceLoads();
    // Any thread.
    KVChatCache &chatCache() { return m_chatCache; }
    // Main thread.
    KVScreenBrightnessManager &brightness() { return m_brightness; }
    // Main thread.
    KVAudioPlayer &voicePlayer();
    // Any thread.
    QNFaceList &faces() { return m_faces; }
    // Main thread (made from any).
    KVCacheManager &animatedEmoji() { return m_animatedEmoji; }
    // Main thread.
    QNEmojiDataManager &emojiData();
    // Main thread (made from any).
    QNNavigationControllerDelegate &browserTransitions() { return m_browserTransitions; }

private:
    KVChatCache m_chatCache;
    KVScreenBrightnessManager m_brightness;
    QNFaceList m_faces;
    KVCacheManager m_animatedEmoji;
    QNNavigationControllerDelegate m_browserTransitions;

    platform::OnFirstUse<KVKeyboardManager> m_keyboardManager;
    platform::OnFirstUse<KVInterfaceConfig> m_pages;
    platform::OnFirstUse<QNMessageCellGestureManager> m_gestures;
    platform::OnFirstUse<KVChatLoadManager> m_voiceLoads;
    platform::OnFirstUse<KVAudioPlayer> m_voicePlayer;
    platform::OnFirstUse<QNEmojiDataManager> m_emojiData;
};
