#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace conference {
class MediaEngine;
class PcmSink;
class PcmSource;
class VideoSource;
} // namespace conference

// The framework's settings for every client of the process, set by the app (from its settings)
// and by tests. Any thread; each applies to clients made after it.
class RTCSettings {
public:
    // The room service the app asks checkMedia of: "host:port:<public key>".
    static void setFacetimeServer(const QString &address);
    static QString facetimeServer();
    // The signed-in account: its uid and session id prove the uid to the room service (sealed).
    // A null session clears it.
    static void setSession(qint64 uid, const QString &sessionId);

    static void setJoinTimeoutMs(qint64 ms);      // join without an answer: onJoin 2 (10 000)
    static void setLinkTimeoutMs(qint64 ms);      // the room service silent so long: the call ends (10 000)
    static void setKeepaliveMs(qint64 ms);        // to the room service (1 000)
    static void setReportIntervalMs(qint64 ms);   // receiver reports (2 000)
    // Media lost (share 0..1) or later than lateMs past the fastest seen, above which a
    // direction counts as poor (0.05, 300 ms).
    static void setNetStatThreshold(double lossShare, qint64 lateMs);
    // How long received voice waits before it plays: the delay a stream starts with and the
    // bounds it adapts within (60, 40, 240 ms). Bounds out of order are swapped and the target
    // is kept within them; no bound goes below one 20 ms frame.
    static void setJitterBuffer(int targetMs, int minMs, int maxMs);
    // Makes each call's media engine (null: no media engine; the link carries no media).
    // Without one, each call's engine is the Opus engine on the call's devices below.
    static void setMediaEngineFactory(std::function<std::unique_ptr<conference::MediaEngine>()> factory);
    // A call's microphone, loudspeaker and camera (each may be null: silence, nowhere, no picture).
    struct CallDevices {
        std::shared_ptr<conference::PcmSource> microphone;
        std::shared_ptr<conference::PcmSink> speaker;
        std::shared_ptr<conference::VideoSource> camera;
    };
    // Gives each call its devices, asked on the framework's thread as the call joins (tests: a
    // tone and a buffer per client). Null: the platform's audio devices at 48 kHz mono, started
    // at the call's join (never before) and the moving test pattern as camera.
    static void setCallDevicesFactory(std::function<CallDevices()> factory);
    static void reset(); // all of the above back to their defaults

    struct Values {
        QString facetimeServer;
        qint64 sessionUid = 0;
        QString sessionId;
        qint64 joinTimeoutMs = 10000;
        qint64 linkTimeoutMs = 10000;
        qint64 keepaliveMs = 1000;
        qint64 reportIntervalMs = 2000;
        double poorLossShare = 0.05;
        qint64 poorLateMs = 300;
        int jitterTargetMs = 60;
        int jitterMinMs = 40;
        int jitterMaxMs = 240;
        std::function<std::unique_ptr<conference::MediaEngine>()> mediaEngineFactory;
        std::function<CallDevices()> callDevicesFactory;
    };
    static Values values(); // a copy
};
