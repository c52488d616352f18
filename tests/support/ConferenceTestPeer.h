#pragma once

#include "FakeMediaEngine.h"

#include <RTCEAGLVideoView.h>
#include <RTCP2pClient.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace testsupport {

// One member of a call, in process: a call client with a fake media engine of its own and a
// delegate that writes down what it hears ("onJoin 0", "onClose 2", "notifyMediaStart video 1",
// "onNotify <text>", "onNetStat 3", "onChatStart", "onFirstFrame", "onRequest <uid>",
// "onAccept <uid>", "onVerified <uid> video|voice"). Driven by a script of steps:
//   "join", "audio on|off [reason]", "video on|off [reason]", "notify <text>", "hang up",
//   "vanish" (stops sending anything, without a bye).
// Make it on the test's thread; its events are readable from there while the call runs.
class ConferenceTestPeer final : public RTCP2pClientDelegate {
public:
    ConferenceTestPeer(const QString &service, qint64 uid, qint32 room);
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

    QString m_service;
    qint64 m_uid;
    qint32 m_room;
    std::shared_ptr<FakeMediaRecord> m_media = std::make_shared<FakeMediaRecord>();
    RTCEAGLVideoView m_renderer;
    std::unique_ptr<RTCP2pClient> m_client;
    mutable std::mutex m_mutex;
    QStringList m_events;
    std::function<void(const QString &)> m_onEvent;
};

} // namespace testsupport
