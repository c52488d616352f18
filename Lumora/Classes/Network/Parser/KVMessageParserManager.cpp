#include "KVMessageParserManager.h"

#include "KVAccountManager.h"
#include "KVChatListDBHelper.h"
#include "KVChatListItem.h"
#include "KVDatabaseManager.h"
#include "KVJSONConvert.h"
#include "KVJsonReading.h"
#include "KVLocalizedHelper.h"
#include "KVLog.h"
#include "KVMessageDBHelper.h"
#include "KVNoticeMessageDBHelper.h"

#include <LumoraWire.h>
#include <platform/NotificationCenter.h>

#include <QJsonDocument>

#include <chrono>
#include <mutex>

namespace {

// A bulk batch of pushed texts: large batches spare most of the commit work. The store is the
// batch's alone while it runs, so a batch ends early, once it has run kBulkBatchYield, when
// another thread (a screen) waits for the store; and after its budget (setBulkBatchBudgetMs) in
// any case, so the screens hear of new messages at least that often.
constexpr int kBulkBatchLimit = 4096;
constexpr auto kBulkBatchYield = std::chrono::milliseconds(5);

} // namespace

KVMessageParserManager::Hooks &KVMessageParserManager::hooks()
{
    static Hooks *shared = new Hooks; // lives for the process: every account's parser reads it
    return *shared;
}

KVMessageParserManager::KVMessageParserManager(const KVMessagePipelineLinks &links)
    : m_links(links), m_queue(std::make_unique<platform::SerialQueue>(QStringLiteral("com.corvan.message.parser.queue")))
{
}

KVMessageParserManager::~KVMessageParserManager()
{
    // Nothing more is taken; what is queued runs (and finds the state stopped) before the
    // members it uses go.
    updateParserState(0);
    m_queue.reset();
    m_pause.cancel();
}

void KVMessageParserManager::receivedOnlineMessage(const QString &text)
{
    if (text.isEmpty())
        return;
    {
        std::lock_guard lock(m_lock);
        m_messageList.append(text);
    }
    if (m_parserState.load() == 1)
        schedulePass();
}

void KVMessageParserManager::schedulePass()
{
    // One pass waiting on the queue takes every text that arrives before it starts, so a burst
    // of pushes does not wake the queue once per text.
    if (m_passScheduled.exchange(true))
        return;
    m_queue->async([this] {
        m_passScheduled = false;
        startParserMessage();
    });
}

void KVMessageParserManager::updateParserState(quint64 state)
{
    // The state changes under the list's lock, where a pass takes its texts: once a stop or a
    // hold returns, no pass (queued earlier, or resuming after its pause) takes another text.
    if (state == 2) {
        std::lock_guard lock(m_lock);
        m_parserState = 2;
        return;
    }
    if (state == 1) {
        {
            std::lock_guard lock(m_lock);
            m_parserState = 1;
        }
        schedulePass();
        return;
    }
    std::lock_guard lock(m_lock);
    int expected = 1;
    m_parserState.compare_exchange_strong(expected, 0);
    m_messageList.clear();
}

QString KVMessageParserManager::parserState() const { return QString::number(m_parserState.load()); }

int KVMessageParserManager::pendingCount()
{
    std::lock_guard lock(m_lock);
    return int(m_messageList.size());
}

void KVMessageParserManager::setUserInfoReloader(std::function<void()> reloader)
{
    std::lock_guard lock(hooks().mutex);
    hooks().userInfoReloader = std::move(reloader);
}

void KVMessageParserManager::setLogPullHandler(std::function<void(const QJsonObject &)> handler)
{
    std::lock_guard lock(hooks().mutex);
    hooks().logPullHandler = std::move(handler);
}

void KVMessageParserManager::setCallScreenShowing(std::function<bool()> isShowing)
{
    std::lock_guard lock(hooks().mutex);
    hooks().callScreenShowing = std::move(isShowing);
}

void KVMessageParserManager::setStoreFailureHandler(std::function<void(qint32 uid, qint64 versionId)> handler)
{
    std::lock_guard lock(hooks().mutex);
    hooks().storeFailureHandler = std::move(handler);
}

void KVMessageParserManager::storeFailed(qint64 versionId)
{
    const qint32 uid = KVAccountManager::currentUid();
    if (m_pendingResync && m_pendingResync->uid != uid)
        requestPendingResync(); // another account's: told now, before this one's is kept
    if (!m_pendingResync || versionId < m_pendingResync->versionId)
        m_pendingResync = PendingResync{uid, versionId};
}

