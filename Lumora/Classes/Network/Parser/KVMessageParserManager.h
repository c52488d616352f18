#pragma once

#include "KVMessagePipelineLinks.h"

#include "KVLifeToken.h"
#include "KVMessageItem.h"
#include "KVNotificationNames.h"
#include "KVNoticeMessageItem.h"

#include <platform/DispatchQueue.h>
#include <platform/Lock.h>

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include "KVPendingTexts.h"

#include <QStringList>

#include <vector>

#include <atomic>
#include <optional>
#include <functional>
#include <memory>
#include <mutex>

// Pushed texts from the messaging channel: kept in arrival order, parsed one at a time on the
// parser's serial queue while the state is "1", stored, and announced on the main thread
// (notification objects: KVMessageItemPtr, KVNoticeMessageItemPtr or the content QJsonObject).
// Each account session has its own parser, destroyed at sign-out: what it announces later on
// the main thread is dropped once it is gone. Its settings and hooks below are the process's,
// shared by every account's parser.
class KVMessageParserManager {
public:
    // The current account session's parser, by name for the screens' layer (answered by
    // the composition root; the network layer reaches its session's own).
    static KVMessageParserManager &shared();

    explicit KVMessageParserManager(const KVMessagePipelineLinks &links);
    // Main thread: stops, and runs what its queue holds before its state goes.
    ~KVMessageParserManager();
    KVMessageParserManager(const KVMessageParserManager &) = delete;
    KVMessageParserManager &operator=(const KVMessageParserManager &) = delete;

    // The framework's thread: queue a pushed text (and parse it when the state is "1").
    void receivedOnlineMessage(const QString &text);
    // 1 start, 0 stop (drops texts not yet parsed), 2 hold.
    void updateParserState(quint64 state);
    QString parserState() const;

    // The pause between two messages, on the platform clock (0.03 s); 0 parses without pause.
    void setParserInterval(double seconds) { hooks().interval = seconds; }
    double parserInterval() const { return hooks().interval.load(); }
    // Without pause: how long a batch of texts may hold the store when no other thread waits for
    // it (100 ms).
    void setBulkBatchBudgetMs(qint64 ms) { hooks().bulkBatchBudgetMs = ms; }

    // How the signed-in user's information is reloaded on a refresh command (the account
    // screens install it; none until then). Called on the main thread.
    void setUserInfoReloader(std::function<void()> reloader);
    // Where a log pull request goes (the log manager installs itself). Called on the main thread.
    void setLogPullHandler(std::function<void(const QJsonObject &)> handler);
    // Whether the call screen is showing, asked on the main thread for call signalling (the
    // call module installs it; none until then: no call screen).
    void setCallScreenShowing(std::function<bool()> isShowing);
    // What is done when a pushed message or notice could not be stored (the channel has
    // acknowledged it already): the pipeline has the sync of that account pull it again from
    // just below its version. uid is the account signed in when the store refused it. Called on
    // the parser queue.
    void setStoreFailureHandler(std::function<void(qint32 uid, qint64 versionId)> handler);

    platform::SerialQueue &parserQueue() { return *m_queue; }
    // Whether the pause after a message is running.
    bool isPausing() const { return m_waitingForPause.load(); }
    int pendingCount();

    // The pushed envelope of a text: its JSON object, or none for anything else.
    static std::optional<QJsonObject> decodeEnvelope(const QString &text);
    // A copy of the envelope whose "content" is its JSON object (removed when there is none).
    static QJsonObject envelopeWithContentObject(const QJsonObject &envelope);
    // The chat message of an envelope (its content parsed once); none when it is no message.
    static KVMessageItemPtr messageOfEnvelope(const QJsonObject &envelope);

private:
    // What the process sets once for every account's parser.
    struct Hooks {
        std::atomic<double> interval{0.03};
        std::atomic<qint64> bulkBatchBudgetMs{100};
        std::mutex mutex;
        std::function<void()> userInfoReloader;
        std::function<void(const QJsonObject &)> logPullHandler;
        std::function<bool()> callScreenShowing;
        std::function<void(qint32, qint64)> storeFailureHandler;
    };
    static Hooks &hooks();
    void schedulePass();
    // The oldest text, while the state is "1" (none once a stop or a hold has returned).
    std::optional<QString> takeNextText();
    bool hasTextToTake();
    void startParserMessage();
    // The envelope of a text; a text that is none is logged (once) and skipped.
    std::optional<QJsonObject> decodeOrLog(const QString &text);
    void parseText(const QString &text);
    void handleEnvelope(const QJsonObject &envelope);
    // Runs a message's store writes, kept all together or not at all (the message's row with
    // it): each alone as its own transaction (a savepoint within a batch), or - in a bulk batch's
    // first attempt - straight in the batch's transaction, which a refusal then fails as a whole.
    // Whether they are stored.
    bool storeTogether(const std::function<bool()> &writes);
    void messageTypeOfCustomerServiceMessage(const QJsonObject &envelope);
    void msessageTypeOfNotice(const QJsonObject &envelope);
    void msessageTypeOfRefreshNotice(const QJsonObject &envelope);
    void messageTypeOfLogPullMessage(const QJsonObject &envelope);
    // Main-thread work of a parsed message, in parse order. Within a batch (no pause) it is
    // gathered and handed to the main queue once, after the batch is stored.
    void onMain(platform::Task task);
    // A batch's main-thread work once it has run (on the main thread): what it holds was made on
    // the parser's thread and is freed there (freeGivenBack, on the parser queue), so the main
    // thread does not take the parser's heap from it, message by message, while it parses.
    void giveBack(std::vector<platform::Task> work);
    // Frees what was given back; answers the largest of the lists, empty, for reuse.
    std::vector<platform::Task> freeGivenBack();
    void postOnMain(const QString &name, const QVariant &object = {});
    // A message the store refused is fetched again by the sync, asked for once the pass has
    // run dry: a sync run stops the parser, which would drop the texts still waiting. The
    // request names the account the message came for: the pass may end (after its pause) when
    // that account has signed out and another signed in.
    void storeFailed(qint64 versionId);
    void requestPendingResync();
    struct PendingResync {
        qint32 uid;
        qint64 versionId;
    };
    std::optional<PendingResync> m_pendingResync; // parser queue only

    platform::Lock m_lock{QStringLiteral("com.corvan.message.parser.manager.lock")};
    KVPendingTexts m_messageList;
    std::atomic<int> m_parserState{0};
    const KVMessagePipelineLinks m_links;
    std::unique_ptr<platform::SerialQueue> m_queue;
    // Written on the parser queue: a paced continuation is scheduled, so other passes end at once.
    std::atomic<bool> m_waitingForPause{false};
    std::atomic<bool> m_passScheduled{false}; // a pass is queued and has not started yet
    std::vector<platform::Task> *m_mainBatch = nullptr; // parser queue only
    bool m_eachMessageAlone = true;                     // parser queue only
    bool m_batchRefused = false;                        // parser queue only


    std::mutex m_givenBackMutex;
    std::vector<std::vector<platform::Task>> m_givenBack; // see giveBack
    platform::Cancelable m_pause; // parser queue; read by the destructor once the queue is gone
    KVLifeToken m_life; // watched on the main thread
};
