#pragma once

#include <functional>

class KVAccountSession;
class KVApp;
class KVAppSettings;
class KVIMClientManager;
class KVInterfaceConfig;
class KVKeyboardManager;
class KVLocalizedHelper;
class KVUdpNetwork;
namespace platform {
class Application;
class NotificationCenter;
class UserDefaults;
} // namespace platform

// What a screen reaches beyond itself: the process's services (the application object's,
// KVApp::screenLinks) and the account signed in. Whoever builds a screen hands it these, and the
// screen hands them on to the screens it opens. A screen's controller posts to and listens on the
// centre of its links and asks their request channel; by name it still reaches what no links
// carry (the device's metrics, the signed-in user's id, the process's caches, the call manager)
// and, in most screens, the text of a fixed key (KVLocalizedString). A test hands its own
// notification centre, settings or session where it wants to see what a screen posts or reads.
// Main thread (the services themselves say which threads they take).
struct KVScreenLinks {
    platform::NotificationCenter &center;
    platform::Application &application;
    platform::UserDefaults &defaults;
    KVLocalizedHelper &strings;
    KVAppSettings &settings;
    // The addresses of the maker's web pages.
    KVInterfaceConfig &pages;
    KVKeyboardManager &keyboard;
    // The request channel and the messaging channel.
    KVUdpNetwork &requests;
    KVIMClientManager &channel;
    // The account session current at the moment of asking: a screen left open across an
    // account's end never reaches the ended account's objects.
    std::function<KVAccountSession &()> session;
    // The application object these came from, for the links of the screens they open (the
    // message screens', the recharge screen's); none in links a test put together by hand.
    const KVApp *app = nullptr;
};
