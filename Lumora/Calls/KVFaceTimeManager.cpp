#include "KVFaceTimeManager.h"

KVFaceTimeManager &KVFaceTimeManager::sharedManager()
{
    static KVFaceTimeManager *manager = new KVFaceTimeManager;
    return *manager;
}
