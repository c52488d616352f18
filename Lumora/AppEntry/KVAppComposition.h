#pragma once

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
// the messaging channel's sign-in (which this root times: after the launch's first frame). The
// names the screens use (QNSendMessageManager::shared(), KVMessageParserManager::shared(),
// KVDatabaseManager's per-user tables, ...) reach the current session's. As a session ends, the
// request channel forgets its cookie, its store is closed, and the screens' caches of messages,
// contacts and pictures are emptied.
class KVAppComposition {
public:
    static void install();
};
