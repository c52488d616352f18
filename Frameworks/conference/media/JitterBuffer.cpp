#include "JitterBuffer.h"

#include "PcmAudio.h"

#include <algorithm>

namespace conference {

namespace {

constexpr qint64 kSamplesPerMs = kSampleRate / 1000;

// Frames arrive on a 10 ms tick, so the delay keeps that much over the spread it measured.
constexpr int kMarginMs = 10;
// At most one frame added per this many frames (the delay grows quickly when the network
// worsens), one left out per this many (it shrinks slowly, as the window forgets).
constexpr int kGrowEveryFrames = 2;
constexpr int kShrinkEveryFrames = 10;
// A window this short says too little about the network to move off the starting delay.
constexpr std::size_t kWindowToAdapt = 10;

} // namespace

JitterBuffer::JitterBuffer(const JitterSettings &settings) : m_settings(settings)
{
    m_settings.minMs = std::max(m_settings.minMs, kFrameMs);
    m_settings.maxMs = std::max(m_settings.maxMs, m_settings.minMs);
    m_settings.targetMs = std::clamp(m_settings.targetMs, m_settings.minMs, m_settings.maxMs);
    m_settings.windowFrames = std::max(m_settings.windowFrames, 1);
    m_seen.fill(-1);
}

void JitterBuffer::push(const AudioPayload &payload, qint64 arrivalMs)
{
    if (m_lateRun > m_settings.idleFrames) {
        // Every packet for a while came too late: the peer numbers its packets anew (its
        // engine started again). Start the stream anew from this one, keeping the counts.
        m_lostBefore = stats().lost;
        m_receivedBefore = m_stats.received;
        m_any = false;
        m_packets.clear();
        m_transits.clear();
        m_state = State::Idle;
        m_playBaseSet = false;
        m_lateRun = 0;
        m_seen.fill(-1);
    }
    qint64 sequence = payload.sequence;
    qint64 timestamp = payload.timestamp;
    if (!m_any) {
        m_any = true;
        m_firstSequence = m_highestSequence = sequence;
        m_lastTimestamp = timestamp;
    } else {
        sequence = m_highestSequence + qint16(quint16(payload.sequence - quint16(m_highestSequence)));
        timestamp = m_lastTimestamp + qint32(quint32(payload.timestamp - quint32(m_lastTimestamp)));
        if (sequence > m_highestSequence) {
            m_highestSequence = sequence;
            m_lastTimestamp = timestamp;
        }
        // One sent before the first that came counts; one from far before is no part of it.
        if (sequence >= m_firstSequence - qint64(m_seen.size()))
            m_firstSequence = std::min(m_firstSequence, sequence);
    }

    if (m_packets.contains(sequence)) {
        ++m_stats.duplicates;
        return;
    }
    const qint64 base = timestamp - sequence * kFrameSamples;
    // The peer paused and speaks again (its timestamps moved on, its sequence did not), after
    // all that was waiting has been played: a stream anew, whatever was guessed meanwhile.
    const bool resumed = m_playBaseSet && base != m_playBase && sequence == m_highestSequence && m_packets.empty();
    const bool started = m_state == State::Playing || m_state == State::Idle;
    const bool late = started && m_playBaseSet && sequence < m_nextSequence && !resumed;
    if (late && wasSeen(sequence)) {
        ++m_stats.duplicates;
        return;
    }
    ++m_stats.received;

    if (m_transits.empty() || (base != m_windowBase && sequence == m_highestSequence)) {
        // A new run of speech: the time the peer paused is no network delay.
        m_transits.clear();
        m_windowBase = base;
    }
    // Late packets too: the delay they had is what the buffer must grow to cover. (One of an
    // earlier run says nothing of this one's.)
    if (base == m_windowBase) {
        m_transits.push_back(arrivalMs - timestamp / kSamplesPerMs);
        while (m_transits.size() > std::size_t(m_settings.windowFrames))
            m_transits.pop_front();
    }
    if (late) {
        ++m_stats.late;
        ++m_lateRun;
        markSeen(sequence, true);
        return;
    }
    m_lateRun = 0;

    m_packets.emplace(sequence, Entry{payload.opus, timestamp});

    switch (m_state) {
    case State::Idle:
        anchor(sequence, arrivalMs);
        break;
    case State::Waiting:
        // One that was sent before the first (it came after it) starts the stream instead.
        if (base == m_windowBase)
            m_nextSequence = std::min(m_nextSequence, sequence);
        break;
    case State::Playing:
        if (resumed)
            anchor(sequence, arrivalMs);
        break;
    }
}

void JitterBuffer::anchor(qint64 sequence, qint64 arrivalMs)
{
    m_state = State::Waiting;
    m_nextSequence = sequence;
    m_startAtMs = arrivalMs + targetMs();
    m_missingRun = 0;
    m_pendingConcealed = 0;
    m_playBaseSet = false;
}

AudioReceiveStats JitterBuffer::stats() const
{
    AudioReceiveStats stats = m_stats;
    stats.lost = m_lostBefore;
    if (m_any) {
        const qint64 received = qint64(m_stats.received - m_receivedBefore);
        stats.lost += quint64(std::max<qint64>(0, m_highestSequence - m_firstSequence + 1 - received));
    }
    return stats;
}

qint64 JitterBuffer::minTransit() const { return *std::min_element(m_transits.begin(), m_transits.end()); }

int JitterBuffer::targetMs() const
{
    if (m_transits.size() < kWindowToAdapt)
        return m_settings.targetMs;
    const auto [low, high] = std::minmax_element(m_transits.begin(), m_transits.end());
    return int(std::clamp<qint64>(*high - *low + kMarginMs, m_settings.minMs, m_settings.maxMs));
}

int JitterBuffer::delayMs() const
{
    if (m_state != State::Playing || !m_playBaseSet || m_transits.empty())
        return 0;
    return int(m_offsetMs - minTransit());
}

void JitterBuffer::markSeen(qint64 sequence, bool seen)
{
    m_seen[std::size_t(sequence) % m_seen.size()] = seen ? sequence : -1;
}

bool JitterBuffer::wasSeen(qint64 sequence) const
{
    return m_seen[std::size_t(sequence) % m_seen.size()] == sequence;
}

JitterBuffer::Frame JitterBuffer::pop(qint64 playoutMs)
{
    ++m_pops;
    if (m_state == State::Idle)
        return {};
    if (m_state == State::Waiting) {
        if (playoutMs < m_startAtMs)
            return {};
        m_state = State::Playing;
        m_lastAdjustPop = m_pops;
    }

    // Whatever is waiting from before the stream's start (a run of speech that came after the
    // next one began) will not be played.
    while (!m_packets.empty() && m_packets.begin()->first < m_nextSequence) {
        ++m_stats.late;
        m_packets.erase(m_packets.begin());
    }

    // Far more waiting than the longest delay allowed (the network held packets back and then
    // let them all through): the oldest would only play too late.
    if (!m_packets.empty()) {
        const qint64 maxFrames = m_settings.maxMs / kFrameMs + 2;
        const qint64 keepFrom = m_packets.rbegin()->first - maxFrames + 1;
        if (keepFrom > m_nextSequence) {
            for (auto it = m_packets.begin(); it != m_packets.end() && it->first < keepFrom;) {
                ++m_stats.late;
                it = m_packets.erase(it);
            }
            m_offsetMs -= (keepFrom - m_nextSequence) * kFrameMs;
            m_nextSequence = keepFrom;
        }
    }

    if (m_playBaseSet && !m_transits.empty()) {
        const int target = targetMs();
        const int delay = delayMs();
        if (delay < target - kFrameMs / 2 && m_pops - m_lastAdjustPop >= kGrowEveryFrames) {
            m_lastAdjustPop = m_pops;
            m_offsetMs += kFrameMs;
            ++m_stats.stretched;
            return {Play::Conceal, {}};
        }
        // Past the upper bound (a packet quicker than any in the window): down at once, whatever
        // is waiting. Else slowly, leaving out a packet that has its successor right behind it.
        const bool overBound = delay > m_settings.maxMs + kFrameMs;
        if (overBound
            || (delay > target + kFrameMs && m_pops - m_lastAdjustPop >= kShrinkEveryFrames
                && m_packets.contains(m_nextSequence) && m_packets.contains(m_nextSequence + 1))) {
            m_lastAdjustPop = m_pops;
            const bool waiting = m_packets.erase(m_nextSequence) > 0;
            markSeen(m_nextSequence, waiting);
            ++m_nextSequence;
            m_offsetMs -= kFrameMs;
            ++m_stats.skipped;
        }
    }

    const auto it = m_packets.find(m_nextSequence);
    if (it != m_packets.end()) {
        const qint64 base = it->second.timestamp - it->first * kFrameSamples;
        if (!m_playBaseSet || base != m_playBase) {
            m_playBase = base;
            m_playBaseSet = true;
            m_offsetMs = playoutMs - it->second.timestamp / kSamplesPerMs;
        }
        Frame frame{Play::Packet, it->second.opus};
        m_packets.erase(it);
        markSeen(m_nextSequence, true);
        ++m_nextSequence;
        m_stats.concealed += m_pendingConcealed;
        m_pendingConcealed = 0;
        m_missingRun = 0;
        return frame;
    }

    markSeen(m_nextSequence, false);
    if (m_packets.empty()) {
        // Nothing waiting: a loss, or the peer stopped sending. Which, only what comes next says.
        if (++m_missingRun > m_settings.idleFrames) {
            m_state = State::Idle;
            m_pendingConcealed = 0;
            m_missingRun = 0;
            return {};
        }
        ++m_pendingConcealed;
        ++m_nextSequence;
        return {Play::Conceal, {}};
    }
    m_stats.concealed += m_pendingConcealed + 1;
    m_pendingConcealed = 0;
    m_missingRun = 0;
    const auto next = m_packets.begin();
    Frame frame{Play::Conceal, {}};
    if (next->first == m_nextSequence + 1)
        frame = {Play::FromNext, next->second.opus};
    ++m_nextSequence;
    return frame;
}

} // namespace conference
