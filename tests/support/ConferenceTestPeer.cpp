/*
 * Drives an RTCP2pClient inside the test process and turns its delegate calls into strings a test
 * can search. A constructor first sets the factories in RTCSettings, then open() makes the client
 * that picks them up; run() translates script lines into client calls, and what comes back goes
 * through record() into the event list and on to the test's hook. PeerVoice stands at the other
 * end of the real engine as microphone and loudspeaker, with one mutex over its tone and its
 * recording.
 */
#include "ConferenceTestPeer.h"

#include <ConferenceTestHooks.h>
#include <GoertzelMeter.h>
#include <RTCSettings.h>

namespace testsupport {

void PeerVoice::read(qint16 *frame)
{
    std::lock_guard lock(m_mutex);
    m_tone.read(frame);
}

// `frame` must hold kFrameSamples samples; they are copied, and the recording grows for as long as
// the call plays.
void PeerVoice::play(const qint16 *frame)
{
    std::lock_guard lock(m_mutex);
    m_heard.append(QList<qint16>(frame, frame + conference::kFrameSamples));
}

void PeerVoice::setTalking(bool talking)
{
    std::lock_guard lock(m_mutex);
    m_tone.setSilent(!talking);
}

QList<qint16> PeerVoice::heard() const
{
    std::lock_guard lock(m_mutex);
    return m_heard;
}

qsizetype PeerVoice::heardCount() const
{
    std::lock_guard lock(m_mutex);
    return m_heard.size();
}

double PeerVoice::levelDb(double hz, qsizetype from, qsizetype count) const
{
    std::lock_guard lock(m_mutex);
    // A range not wholly played yet reads as -200: with 4800 samples heard, from 4000 and count
    // 960 ends at 4960. A very low level is therefore proof of silence only when heardCount()
    // covers the range.
    if (from < 0 || count <= 0 || from + count > m_heard.size())
        return -200;
    return conference::GoertzelMeter(hz, conference::kSampleRate).levelDb(m_heard.constData() + from, count);
}

// The factory holds the shared record rather than `this`, because it stays in the settings after
// this peer is gone.
ConferenceTestPeer::ConferenceTestPeer(const QString &service, qint64 uid, qint32 room,
                                       std::shared_ptr<conference::testing::CallHooks> hooks)
    : m_service(service), m_uid(uid), m_room(room), m_hooks(std::move(hooks))
{
    // The client takes the factory of the settings as it is made: this peer's engine records here.
    RTCSettings::setMediaEngineFactory([media = m_media] { return std::make_unique<FakeMediaEngine>(media); });
    open();
}

ConferenceTestPeer::ConferenceTestPeer(const QString &service, qint64 uid, qint32 room, std::shared_ptr<PeerVoice> voice,
                                       std::shared_ptr<conference::testing::CallHooks> hooks)
    : m_service(service), m_uid(uid), m_room(room), m_hooks(std::move(hooks))
{
    // Settings outlast the peer that made them, so a fake engine's factory from an earlier peer
    // has to be cleared here.
    RTCSettings::setMediaEngineFactory({});
    if (!voice) {
        RTCSettings::setCallDevicesFactory({}); // the platform's own devices
        open();
        return;
    }
    RTCSettings::setCallDevicesFactory([voice] {
        RTCSettings::CallDevices devices;
        devices.microphone = voice;
        devices.speaker = voice;
        return devices;
    });
    open();
}

void ConferenceTestPeer::open()
{
    m_client = std::make_unique<RTCP2pClient>(m_hooks);
    m_client->connect(m_service);
    m_client->setDelegate(this);
    m_client->setRemoteRenderer(&m_renderer);
}

ConferenceTestPeer::~ConferenceTestPeer()
{
    m_client->close(); // no delegate call starts after this
    // Done here rather than left to the members' own destruction: m_mutex, m_events and m_onEvent
    // are declared after m_client and would go before it, while the client still has this object
    // as its delegate.
    m_client.reset();
}

// Steps run back to back without waiting for the events they cause. A step that matches nothing,
// an empty line included, ends the program through qFatal.
void ConferenceTestPeer::run(const QStringList &script)
{
    for (const QString &line : script) {
        const QStringList w = line.split(QLatin1Char(' '));
        // A missing or non-numeric reason becomes 0; "video on 3" gives 3. The text of "notify" is
        // cut from the whole line instead, so its spaces survive.
        const quint64 reason = w.size() > 2 ? w[2].toULongLong() : 0;
        if (line == QLatin1String("join"))
            m_client->join(m_uid, m_room);
        else if (w[0] == QLatin1String("audio") && w.value(1) == QLatin1String("on"))
            m_client->startSendAudio(reason);
        else if (w[0] == QLatin1String("audio") && w.value(1) == QLatin1String("off"))
            m_client->stopSendAudio(reason);
        else if (w[0] == QLatin1String("video") && w.value(1) == QLatin1String("on"))
            m_client->startSendVideo(reason);
        else if (w[0] == QLatin1String("video") && w.value(1) == QLatin1String("off"))
            m_client->stopSendVideo(reason);
        else if (w[0] == QLatin1String("notify"))
            m_client->sendNotify(line.mid(7));
        else if (line == QLatin1String("hang up"))
            m_client->close();
        else if (line == QLatin1String("vanish"))
            conference::testing::vanish(*m_client);
        else
            qFatal("unknown step of a test peer's script: %s", qPrintable(line));
    }
}

QStringList ConferenceTestPeer::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

bool ConferenceTestPeer::has(const QString &event) const { return count(event) > 0; }

// Compares whole strings: "onClose" does not match a recorded "onClose 2".
int ConferenceTestPeer::count(const QString &event) const
{
    std::lock_guard lock(m_mutex);
    return int(m_events.count(event));
}

// An event already being delivered may still call the previous hook after this returns, since
// record() works on a copy.
void ConferenceTestPeer::setOnEvent(std::function<void(const QString &)> hook)
{
    std::lock_guard lock(m_mutex);
    m_onEvent = std::move(hook);
}

void ConferenceTestPeer::record(const QString &event)
{
    std::function<void(const QString &)> hook;
    {
        std::lock_guard lock(m_mutex);
        m_events.append(event);
        // Copied under the lock and called outside it, so the hook can use events() or has()
        // without deadlocking on m_mutex.
        hook = m_onEvent;
    }
    if (hook)
        hook(event);
}

void ConferenceTestPeer::onJoin(quint64 code) { record(QStringLiteral("onJoin %1").arg(code)); }
void ConferenceTestPeer::onClose(quint64 code) { record(QStringLiteral("onClose %1").arg(code)); }
void ConferenceTestPeer::onChatStart(quint64) { record(QStringLiteral("onChatStart")); }
void ConferenceTestPeer::onFirstFrame() { record(QStringLiteral("onFirstFrame")); }
void ConferenceTestPeer::onNetStat(quint64 state) { record(QStringLiteral("onNetStat %1").arg(state)); }
void ConferenceTestPeer::notifyMediaStart(bool video, quint64 reason)
{
    record(QStringLiteral("notifyMediaStart %1 %2").arg(video ? u"video" : u"audio").arg(reason));
}
void ConferenceTestPeer::notifyMediaStop(bool video, quint64 reason)
{
    record(QStringLiteral("notifyMediaStop %1 %2").arg(video ? u"video" : u"audio").arg(reason));
}
void ConferenceTestPeer::onNotify(const QString &text) { record(QStringLiteral("onNotify ") + text); }
void ConferenceTestPeer::onRequest(qint64 peerUid) { record(QStringLiteral("onRequest %1").arg(peerUid)); }
void ConferenceTestPeer::onAccept(qint64 peerUid) { record(QStringLiteral("onAccept %1").arg(peerUid)); }
void ConferenceTestPeer::onVerified(qint64 peerUid, bool video)
{
    record(QStringLiteral("onVerified %1 %2").arg(peerUid).arg(video ? u"video" : u"voice"));
}

} // namespace testsupport
