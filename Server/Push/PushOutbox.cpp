#include "PushOutbox.h"

#include "TransportStore.h"

#include <pthread.h>

namespace lumora {

PushOutbox::PushOutbox(TransportStore &db, Send send) : m_db(db), m_send(std::move(send)), m_thread([this] { runLoop(); }) {}

PushOutbox::~PushOutbox()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void PushOutbox::wake(qint64 uid) { tell({Event::Kind::Wake, uid, 0}); }
void PushOutbox::signedIn(qint64 uid, quint64 conn) { tell({Event::Kind::SignedIn, uid, conn}); }
void PushOutbox::signedOut(qint64 uid, quint64 conn) { tell({Event::Kind::SignedOut, uid, conn}); }
void PushOutbox::clear() { tell({Event::Kind::Clear, 0, 0}); }

void PushOutbox::tell(Event event)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(event);
    }
    m_wake.notify_one();
}

void PushOutbox::runLoop()
{
    pthread_setname_np(pthread_self(), "lumora.pushes");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        std::deque<Event> batch;
        batch.swap(m_queue);
        lock.unlock();
        for (const Event &event : batch)
            handle(event);
        lock.lock();
    }
}

void PushOutbox::handle(const Event &event)
{
    switch (event.kind) {
    case Event::Kind::Wake: {
        const auto it = m_holders.find(event.uid);
        if (it != m_holders.end())
            sendWaiting(event.uid, it->second);
        return;
    }
    case Event::Kind::SignedIn: {
        Holder &holder = m_holders[event.uid];
        holder = Holder{event.conn, 0};
        sendWaiting(event.uid, holder);
        return;
    }
    case Event::Kind::SignedOut: {
        const auto it = m_holders.find(event.uid);
        if (it != m_holders.end() && it->second.conn == event.conn)
            m_holders.erase(it);
        return;
    }
    case Event::Kind::Clear:
        m_holders.clear();
        return;
    }
}

void PushOutbox::sendWaiting(qint64 uid, Holder &holder)
{
    // Numbers are issued in commit order (one writer at a time), so every row above the last
    // one sent is committed after it: none is passed over.
    for (const auto &push : m_db.pendingPushes(uid, holder.lastSent)) {
        m_send(uid, holder.conn, push.seq, push.text);
        holder.lastSent = push.seq;
    }
}

} // namespace lumora
