#pragma once

#include <platform/PlatformExport.h>

#include <QDateTime>
#include <QTimeZone>

namespace platform PLATFORM_EXPORT {

// The one clock of the app. Real by default; tests switch it to manual and advance it, which
// fires every delayed call, timer and animation that falls due, in order of due time.
class Clock {
public:
    static qint64 nowMs();                 // milliseconds since 1970 (UTC)
    static double now();                   // seconds since 1970, with fraction
    static QDateTime currentDateTime();    // now, in the clock's time zone
    static QTimeZone timeZone();           // the device time zone unless a test set one
    static void setTimeZone(const QTimeZone &zone);
    static void resetTimeZone();

    static bool isManual();
    // Switches to manual time starting at startMs (default: the real time now). Switching back
    // to real time keeps pending work; it fires by the real clock from then on.
    static void setManual(bool manual, qint64 startMs = -1);
    // Manual mode: moves time to the given instant without firing anything.
    static void setNowMs(qint64 ms);
    // Manual mode, main thread: fires everything due up to now + the interval, in order of due
    // time (ties in order of scheduling), with the clock set to each item's due time as it runs.
    // Work due on the main queue runs inline; work for other queues is handed to them.
    static void advanceMs(qint64 ms);
    static void advance(double seconds);
};

} // namespace platform