void KVMessageParserManager::requestPendingResync()
{
    if (!m_pendingResync)
        return;
    const PendingResync pending = *m_pendingResync;
    m_pendingResync.reset();
    std::function<void(qint32, qint64)> handler;
    {
        std::lock_guard lock(hooks().mutex);
        handler = hooks().storeFailureHandler;
    }
    if (handler)
        handler(pending.uid, pending.versionId);
}

std::optional<QString> KVMessageParserManager::takeNextText()
{
    std::lock_guard lock(m_lock);
    if (m_parserState.load() != 1)
        return std::nullopt;
    return m_messageList.takeFirst();
}

bool KVMessageParserManager::hasTextToTake()
{
    std::lock_guard lock(m_lock);
    return m_parserState.load() == 1 && !m_messageList.isEmpty();
}

void KVMessageParserManager::startParserMessage()
{
    // A pass that finds the pause of another pass running leaves the list to it, so the
    // pause holds between any two messages.
    if (m_waitingForPause)
        return;
    if (hooks().interval.load() <= 0) {
        // Without pause (bulk runs): the texts at hand are stored in batches, one transaction
        // each. A batch ends when the list runs dry, at kBulkBatchLimit texts, after its budget,
        // or after kBulkBatchYield when another thread waits for the store, so the screens never
        // wait long for it.
        for (;;) {
            if (!hasTextToTake()) {
                requestPendingResync();
                return; // no empty transaction for a pass that finds nothing
            }
            // What earlier batches gave back is freed here; one of their lists, emptied, holds
            // this batch's work (it has grown to a batch's size already).
            std::vector<platform::Task> mainWork = freeGivenBack();
            m_mainBatch = &mainWork;
            // The texts of this batch, for its second attempt (rare: they are parsed again then,
            // rather than every parsed envelope being kept until the batch ends).
            std::vector<QString> texts;
            int taken = 0;
            // First attempt: every message's writes straight in the batch's transaction.
            m_eachMessageAlone = false;
            m_batchRefused = false;
            const auto db = KVDatabaseManager::userDatabaseForTransactionUse();
            auto run = [&] {
                const auto start = std::chrono::steady_clock::now();
                const auto budget = std::chrono::milliseconds(hooks().bulkBatchBudgetMs.load());
                const auto goOn = [&] {
                    if (taken == 0)
                        return true;
                    const auto ran = std::chrono::steady_clock::now() - start;
                    return ran < budget && !(ran >= kBulkBatchYield && db && db->othersWaiting());
                };
                // A refusal ends the attempt at once; what follows waits for the next batch.
                while (!m_batchRefused && taken < kBulkBatchLimit && goOn()) {
                    const std::optional<QString> text = takeNextText();
                    if (!text)
                        break;
                    ++taken;
                    if (const auto envelope = decodeOrLog(*text)) {
                        handleEnvelope(*envelope);
                        texts.push_back(*text);
                    }
                }
                return !m_batchRefused;
            };
            bool committed = true;
            if (db)
                committed = db->runTransaction(run, false); // a failure is logged by the second
            else
                run();
            if (db && !committed) {
                // Something of the batch was not stored, so nothing of it was kept. Second
                // attempt: each message in a savepoint of its own, so that only what the store
                // refuses stays out (and unannounced).
                mainWork.clear();
                m_eachMessageAlone = true;
                committed = db->runTransaction([&] {
                    for (const QString &text : texts) {
                        if (const auto envelope = decodeEnvelope(text)) // each decoded before
                            handleEnvelope(*envelope);
                    }
                    return true;
                });
            }
            m_eachMessageAlone = true;
            m_mainBatch = nullptr;
            // A batch whose commit fails stored nothing, so nothing of it is announced.
            if (committed && !mainWork.empty()) {
                platform::mainQueue().async([this, life = m_life.watch(), work = std::move(mainWork)]() mutable {
                    // A batch of an account that has signed out since is not announced.
                    if (life.expired())
                        return;
                    for (const auto &task : work)
                        task();
                    giveBack(std::move(work));
                });
            }
        }
    }
    for (;;) {
        const std::optional<QString> text = takeNextText();
        if (!text) {
            requestPendingResync();
            return;
        }
        parseText(*text);
        const double pause = hooks().interval.load();
        if (pause > 0) {
            m_waitingForPause = true;
            // The pause runs on the main queue's timer, where the parser's end is decided, and
            // only then comes back to the parser's queue: a timer never reaches a queue that is
            // gone.
            m_pause = platform::mainQueue().after(pause, [this, life = m_life.watch()] {
                if (life.expired())
                    return;
                m_queue->async([this] {
                    m_waitingForPause = false;
                    startParserMessage();
                });
            });
            return;
        }
    }
}

