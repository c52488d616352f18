/*
 * Stands in for the real call client by turning each request into a line of text and doing no
 * media or network work. The factory owns the one log and the shared state, and each client it
 * makes writes back through a reference, so lines from several clients interleave in the order
 * they were recorded. A test sets the public fields to steer the answers, runs the code, then
 * reads a snapshot of the log.
 */
#pragma once

// A call client that records what the call screen asks of it, in order, as text ("join 7 801",
// "startSendAudio 2"), with the factory's class operations ("loudSpeaker 1") in the same log.
// Installed for the life of the object.
#include "KVCallClient.h"

#include <QStringList>

#include <functional>
#include <mutex>

class RecordingCallFactory : public KVCallClientFactory {
public:
    RecordingCallFactory() { KVCallClientFactory::setCurrent(this); }
    // Installs null, not the factory that was current before, so two of these must not overlap in
    // lifetime.
    ~RecordingCallFactory() override { KVCallClientFactory::setCurrent(nullptr); }

    void record(const QString &line)
    {
        std::lock_guard lock(m_mutex);
        m_log.append(line);
    }
    // Returns a copy taken under the lock, so the caller can search it while another thread
    // records.
    QStringList log() const
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    // The lines from the first that starts with `from` on (all when none does).
    QStringList since(qsizetype index) const { return log().mid(index); }
    // Empties the lines only; clientsMade, the flags and the callbacks keep their values.
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_log.clear();
    }

    bool headset = false;
    bool sendingVideo = false;
    // Empty until setHeadsetCallback is called; invoking it before then throws
    // std::bad_function_call.
    std::function<void(bool)> headsetCallback;
    int clientsMade = 0;
    // Runs as a client is told to join (the calling thread), before the line is kept.
    std::function<void()> onJoin;

    std::unique_ptr<KVCallClient> makeClient() override;
    void setLoudSpeaker(bool on) override { record(QStringLiteral("loudSpeaker %1").arg(on)); }
    bool hasHeadset() override { return headset; }
    void setHeadsetCallback(std::function<void(bool)> callback) override { headsetCallback = std::move(callback); }
    void setLogCallback(std::function<void(const QString &)>) override { record(QStringLiteral("logCallback")); }

private:
    mutable std::mutex m_mutex;
    QStringList m_log;
};

class RecordingCallClient : public KVCallClient {
public:
    explicit RecordingCallClient(RecordingCallFactory &factory) : m_f(factory) {}
    void connect(const QString &service) override { m_f.record("connect " + service); }
    void setDelegate(RTCP2pClientDelegate *delegate) override { m_f.record(delegate ? "setDelegate" : "setDelegate none"); }
    void join(qint64 uid, qint32 roomid) override
    {
        // No lock is held here, so the hook may itself call log() or record().
        if (m_f.onJoin)
            m_f.onJoin();
        m_f.record(QStringLiteral("join %1 %2").arg(uid).arg(roomid));
    }
    void startCapture(RTCVideoSink *preview) override { m_f.record(preview ? "startCapture" : "startCapture none"); }
    void stopCapture() override { m_f.record("stopCapture"); }
    // A level of 0.5 is kept as "beauty 0.5".
    void setBeautyLevel(double level) override { m_f.record(QStringLiteral("beauty %1").arg(level)); }
    void useBackCamera(bool back) override { m_f.record(QStringLiteral("useBackCamera %1").arg(back)); }
    void startSendAudio(quint64 reason) override { m_f.record(QStringLiteral("startSendAudio %1").arg(reason)); }
    void stopSendAudio(quint64 reason) override { m_f.record(QStringLiteral("stopSendAudio %1").arg(reason)); }
    void startSendVideo(quint64 reason) override
    {
        // The flag lives in the factory, so every client reports it through isSendVideo; close()
        // leaves it as it is.
        m_f.sendingVideo = true;
        m_f.record(QStringLiteral("startSendVideo %1").arg(reason));
    }
    void stopSendVideo(quint64 reason) override
    {
        m_f.sendingVideo = false;
        m_f.record(QStringLiteral("stopSendVideo %1").arg(reason));
    }
    bool isSendVideo() const override { return m_f.sendingVideo; }
    void setRemoteRenderer(RTCVideoSink *view) override { m_f.record(view ? "setRemoteRenderer" : "setRemoteRenderer none"); }
    void sendNotify(const QString &text) override { m_f.record("sendNotify " + text); }
    void close() override { m_f.record("close"); }

private:
    // Not owned: the factory must outlive its clients.
    RecordingCallFactory &m_f;
};

// Defined down here because make_unique needs the complete client type, and inline so that several
// sources can include the header.
inline std::unique_ptr<KVCallClient> RecordingCallFactory::makeClient()
{
    ++clientsMade;
    record(QStringLiteral("makeClient"));
    return std::make_unique<RecordingCallClient>(*this);
}
