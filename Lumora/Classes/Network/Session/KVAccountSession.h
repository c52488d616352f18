#pragma once

#include <QString>

#include <QtGlobal>

#include "KVLifeToken.h"
#include "KVMessagePipelineLinks.h"

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class KVLogManager;
class KVUserStore;
class KVMessageParserManager;
class KVMessagePreloadManager;
class KVMessageReadManager;
class QNSendMessageManager;

// What belongs to one signed-in account: its per-user store, its send lines, the pushed-message
// parser, the sync, the read marks, the log pulls and the messaging channel's sign-in. Made when
// an account signs in (and a signed-out one, uid 0, between accounts, so the names that reach
// these objects always find one that holds nothing of any account); an account's session signs
// the messaging channel in as it starts (after the launch's first frame at launch). Destroyed
// when the account signs out: its work is stopped, its queues are run dry, its timers and its
// requests' late completions find it gone, its unsent messages are marked failed, the channels
// forget it (the request channel's cookie; the messaging channel signs out when it is still in)
// and its store is closed; the signed-out session after it does not open that account's file.
//
// The process holds one current session. Making, replacing and destroying sessions happen on
// the main thread; current() may be read on any thread (the parser's and the sync's queues do).
// An object reached through current() on another thread is valid until the main thread ends the
// session, which first waits for the session's own queues, so work running there may use it.
class KVAccountSession {
public:
    // The store: the one given (the signed-out session made first takes the one the database
    // manager already serves), else one of its own for uid. The parser, the sync and the read
    // marks are made with the links.
    KVAccountSession(qint32 uid, const KVMessagePipelineLinks &links, std::shared_ptr<KVUserStore> store = nullptr);
    ~KVAccountSession();
    KVAccountSession(const KVAccountSession &) = delete;
    KVAccountSession &operator=(const KVAccountSession &) = delete;

    qint32 uid() const { return m_uid; }

    // The account's per-user database (KVDatabaseManager's per-user accessors reach it while
    // this session is the current one).
    KVUserStore &store() { return *m_store; }

    QNSendMessageManager &sendLines() { return *m_sendLines; }
    KVMessageParserManager &parser() { return *m_parser; }
    KVMessagePreloadManager &sync() { return *m_sync; }
    KVMessageReadManager &readMarks() { return *m_readMarks; }
    KVLogManager &logPulls() { return *m_logPulls; }

    // What the layers above keep of this account (its pay manager, wallet, documents, calls,
    // ...), as one object of theirs: attached once, on first use, by whoever owns that layer
    // (the composition root), and destroyed first as the session ends, before the session's own
    // work stops (so what it still sends or stores reaches this account). While it is being
    // destroyed it is still the one attached. Main thread only.
    class Services {
    public:
        virtual ~Services() = default;
    };
    Services *services() const;
    void attachServices(std::unique_ptr<Services> services);

    // The process's services the sessions made from now on (current()'s first, replaceCurrent's)
    // make their parser, sync and read marks with. Whoever makes the process's sessions hands
    // them over before the first is made: the composition root as the application object is
    // made, a test's fixture its own (each replaces those handed before; sessions already made
    // keep theirs). A session asked for before any were handed over stops the process with a
    // message: there is nothing it could be made with. Main thread.
    static void setPipelineLinks(const KVMessagePipelineLinks &links);

    // The session in use; made (signed out) on first use.
    static KVAccountSession &current();
    // Main thread: ends the current session and makes one for uid (0: signed out). The old
    // one's work is stopped and its queues run dry before it goes.
    static void replaceCurrent(qint32 uid);

    // Runs the work with the current session, held against the session's end: from a thread
    // that is not the session's (the messaging channel's) the work never meets a session being
    // destroyed. Keep it short: the main thread waits for it to end a session; on the main
    // thread the work must not end the session itself.
    static void withCurrent(const std::function<void(KVAccountSession &)> &work);
    // A pushed text from the messaging channel (its thread) for the current session's parser.
    static void receiveOnlineMessage(const QString &text);

    // Main thread: signs the messaging channel in for this session's account (the current
    // account, uid > 0), once: texts still waiting in the parser predate it, and unsent stored
    // messages become failed first. The channel is not signed in again when it is for this
    // account already (a session of the same account before it left it in). Then the read
    // receipts the account's store kept unsent are queued again. Nothing for a signed-out
    // session, or before the app set its channels up (asked again then).
    void signInChannel();
    // How a session's sign-in waits for the launch: called with the sign-in as a session
    // starts; it runs it now or later on the main thread. One owner: the composition root
    // installs one that waits for the first frame; without one it waits for the main loop.
    static void setChannelStartScheduler(std::function<void(std::function<void()> signIn)> scheduler);

    // Called on the main thread after a session ended (its objects destroyed), before the next
    // one is made: the screens' layer clears what it keeps of the account (caches). One owner:
    // the composition root installs it.
    static void setDidEndHandler(std::function<void(qint32 uid)> handler);

private:
    // Destroys the layers above's services (still attached while they go).
    void endServices();

    // Stops the account's work and waits for its queues; the objects stay valid.
    void wind();
    // What a new current session starts: the channel's sign-in, for an account.
    void start();
    // The store's file was replaced for damage (any thread).
    void storeWasEmptied(qint32 uid);

    qint32 m_uid = 0;
    bool m_channelSignedIn = false; // main thread
    // Set on the main thread as the end begins; read by the store's opener on any thread.
    std::atomic<bool> m_ending{false};
    KVLifeToken m_life;
    Services *m_services = nullptr; // owned; main thread
    std::shared_ptr<KVUserStore> m_store;
    // Destroyed in reverse: the lines before the parser and the sync they may call.
    std::unique_ptr<KVLogManager> m_logPulls;
    std::unique_ptr<KVMessageReadManager> m_readMarks;
    std::unique_ptr<KVMessageParserManager> m_parser;
    std::unique_ptr<KVMessagePreloadManager> m_sync;
    std::unique_ptr<QNSendMessageManager> m_sendLines;
};
