#pragma once

#include "KVDBConnection.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

// One account's per-user database ("UserDB" in the folder of its uid): opened on first use and
// kept until closed. An account session owns one and ends it as the session ends; the
// database manager's per-user accessors reach the current session's.
//
// Which file: a store made for an account (uid > 0) opens that account's file only, and only
// while it is the current account. The signed-out one (uid 0) opens the file of whatever
// account is current (one set before its session was made), except the account whose session
// it follows: that account's file stays closed once its session ended.
//
// Any thread may ask for the connection; ending happens on the thread that owns the session.
class KVUserStore {
public:
    // Called on the thread that opened the file, outside the store's locks, when the file was
    // found damaged and an empty one took its place.
    using ReplacedHandler = std::function<void(qint32 uid)>;

    explicit KVUserStore(qint32 uid, qint32 followsUid = 0);
    ~KVUserStore();
    KVUserStore(const KVUserStore &) = delete;
    KVUserStore &operator=(const KVUserStore &) = delete;

    qint32 uid() const { return m_uid; }

    // The connection, opened on first use; none without an account it may open, or once ended.
    std::shared_ptr<KVDBConnection> connection();
    // Serves the given connection from now on (tests hand one in).
    void setConnection(std::shared_ptr<KVDBConnection> connection);
    // Closes the connection; the next use opens the file again.
    void close();
    // Closes for good: later uses get none. Waits for a replaced-file handler that is running,
    // so none runs once this returns.
    void end();
    bool hasEnded() const;

    void setReplacedHandler(ReplacedHandler handler);

private:
    // The uid whose file may be opened now; 0: none.
    qint32 openableUid() const;
    std::shared_ptr<KVDBConnection> open(qint32 uid);

    const qint32 m_uid;
    const qint32 m_followsUid;

    // Lock order: m_openMutex, then a connection's own lock, then m_mutex. m_openMutex lets one
    // thread at a time open the file, so at most one connection is ever stored; m_mutex guards
    // the properties only and is never held while a connection's lock is taken.
    std::mutex m_openMutex;
    mutable std::mutex m_mutex;
    std::shared_ptr<KVDBConnection> m_connection;
    bool m_ended = false;

    // Held shared while the handler runs, alone by end().
    std::shared_mutex m_handlerRun;
    ReplacedHandler m_replacedHandler; // guarded by m_handlerRun
};
