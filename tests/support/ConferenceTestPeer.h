#pragma once

#include "FakeMediaEngine.h"

#include <PcmAudio.h>
#include <RTCEAGLVideoView.h>
#include <RTCP2pClient.h>
#include <ToneSource.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace testsupport {

// A peer's voice for calls with the real media engine: a tone on its microphone (switched on
// and off from the test's thread) and what its loudspeaker played, kept for a Goertzel meter.
// The engine's thread reads and plays; the test's thread switches and reads back.
class PeerVoice final : public conference::PcmSource, public conference::PcmSink {
public:
    PeerVoice(double toneHz, double levelDb) : m_tone(toneHz, levelDb) {}

    void read(qint16 *frame) override;
    void play(const qint16 *frame) override;

    void setTalking(bool talking);
    QList<qint16> heard() const; // a copy of everything played so far
    qsizetype heardCount() const;
    // The level (dB of full scale) of `hz` in the played samples [from, from + count).
    double levelDb(double hz, qsizetype from, qsizetype count) const;

private:
    mutable std::mutex m_mutex;
    conference::ToneSource m_tone;
    QList<qint16> m_heard;
};

// One member of a call, in process: a call client with a fake media engine of its own and a
// delegate that writes down what it hears ("onJoin 0", "onClose 2", "notifyMediaStart video 1",
// "onNotify <text>", "onNetStat 3", "onChatStart", "onFirstFrame", "onRequest <uid>",
// "onAccept <uid>", "onVerified <uid> video|voice"). Driven by a script of steps:
//   "join", "audio on|off [reason]", "video on|off [reason]", "notify <text>", "hang up",
//   "vanish" (stops sending anything, without a bye).
// Make it on the test's thread; its events are readable from there while the call runs.
class ConferenceTestPeer final : public RTCP2pClientDelegate {
public:
    // hooks: the test's, handed to this peer's client (null: its traffic as the app's).
    ConferenceTestPeer(const QString &service, qint64 uid, qint32 room,
                       std::shared_ptr<conference::testing::CallHooks> hooks = {});
    // With the real media engine (Opus) on a voice of its own instead of the fake engine; a null
    // voice: on the platform's audio devices, as the app's calls.
    ConferenceTestPeer(const QString &service, qint64 uid, qint32 room, std::shared_ptr<PeerVoice> voice,
                       std::shared_ptr<conference::testing::CallHooks> hooks = {});
    ~ConferenceTestPeer() override;

    void run(const QStringList &script);
    RTCP2pClient &client() { return *m_client; }
    const FakeMediaRecord &media() const { return *m_media; }
    RTCEAGLVideoView &renderer() { return m_renderer; }

    QStringList events() const;
    bool has(const QString &event) const;
    int count(const QString &event) const;
    // Called on the framework's thread with each event, after it is written down.
    void setOnEvent(std::function<void(const QString &event)> hook);

    void onJoin(quint64 code) override;
    void onClose(quint64 code) override;
    void onChatStart(quint64 value) override;
    void onFirstFrame() override;
    void onNetStat(quint64 state) override;
    void notifyMediaStart(bool video, quint64 reason) override;
    void notifyMediaStop(bool video, quint64 reason) override;
    void onNotify(const QString &text) override;
    void onRequest(qint64 peerUid) override;
    void onAccept(qint64 peerUid) override;
    void onVerified(qint64 peerUid, bool video) override;

private:
    void record(const QString &event);
    void open();

    QString m_service;
    qint64 m_uid;
    qint32 m_room;
    std::shared_ptr<conference::testing::CallHooks> m_hooks;
    std::shared_ptr<FakeMediaRecord> m_media = std::make_shared<FakeMediaRecord>();
    RTCEAGLVideoView m_renderer;
    std::unique_ptr<RTCP2pClient> m_client;
    mutable std::mutex m_mutex;
    QStringList m_events;
    std::function<void(const QString &)> m_onEvent;
};

} // namespace testsupport
