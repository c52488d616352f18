#include "KVFaceTimeManager.h"

#include "KVMessageParserManager.h"

KVFaceTimeManager &KVFaceTimeManager::sharedManager()
{
    static KVFaceTimeManager *manager = [] {
        auto *m = new KVFaceTimeManager;
        // The parser, a lower layer, asks the call module whether the call screen shows.
        KVMessageParserManager::shared().setCallScreenShowing([m] { return m->isFacetimeDisplaying(); });
        return m;
    }();
    return *manager;
}
