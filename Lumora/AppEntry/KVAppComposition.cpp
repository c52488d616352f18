#include "KVAppComposition.h"

#include "KVAccountManager.h"
#include "KVAppHooks.h"
#include "KVFaceTimeManager.h"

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
}
