#pragma once

#include "KVChatListDBHelper.h"
#include "KVConversationLinks.h"

#include <vector>

// The rows of one reload of the conversation list: every row's key in list order, read with the
// records of the rows then on screen in one read transaction, and the records of other rows read
// by key, a window at a time, as they come on screen. Records are kept by row until the next
// reload, so nothing off screen is read or built. Read from the store it is made with (the list
// screen's links'). Main thread.
class KVChatListSnapshot {
public:
    explicit KVChatListSnapshot(std::shared_ptr<KVConversationStore> store) : m_store(std::move(store)) {}

    // Rows read by key together when one that is not kept is asked for.
    static constexpr qint64 kWindow = 16;

    // Reads the keys and the records of rows [first, first + count). False when the store could
    // not be read; the snapshot is empty then.
    bool reload(qint64 first, qint64 count);
    void clear();

    qint64 count() const { return qint64(m_keys.size()); }
    const QList<KVChatListKey> &keys() const { return m_keys; }
    // The record of a row: the one kept, else read now with the rows of its window that are not
    // kept yet. Null beyond the rows, and for a row gone from the store since the reload.
    KVChatListItemPtr itemAtIndex(qint64 row);
    // The kept record only, without reading.
    KVChatListItemPtr keptItemAtIndex(qint64 row) const;
    // How many rows have a record read for them since the reload.
    qint64 readRecordCount() const { return m_readCount; }

private:
    void readWindowAround(qint64 row);

    const std::shared_ptr<KVConversationStore> m_store;
    QList<KVChatListKey> m_keys;
    std::vector<KVChatListItemPtr> m_records;
    std::vector<bool> m_read;
    qint64 m_readCount = 0;
};
