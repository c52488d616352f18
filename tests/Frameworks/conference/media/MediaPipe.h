// Two media engines wired through an in-memory network on the manual platform clock: each way
// drops, delays, jitters and copies payloads as a test asks, from a seeded generator.
#pragma once

#include <OpusMediaEngine.h>

#include <TestSupport.h>

#include <platform/Clock.h>

#include <QByteArray>

#include <functional>
#include <map>
#include <random>

namespace mediatest {

struct Way {
    double loss = 0;        // each payload's chance to be dropped
    qint64 delayMs = 0;
    qint64 jitterMs = 0;    // added delay, uniform in [0, jitterMs]
    double duplicate = 0;   // chance of a second copy, delivered with its own delay
    // Payloads this says no to are dropped whatever the chances (the n-th payload of the stream).
    std::function<bool(conference::MediaEngine::Stream, int n, const QByteArray &)> pass;
};

class MediaPipe {
public:
    MediaPipe(conference::MediaEngine &a, conference::MediaEngine &b, quint32 seed = 7) : m_random(seed)
    {
        m_engines[0] = &a;
        m_engines[1] = &b;
    }

    Way ways[2]; // [0]: from a to b, [1]: from b to a

    // Steps of 10 ms of the manual clock: what is due arrives, then both engines tick.
    void run(const testsupport::ManualClock &clock, qint64 ms)
    {
        for (qint64 t = 0; t < ms; t += 10) {
            clock.advanceMs(10);
            const qint64 now = platform::Clock::nowMs();
            while (!m_inFlight.empty() && m_inFlight.begin()->first <= now) {
                const Flying f = m_inFlight.begin()->second;
                m_inFlight.erase(m_inFlight.begin());
                m_engines[f.to]->received(f.stream, f.payload, now);
            }
            for (int from = 0; from < 2; ++from) {
                m_engines[from]->tick(now, [this, from, now](conference::MediaEngine::Stream stream, const QByteArray &payload) {
                    send(from, stream, payload, now);
                });
            }
        }
    }

    qint64 largestPayload = 0;

private:
    struct Flying {
        int to;
        conference::MediaEngine::Stream stream;
        QByteArray payload;
    };

    void send(int from, conference::MediaEngine::Stream stream, const QByteArray &payload, qint64 now)
    {
        largestPayload = std::max(largestPayload, qint64(payload.size()));
        Way &way = ways[from];
        const int n = m_counts[from][stream]++;
        if (way.pass && !way.pass(stream, n, payload))
            return;
        std::uniform_real_distribution<double> chance(0, 1);
        if (chance(m_random) < way.loss)
            return;
        const int copies = chance(m_random) < way.duplicate ? 2 : 1;
        for (int i = 0; i < copies; ++i) {
            const qint64 jitter = way.jitterMs > 0 ? std::uniform_int_distribution<qint64>(0, way.jitterMs)(m_random) : 0;
            m_inFlight.emplace(now + way.delayMs + jitter, Flying{1 - from, stream, payload});
        }
    }

    conference::MediaEngine *m_engines[2];
    std::mt19937 m_random;
    std::multimap<qint64, Flying> m_inFlight;
    int m_counts[2][2] = {{0, 0}, {0, 0}};
};

} // namespace mediatest
