#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace lumora {

class TransportStore;

// Sends the users' pushes from the table they are committed to (`pushes`, see TransportStore):
// a push is a row written in the transaction of the change that causes it, and this sends the
// rows to the connection that holds the user, in the order of their numbers; the client's
// acknowledgement deletes them (TransportStore::ackPushes). What a connection was sent is not
// sent to it again; a new connection of the user (a sign-in, after a restart too) gets every
// row not acknowledged. So a push committed and not yet sent when the server stopped goes at
// the user's next sign-in, and one acknowledged never goes again.
//
// Its state (who holds each user, the last number sent there) belongs to its own thread,
// "lumora.pushes", which sleeps until it is told something: a commit (wake), a sign-in or a
// sign-out. It reads the table there; the transport thread only passes the frames on.
class PushOutbox {
public:
    // Called on the outbox's thread with each push for the connection (the transport sends it
    // on its own thread; one for a connection that holds the user no more is dropped there).
    using Send = std::function<void(qint64 uid, quint64 conn, quint64 seq, const QByteArray &text)>;

    PushOutbox(TransportStore &db, Send send);
    ~PushOutbox(); // what was told and not handled is dropped: the rows stay for the next run
    PushOutbox(const PushOutbox &) = delete;
    PushOutbox &operator=(const PushOutbox &) = delete;

    // Any thread: rows for the user were committed.
    void wake(qint64 uid);
    // Any thread (the transport's, once the sign-in's answer is on its way): the connection
    // holds the user now, and every row not acknowledged goes to it.
    void signedIn(qint64 uid, quint64 conn);
    // Any thread: the connection holds the user no more (signed out, displaced, gone).
    void signedOut(qint64 uid, quint64 conn);
    // Any thread: no connection holds anyone (the transport stopped).
    void clear();

private:
    struct Event {
        enum class Kind { Wake, SignedIn, SignedOut, Clear } kind;
        qint64 uid = 0;
        quint64 conn = 0;
    };
    struct Holder {
        quint64 conn = 0;
        quint64 lastSent = 0;
    };

    void tell(Event event);
    void runLoop();
    void handle(const Event &event); // the outbox's thread
    void sendWaiting(qint64 uid, Holder &holder); // the outbox's thread

    TransportStore &m_db;
    const Send m_send;
    std::mutex m_mutex; // guards the queue and m_stopping
    std::condition_variable m_wake;
    std::deque<Event> m_queue;
    bool m_stopping = false;
    std::unordered_map<qint64, Holder> m_holders; // the outbox's thread
    std::thread m_thread; // last: started once the rest is ready
};

} // namespace lumora
