#pragma once

#include "KVScreenLinks.h"

#include <QUrl>

// Connects the platform stand-in and the lower layers to the app at start-up: the faces the
// chat labels draw, the string tables of the refresh controls' texts, the image cache's
// answer to the store's messages, the web page a chat text's link opens, the folder the photo
// picker stores pictures in (the signed-in user's) and what an account's end clears. Main thread, once (again is harmless).
void KVInstallAppHooks(const KVScreenLinks &links);

// An account session ended: the screens' caches (message texts, pictures, contacts, sizes, the
// decoded images) forget it. Main thread.
void KVForgetEndedAccount();

// A web link tapped in a chat text: the web page screen is pushed on the displayed screen's
// navigation controller. Main thread.
void KVOpenWebLinkOfChat(const KVScreenLinks &links, const QUrl &url);
