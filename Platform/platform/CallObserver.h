#pragma once

#include <platform/PlatformExport.h>

#include <QList>
#include <QUuid>

namespace platform PLATFORM_EXPORT {

// The phone calls the device has in progress (ringing, connected or on hold), as the phone's
// call observer reports them. The stand-in starts with LUMORA_PHONE_CALLS calls (none without
// it); tests set them. Any thread.
class CallObserver {
public:
    struct Call {
        QUuid uuid;
        bool outgoing = false;
        bool onHold = false;
    };

    CallObserver() = default;

    // The calls in progress now.
    QList<Call> calls() const;

    // Stand-in controls. The first call raises an interruption of the audio session; the end of
    // the last one ends it (AudioSession::beginInterruption, endInterruption).
    static void setCalls(const QList<Call> &calls);
    // Back to the settings' calls (tests).
    static void reset();
};

} // namespace platform
