#pragma once

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>

namespace lumora {

class TransportStore;

// Whose rows of the outbox: a user's pushes (the messaging channel, `pushes`) or a device's
// notifications (its push engine's channel, `device_pushes`, by the device's token).
struct PushChannel {
    qint64 uid = 0;
    QByteArray device;

    static PushChannel user(qint64 uid) { return {uid, {}}; }
    static PushChannel ofDevice(const QByteArray &token) { return {0, token}; }
    bool isDevice() const { return !device.isEmpty(); }
    bool operator==(const PushChannel &o) const { return uid == o.uid && device == o.device; }
    bool operator<(const PushChannel &o) const { return std::tie(uid, device) < std::tie(o.uid, o.device); }
};

// What a connection may hold of the outbox's pushes sent and not yet acknowledged.
struct PushWindow {
    int rows = 64;
    qint64 bytes = 1024 * 1024; // past the first push of a read
};

// What one connection was sent of a channel's rows and has not acknowledged: the connection's
// own (its record on the transport thread), which asks the outbox for more as its window has room.
struct PushSends {
    quint64 lastSent = 0;
    std::deque<std::pair<quint64, qint64>> unacked; // seq, bytes: the window
    qint64 unackedBytes = 0;
    quint64 generation = 0; // a read asked for before the last reset is dropped when it comes back
    bool reading = false;   // a read is on its way
    bool again = false;     // woken while it was: read once more
};

// Reads the users' pushes and the devices' notifications from the tables they are committed to
// (`pushes` and `device_pushes`, see TransportStore) for the connections that hold them: a push
// is a row written in the transaction of the change that causes it, and the transport thread
// sends the rows to the connection that holds the channel (PushChannel), in the order of their
// numbers; the client's acknowledgement deletes them (TransportStore::ackPushes,
// ackDevicePushes). What a connection was sent is not sent to it again (its PushSends); a new
// connection of the user or device (a sign-in, after a restart too) gets every row not
// acknowledged. So a push committed and not yet sent when the server stopped goes at the next
// sign-in, and one acknowledged never goes again.
//
// A backlog goes in windows: a connection holds at most Window::rows pushes and Window::bytes of
// their text (and one push more) sent and not yet acknowledged, and the rows are read from the
// table only as the window has room (each acknowledgement makes some), so what waits for a user,
// however much, is never held in memory at once.
//
// The reads run on the outbox's own thread, "lumora.pushes", which sleeps until it is asked; the
// rows go back through Deliver (which hands them to the transport thread), so the transport
// thread never waits on the database.
class PushOutbox {
public:
    // Called on the outbox's thread with the rows read for a read() (none: an empty list).
    using Deliver = std::function<void(const PushChannel &channel, quint64 conn, quint64 generation,
                                       QList<std::pair<quint64, QByteArray>> rows)>;

    using Window = PushWindow;
    PushOutbox(TransportStore &db, Deliver deliver, Window window = Window());
    ~PushOutbox(); // what was asked and not read is dropped: the rows stay for the next run
    PushOutbox(const PushOutbox &) = delete;
    PushOutbox &operator=(const PushOutbox &) = delete;

    const Window &window() const { return m_window; }
    // The transport thread: the connection holding the channel wants what its window has room
    // for (none: no read). A read on its way makes this one wait for it (sends.again).
    void pull(const PushChannel &channel, quint64 conn, PushSends &sends);
    // The transport thread, with what a read brought: the rows not sent yet are taken into the
    // window (each given to `send`), and the next read asked for when more may wait. False when
    // the read is stale (the sends were reset since).
    bool take(const PushChannel &channel, quint64 conn, PushSends &sends, quint64 generation,
              const QList<std::pair<quint64, QByteArray>> &rows, const std::function<void(quint64 seq, const QByteArray &text)> &send);
    // The transport thread: the client has every push up to seq; the window makes room.
    void acked(const PushChannel &channel, quint64 conn, PushSends &sends, quint64 seq);
    // The transport thread: the sends start over (a new sign-in) or end (the connection holds the
    // channel no more); their window is let go.
    void reset(PushSends &sends);

    // What the connections hold: pushes read and handed to the transport, not yet acknowledged,
    // over all connections, and the most they held at once since the start.
    struct Held {
        qint64 rows = 0;
        qint64 bytes = 0;
        qint64 peakRows = 0;
        qint64 peakBytes = 0;
    };
    Held held() const; // any thread

private:
    struct Read {
        PushChannel channel;
        quint64 conn = 0;
        quint64 generation = 0;
        quint64 afterSeq = 0;
        int rows = 0;
        qint64 bytes = 0;
    };
    void runLoop();
    void holding(qint64 rows, qint64 bytes);

    TransportStore &m_db;
    const Deliver m_deliver;
    const Window m_window;
    mutable std::mutex m_mutex; // guards the queue, m_stopping and m_held
    std::condition_variable m_wake;
    std::deque<Read> m_queue;
    bool m_stopping = false;
    Held m_held;
    std::thread m_thread; // last: started once the rest is ready
};

} // namespace lumora
