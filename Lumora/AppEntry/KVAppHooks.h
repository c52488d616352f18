#pragma once

// Connects the platform stand-in and the lower layers to the app at start-up: the faces the
// chat labels draw, the string tables of the refresh controls' texts, and the image cache's
// answer to the store's messages. Main thread, once (again is harmless).
void KVInstallAppHooks();
