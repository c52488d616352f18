#pragma once

#include "KVChargeLinks.h"
#include "KVScreenLinks.h"

// What the screens a call's flow opens are made with: the sign-in screen, the complaint form and
// the recharge screen take the screen links, the recharge screen its payment links too. A screen
// that starts calls (the home page, the interpreter page) is handed these and hands them on; the
// call manager is handed them by the composition root for its call screens and prompts; a test
// may hand its own. Main thread.
struct KVCallFlowLinks {
    KVScreenLinks screen;
    KVChargeLinks charge;
};