std::optional<QJsonObject> KVMessageParserManager::decodeEnvelope(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QJsonObject KVMessageParserManager::envelopeWithContentObject(const QJsonObject &envelope)
{
    QJsonObject copy = envelope;
    const QJsonValue content = kv_JSONObject(envelope.value(QStringLiteral("content")));
    if (content.isObject() || content.isArray())
        copy.insert(QStringLiteral("content"), content);
    else
        copy.remove(QStringLiteral("content"));
    return copy;
}

KVMessageItemPtr KVMessageParserManager::messageOfEnvelope(const QJsonObject &envelope)
{
    // As parserOnlineMessage of envelopeWithContentObject(envelope), without the copy: a content
    // that is no object (an array, or none) fills nothing, as it does there.
    const QJsonValue content = kv_JSONObject(envelope.value(QLatin1StringView("content")));
    return KVMessageItem::parserOnlineMessage(envelope, content.isObject() ? content.toObject() : QJsonObject());
}

void KVMessageParserManager::giveBack(std::vector<platform::Task> work)
{
    bool first = false;
    {
        std::lock_guard lock(m_givenBackMutex);
        first = m_givenBack.empty();
        m_givenBack.push_back(std::move(work));
    }
    // Freed by the next batch, or by this task when the parser has nothing else to do.
    if (first)
        m_queue->async([this] { freeGivenBack(); });
}

std::vector<platform::Task> KVMessageParserManager::freeGivenBack()
{
    std::vector<std::vector<platform::Task>> work;
    {
        std::lock_guard lock(m_givenBackMutex);
        work.swap(m_givenBack);
    }
    std::vector<platform::Task> largest;
    for (auto &list : work) {
        list.clear();
        if (list.capacity() > largest.capacity())
            largest.swap(list);
    }
    return largest;
}

void KVMessageParserManager::onMain(platform::Task task)
{
    if (m_mainBatch)
        m_mainBatch->push_back(std::move(task));
    else
        platform::mainQueue().async([life = m_life.watch(), task = std::move(task)] {
            if (!life.expired())
                task();
        });
}

void KVMessageParserManager::postOnMain(const QString &name, const QVariant &object)
{
    onMain([&center = m_links.center, name, object] { center.post(name, object); });
}

std::optional<QJsonObject> KVMessageParserManager::decodeOrLog(const QString &text)
{
    auto envelope = decodeEnvelope(text);
    if (!envelope) // not JSON, or JSON that is not an object: logged and skipped
        KVLogError(QStringLiteral("Message_Parser_Error = %1").arg(text));
    return envelope;
}

void KVMessageParserManager::parseText(const QString &text)
{
    if (const auto envelope = decodeOrLog(text))
        handleEnvelope(*envelope);
}

void KVMessageParserManager::handleEnvelope(const QJsonObject &envelope)
{
    switch (kvjson::toInt64(envelope.value(QStringLiteral("code")))) {
    case KVOnlineMessageCodeRefresh:
        msessageTypeOfRefreshNotice(envelope);
        break;
    case KVOnlineMessageCodeChat:
        messageTypeOfCustomerServiceMessage(envelope);
        break;
    case KVOnlineMessageCodeNotice:
        msessageTypeOfNotice(envelope);
        break;
    case KVOnlineMessageCodeLogPull:
        messageTypeOfLogPullMessage(envelope);
        break;
    default:
        break;
    }
}

bool KVMessageParserManager::storeTogether(const std::function<bool()> &writes)
{
    if (m_eachMessageAlone)
        return KVDatabaseManager::runInUserTransaction(writes);
    // In a bulk batch's first attempt: writes that are refused send the batch to its second.
    if (!writes())
        m_batchRefused = true;
    return !m_batchRefused;
}

void KVMessageParserManager::messageTypeOfCustomerServiceMessage(const QJsonObject &envelope)
{
    const KVMessageItemPtr message = messageOfEnvelope(envelope);
    if (!message)
        return;
    bool isNew = false;
    const bool stored = storeTogether([&] {
        const std::optional<bool> inserted = KVMessageDBHelper::insertMessageUnlessStored(message);
        if (!inserted)
            return false;
        if (!*inserted)
            return true; // a message with its guid is stored already: nothing is announced
        isNew = true;
        return KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(
            message, message->viewed ? KVUnreadInsertTypeKeep : KVUnreadInsertTypeAdd, 0);
    });
    // Announced only when the message and its conversation row are stored: the screens would
    // otherwise show what the store does not hold. A failed write is in the log with its reason;
    // the sync pulls the message again (told once, by the attempt that stores it alone).
    if (!stored) {
        if (m_eachMessageAlone)
            storeFailed(message->versionId);
        return;
    }
    if (isNew)
        postOnMain(KVMessageCenterDidReceivedMessageNoti, QVariant::fromValue(message));
}

void KVMessageParserManager::msessageTypeOfNotice(const QJsonObject &envelope)
{
    const KVNoticeMessageItemPtr notice = KVNoticeMessageItem::modelWithJSON(envelopeWithContentObject(envelope));
    if (!notice)
        return;
    bool isNew = false;
    const bool stored = storeTogether([&] {
        if (KVNoticeMessageDBHelper::containsMessageWithMessageId(notice->messageId))
            return true; // a notice stored already is dropped without a sign
        isNew = true;
        return KVNoticeMessageDBHelper::insertMessage(notice)
               && KVChatListDBHelper::receivedNoticeWithInsertOrUpdateChatlist(notice, KVUnreadInsertTypeAdd, 0);
    });
    if (stored && isNew)
        postOnMain(KVMessageCenterDidReceivedNoticeMessageNoti, QVariant::fromValue(notice));
}

void KVMessageParserManager::msessageTypeOfRefreshNotice(const QJsonObject &envelope)
{
    const QJsonValue contentValue = kv_JSONObject(envelope.value(QStringLiteral("content")));
    if (!contentValue.isObject())
        return;
    const QJsonObject content = contentValue.toObject();
    switch (kvjson::toInt64(content.value(QStringLiteral("type")))) {
    case lumora::wire::refresh::kCallSignalling: {
        const qint64 handletype = kvjson::toInt64(content.value(QStringLiteral("handletype")));
        std::function<bool()> callScreenShowing;
        {
            std::lock_guard lock(hooks().mutex);
            callScreenShowing = hooks().callScreenShowing;
        }
        onMain([&center = m_links.center, content, handletype, callScreenShowing] {
            if (handletype == lumora::wire::handle::kDelivered) {
                if (callScreenShowing && callScreenShowing())
                    center.post(QNNotificationKeyForVideoCallbackNoti, content);
                center.post(KVMessageCenterOfRefreshCallListNotification);
            } else if (handletype == lumora::wire::handle::kClosed) {
                center.post(KVMessageCenterOfRefreshCallListNotification);
                center.post(QNNotificationKeyForVideoCallbackNoti, content);
            } else {
                center.post(QNNotificationKeyForVideoCallbackNoti, content);
            }
        });
        break;
    }
    case lumora::wire::refresh::kRecall: {
        const KVMessageItemPtr message = messageOfEnvelope(envelope);
        if (!message)
            return;
        const bool mine = message->fromId == qint64(KVAccountManager::currentUid());
        message->content = m_links.strings.localizedStringForKey(mine ? QStringLiteral("你撤回了一条消息")
                                                                  : QStringLiteral("对方撤回了一条消息"));
        const bool stored = storeTogether([&] {
            qint64 insertType = KVUnreadInsertTypeAdd;
            bool written = false;
            if (KVMessageDBHelper::containsMessageWithGuid(message->guid)) {
                written = KVMessageDBHelper::updateMessageRevoke(message);
                insertType = KVUnreadInsertTypeKeep;
            } else {
                written = KVMessageDBHelper::insertMessage(message);
            }
            return written && KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(message, insertType, 0);
        });
        if (stored)
            postOnMain(QNNotificationRevokeMessage, QVariant::fromValue(message));
        break;
    }
    case lumora::wire::refresh::kCommand: {
        const QJsonObject command = kv_JSONObject(content.value(QStringLiteral("command"))).toObject();
        const qint64 page = kvjson::toInt64(command.value(QStringLiteral("page")));
        if (page != lumora::wire::command::kUserInfoPage && page != lumora::wire::command::kUserInfoOtherPage)
            return;
        std::function<void()> reload;
        {
            std::lock_guard lock(hooks().mutex);
            reload = hooks().userInfoReloader;
        }
        onMain([&center = m_links.center, reload] {
            if (reload)
                reload();
            center.post(KVMessageCenterOfRefreshUserInfo);
        });
        break;
    }
    default:
        break;
    }
}

void KVMessageParserManager::messageTypeOfLogPullMessage(const QJsonObject &envelope)
{
    std::function<void(const QJsonObject &)> handler;
    {
        std::lock_guard lock(hooks().mutex);
        handler = hooks().logPullHandler;
    }
    if (!handler)
        return;
    const QJsonObject data = kv_JSONObject(envelope.value(QStringLiteral("data"))).toObject();
    onMain([handler, data] { handler(data); });
}
