#pragma once

#include "ScriptedServer.h"

#include <ServiceDatabase.h>
#include <ServiceStores.h>
#include <SqliteServiceStores.h>

#include <QList>

namespace testsupport {

// The chat tables of a server database read whole, as tests check them: the server itself only
// reads them a user or a conversation at a time. Any thread.
class StoredChat {
public:
    explicit StoredChat(lumora::ServiceDatabase &db) : m_db(db) {}

    // Every message and notice, in order of id.
    QList<lumora::ChatMessageRecord> messages() const;
    QList<lumora::NoticeRecord> notices() const;

private:
    lumora::ServiceDatabase &m_db;
};

// A chat store on a database of its own in memory, for a message service that tests make beside a
// server and read whole (declared before the service, so it outlives it).
struct OwnChatDatabase {
    lumora::ServiceDatabase db{QString::fromLatin1(lumora::ServiceDatabase::kInMemory)};
    lumora::SqliteMessageStore store{db};
    StoredChat tables{db};
};

// An acknowledgement of received messages the server accepted (msg.member.msg.arrive, or an entry
// of msg.member.msg.arriveBatch).
struct ChatArrival {
    qint64 uid = 0;
    qint64 code = 0;
    qint64 srcid = 0;
    qint64 maxMsgid = 0;
};
// What the captured requests (ScriptedServer::requestLog) say of the chat, in order of arrival:
// the accepted acknowledgements, and the message ids of the accepted read receipts.
QList<ChatArrival> chatArrivals(const QList<CapturedRequest> &requests);
QList<qint64> chatReadMsgids(const QList<CapturedRequest> &requests);

} // namespace testsupport
