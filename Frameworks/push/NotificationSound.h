#pragma once

namespace push {

// The sound of a notification shown in the window: the bundle's short chime through the
// platform's audio (so where a sound server runs). Where it cannot play, that is reported once
// and nothing else happens. Main thread.
class NotificationSound {
public:
    // Starts the sound (a sound still playing starts over). Answers whether it plays.
    static bool play();
};

} // namespace push
