#pragma once

#include <MediaEngine.h>

#include <QList>

#include <memory>
#include <mutex>

namespace testsupport {

// What a fake media engine did, readable from the test's thread while the call runs.
struct FakeMediaRecord {
    mutable std::mutex mutex;
    bool sendAudio = false;
    bool sendVideo = false;
    bool backCamera = false;
    double beauty = 0;
    bool capturing = false;
    quint32 sent[2] = {0, 0};          // payloads handed to the link, per stream
    QList<quint32> received[2];        // the counters of the payloads that came, in order
    quint32 malformed = 0;             // payloads that are not what a fake engine sends
    quint32 duplicates = 0;            // a counter that came twice

    quint32 sentOf(int stream) const { std::lock_guard l(mutex); return sent[stream]; }
    int receivedOf(int stream) const { std::lock_guard l(mutex); return int(received[stream].size()); }
    quint32 malformedCount() const { std::lock_guard l(mutex); return malformed; }
    quint32 duplicateCount() const { std::lock_guard l(mutex); return duplicates; }
};

// A media engine without media: every 20 ms of the platform clock, for each stream that is on,
// a payload of its stream's letter, a counter and filler (audio 60 bytes, video 1000); peer video
// payloads become 16 x 16 frames, local capture a frame every 66 ms.
class FakeMediaEngine final : public conference::MediaEngine {
public:
    explicit FakeMediaEngine(std::shared_ptr<FakeMediaRecord> record) : m_record(std::move(record)) {}

    void tick(qint64 nowMs, const Send &send) override;
    void received(Stream stream, const QByteArray &payload, qint64 nowMs) override;
    void setSendAudio(bool on) override;
    void setSendVideo(bool on) override;
    void setPeerFrameHandler(std::function<void(const QImage &)> handler) override { m_peerFrames = std::move(handler); }
    void setLocalFrameHandler(std::function<void(const QImage &)> handler) override;
    void useBackCamera(bool back) override;
    void setBeautyLevel(double level) override;

    static QByteArray payload(Stream stream, quint32 counter);

private:
    std::shared_ptr<FakeMediaRecord> m_record;
    std::function<void(const QImage &)> m_peerFrames;
    std::function<void(const QImage &)> m_localFrames;
    qint64 m_due[2] = {-1, -1};
    qint64 m_localDue = -1;
};

} // namespace testsupport
