#include "KVUserStore.h"

#include "KVAccountManager.h"
#include "KVChatListItem.h"
#include "KVContactItem.h"
#include "KVContactListBranchItem.h"
#include "KVFileManagerHelper.h"
#include "KVLog.h"
#include "KVMessageItem.h"
#include "KVMessageReadRecordItem.h"
#include "KVNoticeMessageItem.h"
#include "QNEmoji.h"

namespace {

template <class T>
bool createTable(KVDBConnection &db, const char *name)
{
    return db.createTable(QString::fromLatin1(name), T::dbBinding().schema());
}

} // namespace

KVUserStore::KVUserStore(qint32 uid, qint32 followsUid) : m_uid(uid), m_followsUid(followsUid) {}

KVUserStore::~KVUserStore() { end(); }

qint32 KVUserStore::openableUid() const
{
    const qint32 current = KVAccountManager::currentUid();
    if (m_uid != 0)
        return current == m_uid ? m_uid : 0;
    return current == m_followsUid ? 0 : current;
}

std::shared_ptr<KVDBConnection> KVUserStore::connection()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_connection || m_ended)
            return m_connection;
    }
    // One opening at a time (a damaged file is moved aside by one opener only), and never
    // under m_mutex: a thread inside a transaction may ask for the connection at any time.
    std::shared_ptr<KVDBConnection> db;
    qint32 uid = 0;
    {
        std::lock_guard opening(m_openMutex);
        {
            std::lock_guard lock(m_mutex);
            if (m_connection || m_ended)
                return m_connection;
        }
        uid = openableUid();
        if (uid == 0)
            return nullptr;
        db = open(uid);
        std::lock_guard lock(m_mutex);
        // One set meanwhile (setConnection) is kept and ours is dropped; an end meanwhile
        // closes what was opened.
        if (m_connection)
            return m_connection;
        if (m_ended) {
            db->close();
            return nullptr;
        }
        m_connection = db;
    }
    if (db->replacedDamagedFile()) {
        std::shared_lock running(m_handlerRun);
        // An end that began meanwhile decides: the handler reaches nothing of an ending session.
        if (m_replacedHandler && !hasEnded())
            m_replacedHandler(uid);
    }
    return db;
}

std::shared_ptr<KVDBConnection> KVUserStore::open(qint32 uid)
{
    auto db = KVDBConnection::open(KVFileManagerHelper::documentsDirectoryWithUid(uid) + QStringLiteral("/UserDB"));
    // Fixed order; a table that cannot be made is logged and the others are still made.
    if (!createTable<KVContactListBranchItem>(*db, "ContactBranchTable"))
        KVLogError(QStringLiteral("contactBranchResult table ubs fail"));
    if (!createTable<KVContactItem>(*db, "ContactListTable"))
        KVLogError(QStringLiteral("contactResult table ubs fail"));
    if (!createTable<KVMessageItem>(*db, "MessageTable"))
        KVLogError(QStringLiteral("chatMessageResult table ubs fail"));
    if (!createTable<KVNoticeMessageItem>(*db, "NoticeTable"))
        KVLogError(QStringLiteral("noticeResult table ubs fail"));
    if (!createTable<KVMessageReadRecordItem>(*db, "ReadRecordTable"))
        KVLogError(QStringLiteral("readRecordResult table ubs fail"));
    if (!createTable<KVChatListItem>(*db, "ChatListTable"))
        KVLogError(QStringLiteral("chatListResult table ubs fail"));
    if (!createTable<QNEmoji>(*db, "RecentEmojiTable"))
        KVLogError(QStringLiteral("emojiResult table ubs fail"));
    return db;
}

void KVUserStore::setConnection(std::shared_ptr<KVDBConnection> connection)
{
    std::lock_guard lock(m_mutex);
    if (!m_ended)
        m_connection = std::move(connection);
}

void KVUserStore::close()
{
    std::shared_ptr<KVDBConnection> db;
    {
        std::lock_guard lock(m_mutex);
        db.swap(m_connection);
    }
    // Closed outside the store's lock: a transaction on another thread finishes first.
    if (db)
        db->close();
}

void KVUserStore::end()
{
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    // A handler that started before the end is waited for; later openers see the end.
    { std::unique_lock running(m_handlerRun); }
    close();
}

bool KVUserStore::hasEnded() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

void KVUserStore::setReplacedHandler(ReplacedHandler handler)
{
    std::unique_lock running(m_handlerRun);
    m_replacedHandler = std::move(handler);
}
