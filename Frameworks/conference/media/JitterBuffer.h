#pragma once

#include "AudioPayload.h"

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <deque>
#include <map>

namespace conference {

// How long voice waits before it is played: long enough that packets delayed by the network
// are still in time, short enough to talk over.
struct JitterSettings {
    int targetMs = 60;      // the delay a stream starts with
    int minMs = 40;         // the bounds the delay adapts within
    int maxMs = 240;
    int windowFrames = 100; // the recent packets whose delays the buffer covers (2 s)
    int idleFrames = 10;    // frames missing with nothing waiting before the peer counts as paused
};

// What the receiving side saw of the peer's voice (the link's reports read them).
struct AudioReceiveStats {
    quint64 received = 0;   // packets that arrived, late ones included, each once
    quint64 lost = 0;       // packets the sequence numbers say were sent that never arrived
    quint64 late = 0;       // arrived after their turn to play; dropped
    quint64 concealed = 0;  // frames rebuilt from the next packet or guessed, for missing packets
    quint64 duplicates = 0; // a packet that was already there; dropped
    quint64 stretched = 0;  // frames added to let the delay grow
    quint64 skipped = 0;    // frames left out to let the delay shrink
};

// Orders the peer's voice packets and says, once per frame of playout, what to play: a packet,
// the frame rebuilt from the next packet's redundancy, a guess, or silence while the peer sends
// nothing. The delay follows the spread of the packets' recent transit times within the bounds.
// Engine thread.
class JitterBuffer {
public:
    enum class Play { Silence, Packet, FromNext, Conceal };
    struct Frame {
        Play play = Play::Silence;
        QByteArray opus; // the packet (Packet) or the next packet (FromNext)
    };

    explicit JitterBuffer(const JitterSettings &settings);

    void push(const AudioPayload &payload, qint64 arrivalMs);
    // The frame to play at playoutMs; called every kFrameMs.
    Frame pop(qint64 playoutMs);

    AudioReceiveStats stats() const;
    // The delay aimed at now, and the one the quickest recent packet waits (0 while not playing).
    int targetMs() const;
    int delayMs() const;
    bool isPlaying() const { return m_state == State::Playing; }

private:
    enum class State { Idle, Waiting, Playing };
    struct Entry {
        QByteArray opus;
        qint64 timestamp; // in samples, unwrapped
    };

    qint64 minTransit() const;
    void anchor(qint64 sequence, qint64 arrivalMs);
    // The recent sequence numbers whose packet came (played, skipped or late): a copy is no news.
    void markSeen(qint64 sequence, bool seen);
    bool wasSeen(qint64 sequence) const;

    JitterSettings m_settings;
    AudioReceiveStats m_stats;
    State m_state = State::Idle;
    std::map<qint64, Entry> m_packets;
    bool m_any = false;
    qint64 m_firstSequence = 0;
    qint64 m_highestSequence = 0;
    qint64 m_lastTimestamp = 0;
    qint64 m_nextSequence = 0;
    qint64 m_startAtMs = 0;
    qint64 m_offsetMs = 0;      // a packet plays at its timestamp (in ms) plus this
    qint64 m_playBase = 0;      // timestamp less sequence * frame: changes when the peer paused
    bool m_playBaseSet = false;
    qint64 m_windowBase = 0;
    std::deque<qint64> m_transits; // arrival less timestamp, ms, of the recent packets
    qint64 m_pops = 0;
    qint64 m_lastAdjustPop = 0;
    int m_missingRun = 0;
    quint64 m_pendingConcealed = 0;
    std::array<qint64, 128> m_seen; // by sequence modulo its size
    int m_lateRun = 0;              // packets late in a row
    quint64 m_lostBefore = 0;       // the counts of the streams before the peer numbered anew
    quint64 m_receivedBefore = 0;
};

} // namespace conference
