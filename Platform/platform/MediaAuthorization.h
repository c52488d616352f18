#pragma once

#include <platform/PlatformExport.h>

#include <QString>

#include <functional>

namespace platform PLATFORM_EXPORT {

// Video is the camera, Audio the microphone, Photos the photo library (saving to the album).
enum class MediaType { Video, Audio, Photos };

// The phone's four answers to "may this app use the camera (or the microphone)?".
enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// Whether the app may use the camera, the microphone and the photo library, as the phone's
// privacy settings hold it. The stand-in starts from LUMORA_PERMISSIONS
// ("camera=<state>[:grant|:refuse],microphone=…,photos=…", states notDetermined, restricted,
// denied, authorized); without it each is not determined and the user grants when asked. A
// person's answer (to the question, or on the app's settings page) is kept in the user-defaults
// store and is where the next run starts when LUMORA_PERMISSIONS names no state. Tests set the
// states and the user's answer. Any thread.
class MediaAuthorization {
public:
    static AuthorizationStatus authorizationStatusForMediaType(MediaType type);
    // Asks the user when the state is not determined; otherwise answers the present state
    // (granted only when authorized) without asking. The answer comes later on the main queue,
    // after the state has become authorized or denied.
    static void requestAccessForMediaType(MediaType type, std::function<void(bool granted)> handler);

    // The state as the settings page (or a test) sets it: allowed or refused is kept for later
    // runs, not determined forgets what was kept.
    static void setAuthorizationStatus(MediaType type, AuthorizationStatus status);
    // What the user answers when asked.
    static void setGrantsWhenAsked(MediaType type, bool grants);
    // How often the user has been asked since the last reset.
    static int timesAsked(MediaType type);
    // Back to the settings' values, the kept answers forgotten (tests).
    static void reset();
    // As a new run finds them: the settings' values and the answers kept in the user-defaults
    // store (read again).
    static void reload();
};

// The readable name of a state, as LUMORA_PERMISSIONS writes it.
QString authorizationStatusName(AuthorizationStatus status);

} // namespace platform
