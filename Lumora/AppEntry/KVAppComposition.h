#pragma once

#include "KVScreenLinks.h"

#include <QString>

#include <memory>

struct KVAppPushLinks;

namespace speech {
class SpeechEngine;
} // namespace speech

namespace push {
class NotificationPresenter;
class WindowNotificationPresenter;
class DesktopNotificationPresenter;
class NoNotificationPresenter;
struct PresentationCircumstances;
} // namespace push

// The three ways a notification that arrives is shown, made once for the process.
struct KVNotificationPresenters {
    push::WindowNotificationPresenter &inWindow;
    push::DesktopNotificationPresenter &onDesktop;
    push::NoNotificationPresenter &none;
};

// The composition root: where the process's services and each account's objects are made and
// tied together. Main thread, once, before the app delegate launches (again is harmless).
//
// For the process, made once and kept to its end: the application object (KVApp::shared, whose
// typed members are the process's services the screens take and which makes their links), and
// the services themselves, each also reached by its own name: the settings
// (KVAppSettings), the logger (KVLoggerManager), the platform's clock, queues and notification
// centre, the localisation (KVLocalizedHelper), the HTTP session and agent (KVNetworkSession,
// KVNetworkAgent), the channels' transports (KVUdpNetwork, KVIMClientManager, KVUdpFileNetwork),
// the account manager (which account is signed in, and its stored rows) and the call module.
// The lower layers' own services are typed members of one object per layer that this root makes
// and hands over before anything runs (makeProcessServices: KVLogProcessServices,
// KVStoreProcessServices, KVNetworkProcessServices), whose shared() names forward there;
// the screens' layer's own services, typed members of one object this root owns
// (KVAppProcessServices: the keyboard manager, the web pages' addresses, the chat cache, the
// voice player and downloads, the faces and emoji, ...), whose shared() names forward there.
//
// For each signed-in account, an account session (KVAccountSession), made as the account signs
// in or is restored at launch and destroyed at sign-out or a forced sign-out: the per-user
// store, the send lines, the pushed-message parser, the sync, the read marks, the log pulls and
// the messaging channel's sign-in (which this root times: after the launch's first frame), and
// beside it the account's services of the layers above (KVAccountServices, attached to the
// session on first use, each made on first use): the pay manager with its order and
// confirmation, the wallet in use, the document manager, the voice-to-text queue and the
// account's calls; their shared() names are one-line forwards defined here, and so are the
// names the screens use for the session's own objects (QNSendMessageManager::shared(),
// KVMessageParserManager::shared(), ...); KVDatabaseManager's per-user tables reach the current
// session's store. The application object, as it is made, hands the sessions the process's
// services their parser, sync and read marks are made with. As a session ends, the
// request channel forgets its cookie, its store is closed, and the screens' caches of messages,
// contacts and pictures are emptied.
class KVAppComposition {
public:
    // Makes the owners of the lower layers' process services (the logger's, the store's and the
    // network layer's) and hands them over, once for the process; they are never destroyed, as
    // the function-local statics they replaced (threads and the process's teardown reach them to
    // its end). Each service in them is still made on its first use. The program's main calls it
    // first, before anything reaches those services' names (lumora-demo-account's main, the
    // benchmarks and the fuzz targets too; the test binaries make their own owners). Main
    // thread; again is harmless.
    static void makeProcessServices();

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
    // which hands them on): the application object's (KVApp::shared().screenLinks()). Main thread.
    static KVScreenLinks screenLinks();
    // The push services the app delegate registers with. Main thread.
    static KVAppPushLinks pushLinks();
    // Who shows a notification that arrives (the push engine's policy, which the app delegate installs as it registers):
    // nobody while notifications are not allowed; in the window while the app is in front;
    // otherwise the desktop's notification service. Main thread.
    static KVNotificationPresenters notificationPresenters();
    static push::NotificationPresenter &notificationPresenter(const push::PresentationCircumstances &circumstances);
    // The voice-to-text engine of this installation: the offline recogniser (PocketSphinx) where
    // its model folder is, heard while the interface is English (in the other languages, and
    // without the model, a voice nobody registered is not heard: "转换失败"); and, only when the
    // settings name a registrations file, the transcript table before it
    // (speech::LocalSpeechEngine::shared(), its registrations read on a queue of their own: a voice
    // converted before they are in is simply not heard). Main thread.
    static std::shared_ptr<speech::SpeechEngine> speechEngine(const QString &registrations,
                                                              const QString &modelFolder);
};
