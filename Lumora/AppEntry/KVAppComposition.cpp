#include "KVAppComposition.h"

#include "KVAccountManager.h"
#include "KVAccountSession.h"
#include "KVAppHooks.h"
#include "KVCallClient.h"
#include "KVFaceTimeManager.h"

#include <platform/DispatchQueue.h>
#include <platform/ui/Window.h>

void KVAppComposition::install()
{
    // What the lower layers ask of the higher ones is installed before anything runs: the file
    // layout asks the account manager for the current user, the parser asks the call module
    // whether the call screen shows; faces, list texts, the image cache's answers and what an
    // account session's end clears too. The sessions themselves start and end with the
    // channels' setup (KVMessagePipeline), which the delegate's launch makes.
    KVAccountManager::sharedManager();
    KVFaceTimeManager::sharedManager();
    KVInstallAppHooks();
    // The media framework's class-wide callbacks: its log lines are dropped, and a headset
    // coming or going (reported on its thread) reaches the call in progress.
    KVCallClientFactory &media = KVCallClientFactory::current();
    media.setLogCallback([](const QString &) {});
    media.setHeadsetCallback([](bool plugged) {
        platform::mainQueue().async([plugged] { KVFaceTimeManager::sharedManager().headsetDidChange(plugged); });
    });
    // A session signs the messaging channel in once the launch's first frame is drawn (its
    // replies would otherwise be handled before it); later sign-ins go at once. Without the
    // delegate's window (before the launch made it, after it went) it waits for the loop.
    KVAccountSession::setChannelStartScheduler([](std::function<void()> signIn) {
        if (platform::Window::appDelegateWindow())
            platform::Window::afterLaunchFrame(std::move(signIn));
        else
            platform::mainQueue().async(std::move(signIn));
    });
}
