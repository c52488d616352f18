#pragma once

#include "KVCall.h"
#include "KVChargeLinks.h"
#include "KVChatLinks.h"
#include "KVConversationLinks.h"
#include "KVMessagePipelineLinks.h"
#include "KVScreenLinks.h"

#include <functional>

class KVAccountServices;
class KVAccountSession;
class KVAppSettings;
class KVChatLoadManager;
class KVIMClientManager;
class KVInterfaceConfig;
class KVKeyboardManager;
class KVLocalizedHelper;
class KVPhotoPickerThumbnails;
class KVUdpNetwork;
class QNMessageCellGestureManager;
namespace platform {
class Application;
class Keyboard;
class NotificationCenter;
class UserDefaults;
} // namespace platform

// The process's services the application object is made with; each lives as long as it. The
// process's are those of the composition root (KVAppProcessServices, for this layer's own).
struct KVAppServices {
    platform::NotificationCenter &center;
    platform::Application &application;
    platform::UserDefaults &defaults;
    KVLocalizedHelper &strings;
    KVAppSettings &settings;
    // The addresses of the maker's web pages.
    KVInterfaceConfig &pages;
    // The stand-in soft keyboard, and the manager that keeps text fields clear of it.
    platform::Keyboard &keyboard;
    KVKeyboardManager &keyboardManager;
    // The request channel and the messaging channel.
    KVUdpNetwork &requests;
    KVIMClientManager &channel;
    // How to reach what only the message screens use, made when first asked (the first screen
    // uses none of them): the one receiver of the bubble cells' gestures, voice downloads, the
    // photo library's thumbnails.
    std::function<QNMessageCellGestureManager &()> gestures;
    std::function<KVChatLoadManager &()> voiceLoads;
    std::function<KVPhotoPickerThumbnails &()> thumbnails;
    // The account session current at the moment of asking (the process's: the one signed in).
    std::function<KVAccountSession &()> session;
};

// The application object: the process's services as typed members, and what the screens and
// the models are made with, derived from them and from the account signed in at each call. The
// process's is made once by the composition root (shared(), whose body is there); a test makes
// its own with its own notification centre (or settings, or session) and hands its links to
// the screens it builds. Main thread.
class KVApp {
public:
    explicit KVApp(KVAppServices services) : services(std::move(services)) {}
    KVApp(const KVApp &) = delete;
    KVApp &operator=(const KVApp &) = delete;

    // The process's. Made on the main thread (the composition root's start), where it hands
    // the process's account sessions their pipeline links; read from any thread after that.
    static KVApp &shared();

    const KVAppServices services;

    // The account signed in at the moment of asking: its session, and its services of the
    // layers above the session (made on first use).
    KVAccountSession &session() const { return services.session(); }
    KVAccountServices &account() const;

    // What a screen reaches beyond itself (the tab bar, the mine screen, the sign-in, ...).
    KVScreenLinks screenLinks() const;
    // The message screens': the conversation's and the account's links (the account current at
    // each call) and the process's services they use (made by the first call, if not yet).
    KVChatLinks chatLinks() const;
    // A conversation model's: the current account's store, request channel, send lines and
    // read marks, each reached at the moment of the call.
    KVConversationLinks conversationLinks() const;
    // The recharge screen's: the current account's pay manager at each payment.
    KVChargeLinks chargeLinks() const;
    // A call's: the request channel, the account signed in, the centre and the application;
    // the call manager adds the permission check.
    KVCallLinks callLinks() const;
    // An account session's parser, sync and read marks': the request channel, the centre, the
    // user defaults, the application and the strings.
    KVMessagePipelineLinks pipelineLinks() const;
};
