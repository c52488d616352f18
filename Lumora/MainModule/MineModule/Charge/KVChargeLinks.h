#pragma once

#include <functional>

class KVPayManager;

// What the recharge screen pays through (the application object's, KVApp::chargeLinks: the
// signed-in account's pay manager at the moment of asking). Main thread.
struct KVChargeLinks {
    // The payment service, asked at each payment: a screen left open across an account's end
    // never reaches the ended account's.
    std::function<KVPayManager &()> payManager;
};
