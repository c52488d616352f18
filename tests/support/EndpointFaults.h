#pragma once

#include <ServerEndpoint.h>

#include <QRandomGenerator>

#include <atomic>
#include <mutex>

namespace testsupport {

// Lost and late traffic for one server endpoint (its fault hook): a share (0..1) of the
// datagrams received is dropped before ENet sees them; a share of the requests and upload
// frames is held back for a while. Set from any thread; asked on the endpoint's.
class EndpointFaults final : public imclient::EndpointFaultHook {
public:
    void setDropShare(double share) { m_dropShare = qBound(0.0, share, 1.0); }
    void setDelay(double share, qint64 delayMs)
    {
        std::lock_guard lock(m_mutex);
        m_delayShare = qBound(0.0, share, 1.0);
        m_delayMs = qMax<qint64>(0, delayMs);
    }
    // Datagrams this hook dropped, and frames it held back.
    quint64 droppedDatagrams() const { return m_dropped; }
    quint64 heldFrames() const { return m_held; }

    bool dropDatagram() override
    {
        const double share = m_dropShare;
        if (share <= 0 || QRandomGenerator::global()->generateDouble() >= share)
            return false;
        ++m_dropped;
        return true;
    }
    qint64 holdFrameMs() override
    {
        std::lock_guard lock(m_mutex);
        if (m_delayShare <= 0 || m_delayMs <= 0 || QRandomGenerator::global()->generateDouble() >= m_delayShare)
            return 0;
        ++m_held;
        return m_delayMs;
    }

private:
    std::atomic<double> m_dropShare{0};
    std::mutex m_mutex;
    double m_delayShare = 0;
    qint64 m_delayMs = 0;
    std::atomic<quint64> m_dropped{0};
    std::atomic<quint64> m_held{0};
};

} // namespace testsupport
