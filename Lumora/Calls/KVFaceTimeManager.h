#pragma once

#include <atomic>

// The call manager. Until the call screens exist it only knows whether the call screen is
// shown; the call screen sets that flag as it appears and goes away (main thread). Made at
// start-up, when it tells the pushed-message parser how to ask for that flag.
class KVFaceTimeManager {
public:
    static KVFaceTimeManager &sharedManager();

    bool isFacetimeDisplaying() const { return m_facetimeDisplaying.load(); }
    void setFacetimeDisplaying(bool displaying) { m_facetimeDisplaying = displaying; }

private:
    KVFaceTimeManager() = default;
    std::atomic<bool> m_facetimeDisplaying{false};
};
