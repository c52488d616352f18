#pragma once

#include "KVScreenLinks.h"

struct KVAppPushLinks;

// The composition root: where the process's services and each account's objects are made and
// tied together. Main thread, once, before the app delegate launches (again is harmless).
//
// For the process, made once and kept to its end (each reached by its own name): the settings
// (KVAppSettings), the logger (KVLoggerManager), the platform's clock, queues and notification
// centre, the localisation (KVLocalizedHelper), the HTTP session and agent (KVNetworkSession,
// KVNetworkAgent), the channels' transports (KVUdpNetwork, KVIMClientManager, KVUdpFileNetwork),
// the account manager (which account is signed in, and its stored rows) and the call module.
//
// For each signed-in account, an account session (KVAccountSession), made as the account signs
// in or is restored at launch and destroyed at sign-out or a forced sign-out: the per-user
// store, the send lines, the pushed-message parser, the sync, the read marks, the log pulls and
// the messaging channel's sign-in (which this root times: after the launch's first frame), and
// the account's services made there on first use (KVAccountSession::owned): the pay manager
// with its order and confirmation, the wallet in use, the document manager and the
// voice-to-text queue. The
// names the screens use (QNSendMessageManager::shared(), KVMessageParserManager::shared(),
// KVDatabaseManager's per-user tables, ...) reach the current session's. As a session ends, the
// request channel forgets its cookie, its store is closed, and the screens' caches of messages,
// contacts and pictures are emptied.
class KVAppComposition {
public:
    static void install();

    // Once the channels are set up (the delegate's setupChannels): what ties the messaging
    // channel, the parser, the send lines, the sync and the account together. A sign-in starts
    // the account's session and the sign-out ends it (KVMessagePipeline::accountWillExit); the
    // parser hands log pulls to the log manager; the account manager's refresh goes out on the
    // request channel, and a pushed refresh command runs it; what the store failed to take is
    // pulled again. An account restored before the channels were set up gets its session now.
    // Main thread; again is harmless.
    static void installMessagePipeline();

    // The process's services as the screens take them (the delegate hands them to the tab bar,
    // which hands them on): each fetched here, once per call. Main thread.
    static KVScreenLinks screenLinks();
    // The push services the app delegate registers with. Main thread.
    static KVAppPushLinks pushLinks();
};
