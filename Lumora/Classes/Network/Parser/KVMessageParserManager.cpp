#include "KVMessageParserManager.h"

#include "KVAccountManager.h"
#include "KVChatListDBHelper.h"
#include "KVChatListItem.h"
#include "KVDatabaseManager.h"
#include "KVJSONConvert.h"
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

// A bulk batch of pushed texts: large batches spare most of the commit work, short ones keep
// readers of the store waiting briefly.
constexpr int kBulkBatchLimit = 4096;
constexpr auto kBulkBatchBudget = std::chrono::milliseconds(50);

} // namespace

KVMessageParserManager &KVMessageParserManager::shared()
{
    static KVMessageParserManager *manager = new KVMessageParserManager;
    return *manager;
}

KVMessageParserManager::KVMessageParserManager()
    : m_queue(std::make_unique<platform::SerialQueue>(QStringLiteral("com.corvan.message.parser.queue")))
{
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
    if (state == 2) {
        m_parserState = 2;
        return;
    }
    if (state == 1) {
        m_parserState = 1;
        schedulePass();
        return;
    }
    int expected = 1;
    m_parserState.compare_exchange_strong(expected, 0);
    std::lock_guard lock(m_lock);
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
    std::lock_guard lock(m_handlerMutex);
    m_userInfoReloader = std::move(reloader);
}

void KVMessageParserManager::setLogPullHandler(std::function<void(const QJsonObject &)> handler)
{
    std::lock_guard lock(m_handlerMutex);
    m_logPullHandler = std::move(handler);
}

void KVMessageParserManager::setCallScreenShowing(std::function<bool()> isShowing)
{
    std::lock_guard lock(m_handlerMutex);
    m_callScreenShowing = std::move(isShowing);
}

void KVMessageParserManager::setStoreFailureHandler(std::function<void(qint64 versionId)> handler)
{
    std::lock_guard lock(m_handlerMutex);
    m_storeFailureHandler = std::move(handler);
}

void KVMessageParserManager::storeFailed(qint64 versionId)
{
    std::function<void(qint64)> handler;
    {
        std::lock_guard lock(m_handlerMutex);
        handler = m_storeFailureHandler;
    }
    if (handler)
        handler(versionId);
}

std::optional<QString> KVMessageParserManager::takeNextText()
{
    std::lock_guard lock(m_lock);
    return m_messageList.takeFirst();
}

void KVMessageParserManager::startParserMessage()
{
    // A pass that finds the pause of another pass running leaves the list to it, so the
    // pause holds between any two messages.
    if (m_waitingForPause)
        return;
    if (m_interval.load() <= 0) {
        // Without pause (bulk runs): the texts at hand are stored in batches, one transaction
        // each. A batch ends when the list runs dry, at kBulkBatchLimit texts, or after
        // kBulkBatchBudget, so the screens never wait long for the store.
        for (;;) {
            {
                std::lock_guard lock(m_lock);
                if (m_messageList.isEmpty())
                    return; // no empty transaction for a pass that finds nothing
            }
            std::vector<platform::Task> mainWork;
            m_mainBatch = &mainWork;
            int parsed = 0;
            auto run = [&] {
                const auto deadline = std::chrono::steady_clock::now() + kBulkBatchBudget;
                while (parsed < kBulkBatchLimit && (parsed == 0 || std::chrono::steady_clock::now() < deadline)) {
                    const std::optional<QString> text = takeNextText();
                    if (!text)
                        break;
                    parseText(*text);
                    ++parsed;
                }
                return true;
            };
            if (const auto db = KVDatabaseManager::userDatabaseForTransactionUse())
                db->runTransaction(run);
            else
                run();
            m_mainBatch = nullptr;
            if (!mainWork.empty()) {
                platform::mainQueue().async([work = std::move(mainWork)] {
                    for (const auto &task : work)
                        task();
                });
            }
        }
    }
    for (;;) {
        const std::optional<QString> text = takeNextText();
        if (!text)
            return;
        parseText(*text);
        const double pause = m_interval.load();
        if (pause > 0) {
            m_waitingForPause = true;
            m_queue->after(pause, [this] {
                m_waitingForPause = false;
                startParserMessage();
            });
            return;
        }
    }
}

