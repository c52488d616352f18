#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class RTCEAGLVideoView;
class RTCP2pClient;
class RTCVideoSink;

namespace conference::testing {
class CallHooks;                   // ConferenceTestHooks.h
void vanish(RTCP2pClient &client); // ConferenceTestHooks.h
}

// What a call client reports. Every call arrives on the framework's thread
// ("conference.framework"), never on the caller's: a screen hops to its own thread. Each has a
// default that does nothing, so a delegate answers what it uses.
class RTCP2pClientDelegate {
public:
    virtual ~RTCP2pClientDelegate() = default;
    // 0 the peer is in and the media link is up (never while alone); 1 refused (ticket, room or
    // uid not admitted) or a protocol error; 2 the room service stayed silent past the join
    // time-out; 3 the room closed before the link was up.
    virtual void onJoin(quint64 code) { Q_UNUSED(code); }
    // 1 local failure (the room service went silent); 2 the peer's bye (or the call's end by
    // the server); 3 the peer went silent past the time-out.
    virtual void onClose(quint64 code) { Q_UNUSED(code); }
    // The first media from the peer after onJoin 0 (always 0).
    virtual void onChatStart(quint64 value) { Q_UNUSED(value); }
    // The first whole frame of each run of the peer's video.
    virtual void onFirstFrame() {}
    // 0 good, 1 what we send is lost or late past the threshold, 2 what we receive, 3 both;
    // on change only.
    virtual void onNetStat(quint64 state) { Q_UNUSED(state); }
    // The peer started or stopped sending (video true, audio false), with its reason.
    virtual void notifyMediaStart(bool video, quint64 reason) { Q_UNUSED(video); Q_UNUSED(reason); }
    virtual void notifyMediaStop(bool video, quint64 reason) { Q_UNUSED(video); Q_UNUSED(reason); }
    // A text the peer sent with sendNotify, as sent.
    virtual void onNotify(const QString &text) { Q_UNUSED(text); }
    // The caller learns that the callee was invited (ring) and that it answered; both learn the
    // peer is verified by its ticket. Informational.
    virtual void onRequest(qint64 peerUid) { Q_UNUSED(peerUid); }
    virtual void onAccept(qint64 peerUid) { Q_UNUSED(peerUid); }
    virtual void onVerified(qint64 peerUid, bool video) { Q_UNUSED(peerUid); Q_UNUSED(video); }
};

// One call's media client: the control link to the room service named by the service string,
// the media link to the peer (direct, else through the service's relay), and the media engine
// the framework's settings make (RTCSettings::setMediaEngineFactory). Every member function is
// safe from any thread and returns at once; outcomes come through the delegate.
class RTCP2pClient {
public:
    // hooks: a test's, changing what this client sends and takes (ConferenceTestHooks.h); none
    // in the app.
    explicit RTCP2pClient(std::shared_ptr<conference::testing::CallHooks> hooks = {});
    // Closes (as close()) and lets go; a bye still unacknowledged is finished in the background.
    ~RTCP2pClient();
    RTCP2pClient(const RTCP2pClient &) = delete;
    RTCP2pClient &operator=(const RTCP2pClient &) = delete;

    // The call's service string (address, key and ticket from the server's call reply).
    void connect(const QString &service);
    // The delegate is not owned: the owner clears it (or closes) before it goes.
    void setDelegate(RTCP2pClientDelegate *delegate);
    // Own user id and room: the outcome comes through onJoin.
    void join(qint64 uid, qint32 roomid);

    // Camera frames are drawn into the view (null stops); capture off with stopCapture. Main
    // thread (views live there).
    void startCapture(RTCEAGLVideoView *view);
    // The same into a sink, which shows them in the views attached to it (held weakly).
    void startCapture(RTCVideoSink *sink);
    void stopCapture();
    void setBeautyLevel(double level);
    void useBackCamera(bool back);
    // Own media on or off; the peer gets notifyMediaStart/Stop with the kind and the reason.
    void startSendAudio(quint64 reason);
    void stopSendAudio(quint64 reason);
    void startSendVideo(quint64 reason);
    void stopSendVideo(quint64 reason);
    bool isSendVideo() const;
    // Peer frames are drawn into the view (null: detached). The view is held weakly. Main thread.
    void setRemoteRenderer(RTCEAGLVideoView *view);
    // Peer frames go to the sink (null: detached), held weakly. Main thread.
    void setRemoteRenderer(RTCVideoSink *sink);
    // Delivered to the peer's onNotify, resent until acknowledged.
    void sendNotify(const QString &text);
    // Leaves the room (the peer gets onClose 2) and ends media. Idempotent; once it returns no
    // delegate call starts, and one under way on another thread has finished.
    void close();

    // The audio route: true loudspeaker, false earpiece. Any thread.
    static void setLoudSpeaker(bool on);
    // A headset is plugged in now; the callback hears each change (true plugged in). Any thread;
    // the callback arrives on the framework's thread.
    static bool hasHeadset();
    static void setHeadsetCallback(std::function<void(bool plugged)> callback);
    // The framework's log lines (never a service string, ticket, session id or key).
    static void setLogCallback(std::function<void(const QString &line)> callback);
    // Whether a call waits for this uid: the caller's uid, the kind (1 video, 0 voice) and the
    // call id, or -1, 0 and an empty text. Asked of the room service at `server` (the settings'
    // facetimeServer) with the session set by RTCSettings::setSession, which proves the uid;
    // without it, or when the service cannot be reached within the join time-out, -1. The
    // callback arrives on the framework's thread.
    static void checkMedia(const QString &server, qint64 uid,
                           const std::function<void(qint64 callerUid, qint64 kind, const QString &callId)> &callback);

    // What the link has counted, for diagnostics and tests.
    struct Stats {
        quint64 mediaSent = 0;
        quint64 mediaReceived = 0;
        quint64 tampered = 0; // media packets that failed their seal (dropped)
        quint64 replayed = 0; // media packets seen before (dropped)
        bool direct = false;  // media goes directly to the peer (else through the relay)
    };
    Stats stats() const;

    class Impl;

private:
    std::shared_ptr<Impl> d;
    friend void conference::testing::vanish(RTCP2pClient &client);
};
