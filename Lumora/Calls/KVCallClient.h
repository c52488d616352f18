#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class RTCVideoSink;
class RTCP2pClient;
class RTCP2pClientDelegate;

// The media client the call screen drives: the conference framework's client by default; tests
// put a recording one in its place through the factory. Member functions as RTCP2pClient's
// (any thread, outcomes through the delegate, on the framework's thread).
class KVCallClient {
public:
    virtual ~KVCallClient() = default;
    virtual void connect(const QString &service) = 0;
    virtual void setDelegate(RTCP2pClientDelegate *delegate) = 0;
    virtual void join(qint64 uid, qint32 roomid) = 0;
    virtual void startCapture(RTCVideoSink *preview) = 0;
    virtual void stopCapture() = 0;
    virtual void setBeautyLevel(double level) = 0;
    virtual void useBackCamera(bool back) = 0;
    virtual void startSendAudio(quint64 reason) = 0;
    virtual void stopSendAudio(quint64 reason) = 0;
    virtual void startSendVideo(quint64 reason) = 0;
    virtual void stopSendVideo(quint64 reason) = 0;
    virtual bool isSendVideo() const = 0;
    virtual void setRemoteRenderer(RTCVideoSink *view) = 0;
    virtual void sendNotify(const QString &text) = 0;
    virtual void close() = 0;
};

// Makes the clients and answers the framework's class operations (audio route, headset, log).
class KVCallClientFactory {
public:
    virtual ~KVCallClientFactory() = default;
    virtual std::unique_ptr<KVCallClient> makeClient() = 0;
    virtual void setLoudSpeaker(bool on) = 0;
    virtual bool hasHeadset() = 0;
    // The callback arrives on the framework's thread.
    virtual void setHeadsetCallback(std::function<void(bool plugged)> callback) = 0;
    virtual void setLogCallback(std::function<void(const QString &line)> callback) = 0;

    // The factory in use: the conference framework's unless one was set. Main thread.
    static KVCallClientFactory &current();
    // Replaces it (tests); null goes back to the framework's. Not owned. Waits for the route
    // changes already queued (they hold the factory that was current), so the one replaced may go
    // as soon as this returns.
    static void setCurrent(KVCallClientFactory *factory);
    // The loudspeaker route of the factory (null: the current one) set on the route queue, off
    // the main thread (the audio backend may take its time). Main thread.
    static void setLoudSpeakerSoon(bool on, KVCallClientFactory *factory = nullptr);
    // Returns once the route changes queued before the call have been made. Main thread.
    static void waitForRouteChanges();
};

// The conference framework's client and class operations: the default ones. Open to a subclass
// that puts itself between the client and the screen (a benchmark timing the join).
class KVConferenceCallClient : public KVCallClient {
public:
    KVConferenceCallClient();
    ~KVConferenceCallClient() override;
    void connect(const QString &service) override;
    void setDelegate(RTCP2pClientDelegate *delegate) override;
    void join(qint64 uid, qint32 roomid) override;
    void startCapture(RTCVideoSink *preview) override;
    void stopCapture() override;
    void setBeautyLevel(double level) override;
    void useBackCamera(bool back) override;
    void startSendAudio(quint64 reason) override;
    void stopSendAudio(quint64 reason) override;
    void startSendVideo(quint64 reason) override;
    void stopSendVideo(quint64 reason) override;
    bool isSendVideo() const override;
    void setRemoteRenderer(RTCVideoSink *view) override;
    void sendNotify(const QString &text) override;
    void close() override;

private:
    std::unique_ptr<RTCP2pClient> m_client;
};

class KVConferenceCallFactory : public KVCallClientFactory {
public:
    std::unique_ptr<KVCallClient> makeClient() override;
    void setLoudSpeaker(bool on) override;
    bool hasHeadset() override;
    void setHeadsetCallback(std::function<void(bool plugged)> callback) override;
    void setLogCallback(std::function<void(const QString &line)> callback) override;
};