qint64 KVMessageParserManager::integerValue(const QJsonValue &value)
{
    if (value.isDouble())
        return qint64(value.toDouble());
    if (value.isString())
        return value.toString().trimmed().toLongLong();
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return 0;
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

void KVMessageParserManager::onMain(platform::Task task)
{
    if (m_mainBatch)
        m_mainBatch->push_back(std::move(task));
    else
        platform::mainQueue().async(std::move(task));
}

void KVMessageParserManager::postOnMain(const QString &name, const QVariant &object)
{
    onMain([name, object] { platform::NotificationCenter::defaultCenter().post(name, object); });
}

void KVMessageParserManager::parseText(const QString &text)
{
    const auto envelope = decodeEnvelope(text);
    if (!envelope) {
        // Not JSON, or JSON that is not an object: logged and skipped.
        KVLogError(QStringLiteral("Message_Parser_Error = %1").arg(text));
        return;
    }
    switch (integerValue(envelope->value(QStringLiteral("code")))) {
    case KVOnlineMessageCodeRefresh:
        msessageTypeOfRefreshNotice(*envelope);
        break;
    case KVOnlineMessageCodeChat:
        messageTypeOfCustomerServiceMessage(*envelope);
        break;
    case KVOnlineMessageCodeNotice:
        msessageTypeOfNotice(*envelope);
        break;
    case KVOnlineMessageCodeLogPull:
        messageTypeOfLogPullMessage(*envelope);
        break;
    default:
        break;
    }
}

void KVMessageParserManager::messageTypeOfCustomerServiceMessage(const QJsonObject &envelope)
{
    const KVMessageItemPtr message = KVMessageItem::parserOnlineMessage(envelopeWithContentObject(envelope));
    if (!message)
        return;
    if (KVMessageDBHelper::containsMessageWithGuid(message->guid))
        return;
    // A message that could not be stored is not announced: the screens would show what the
    // store does not hold.
    if (!KVMessageDBHelper::insertMessage(message)) {
        KVLogError(QStringLiteral("Message_Parser_Error = insert failed for %1 (version %2): the sync pulls it again")
                       .arg(message->guid)
                       .arg(message->versionId));
        storeFailed(message->versionId);
        return;
    }
    KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(
        message, message->viewed ? KVUnreadInsertTypeKeep : KVUnreadInsertTypeAdd, 0);
    postOnMain(KVMessageCenterDidReceivedMessageNoti, QVariant::fromValue(message));
}

void KVMessageParserManager::msessageTypeOfNotice(const QJsonObject &envelope)
{
    const KVNoticeMessageItemPtr notice = KVNoticeMessageItem::modelWithJSON(envelopeWithContentObject(envelope));
    if (!notice || !KVNoticeMessageDBHelper::insertMessage(notice))
        return;
    KVChatListDBHelper::receivedNoticeWithInsertOrUpdateChatlist(notice, KVUnreadInsertTypeAdd, 0);
    postOnMain(KVMessageCenterDidReceivedNoticeMessageNoti, QVariant::fromValue(notice));
}

void KVMessageParserManager::msessageTypeOfRefreshNotice(const QJsonObject &envelope)
{
    const QJsonValue contentValue = kv_JSONObject(envelope.value(QStringLiteral("content")));
    if (!contentValue.isObject())
        return;
    const QJsonObject content = contentValue.toObject();
    switch (integerValue(content.value(QStringLiteral("type")))) {
    case lumora::wire::refresh::kCallSignalling: {
        const qint64 handletype = integerValue(content.value(QStringLiteral("handletype")));
        std::function<bool()> callScreenShowing;
        {
            std::lock_guard lock(m_handlerMutex);
            callScreenShowing = m_callScreenShowing;
        }
        onMain([content, handletype, callScreenShowing] {
            auto &center = platform::NotificationCenter::defaultCenter();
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
        const KVMessageItemPtr message = KVMessageItem::parserOnlineMessage(envelopeWithContentObject(envelope));
        if (!message)
            return;
        const bool mine = message->fromId == qint64(KVAccountManager::currentUid());
        message->content = KVLocalizedHelper::shared().localizedStringForKey(mine ? QStringLiteral("你撤回了一条消息")
                                                                                 : QStringLiteral("对方撤回了一条消息"));
        qint64 insertType = KVUnreadInsertTypeAdd;
        if (KVMessageDBHelper::containsMessageWithGuid(message->guid)) {
            KVMessageDBHelper::updateMessageRevoke(message);
            insertType = KVUnreadInsertTypeKeep;
        } else {
            KVMessageDBHelper::insertMessage(message);
        }
        KVChatListDBHelper::receivedMessageWithInsertOrUpdateChatlist(message, insertType, 0);
        postOnMain(QNNotificationRevokeMessage, QVariant::fromValue(message));
        break;
    }
    case lumora::wire::refresh::kCommand: {
        const QJsonObject command = kv_JSONObject(content.value(QStringLiteral("command"))).toObject();
        const qint64 page = integerValue(command.value(QStringLiteral("page")));
        if (page != lumora::wire::command::kUserInfoPage && page != lumora::wire::command::kUserInfoOtherPage)
            return;
        std::function<void()> reload;
        {
            std::lock_guard lock(m_handlerMutex);
            reload = m_userInfoReloader;
        }
        onMain([reload] {
            if (reload)
                reload();
            platform::NotificationCenter::defaultCenter().post(KVMessageCenterOfRefreshUserInfo);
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
        std::lock_guard lock(m_handlerMutex);
        handler = m_logPullHandler;
    }
    if (!handler)
        return;
    const QJsonObject data = kv_JSONObject(envelope.value(QStringLiteral("data"))).toObject();
    onMain([handler, data] { handler(data); });
}
