#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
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

// Sends the users' pushes and the devices' notifications from the tables they are committed to
// (`pushes` and `device_pushes`, see TransportStore), each channel (PushChannel) on its own: a
// push is a row written in the transaction of the change that causes it, and this sends the
// rows to the connection that holds the channel, in the order of their numbers; the client's
// acknowledgement deletes them (TransportStore::ackPushes, ackDevicePushes). What a connection was sent is not
// sent to it again; a new connection of the user (a sign-in, after a restart too) gets every
// row not acknowledged. So a push committed and not yet sent when the server stopped goes at
// the user's (the device's) next sign-in, and one acknowledged never goes again.
//
// A backlog goes in windows: a connection holds at most Window::rows pushes and Window::bytes of
// their text (and one push more) sent and not yet acknowledged, and the rows are read from the table only as the
// window has room (each acknowledgement makes some), so what waits for a user, however much,
// is never held in memory at once.
//
// Its state (which connection holds each channel, the last number sent there, the window)
// belongs to its own thread, "lumora.pushes", which sleeps until it is told something: a commit
// (wake), a sign-in, an acknowledgement or a sign-out. It reads the tables there; the transport
// thread only passes the frames on.
class PushOutbox {
public:
    // Called on the outbox's thread with each push for the connection (the transport sends it
    // on its own thread; one for a connection that holds the user no more is dropped there).
    using Send = std::function<void(const PushChannel &channel, quint64 conn, quint64 seq, const QByteArray &text)>;

    using Window = PushWindow;
    PushOutbox(TransportStore &db, Send send, Window window = Window());
    ~PushOutbox(); // what was told and not handled is dropped: the rows stay for the next run
    PushOutbox(const PushOutbox &) = delete;
    PushOutbox &operator=(const PushOutbox &) = delete;

    // Any thread: rows for the channel were committed.
    void wake(const PushChannel &channel);
    // Any thread (the transport's, once the sign-in's answer is on its way): the connection
    // holds the channel now, and every row not acknowledged goes to it.
    void signedIn(const PushChannel &channel, quint64 conn);
    // Any thread (the transport's): the connection's client has every push of the channel up
    // to seq; the window makes room for the next ones.
    void acked(const PushChannel &channel, quint64 conn, quint64 seq);
    // Any thread: the connection holds the channel no more (signed out, displaced, gone).
    void signedOut(const PushChannel &channel, quint64 conn);
    // Any thread: no connection holds anyone (the transport stopped).
    void clear();

    // What the sender holds: pushes read and handed to the transport, not yet acknowledged,
    // over all connections, and the most it held at once since it started.
    struct Held {
        qint64 rows = 0;
        qint64 bytes = 0;
        qint64 peakRows = 0;
        qint64 peakBytes = 0;
    };
    Held held() const; // any thread

private:
    struct Event {
        enum class Kind { Wake, SignedIn, Acked, SignedOut, Clear } kind;
        PushChannel channel;
        quint64 conn = 0;
        quint64 seq = 0;
    };
    struct Holder {
        quint64 conn = 0;
        quint64 lastSent = 0;
        std::deque<std::pair<quint64, qint64>> unacked; // seq, bytes: the window
        qint64 unackedBytes = 0;
    };

    void tell(Event event);
    void runLoop();
    void handle(const Event &event); // the outbox's thread
    void sendWaiting(const PushChannel &channel, Holder &holder); // the outbox's thread
    void forget(Holder &holder);                  // the outbox's thread: its window is let go

    TransportStore &m_db;
    const Send m_send;
    const Window m_window;
    mutable std::mutex m_mutex; // guards the queue, m_stopping and m_held
    std::condition_variable m_wake;
    std::deque<Event> m_queue;
    bool m_stopping = false;
    Held m_held;
    std::map<PushChannel, Holder> m_holders; // the outbox's thread
    std::thread m_thread; // last: started once the rest is ready
};

} // namespace lumora
