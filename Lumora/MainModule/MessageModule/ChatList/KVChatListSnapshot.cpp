#include "KVChatListSnapshot.h"

#include "KVLog.h"

bool KVChatListSnapshot::reload(qint64 first, qint64 count)
{
    clear();
    auto window = m_store->conversationWindow(first, count);
    if (!window) {
        KVLogWarn(QStringLiteral("会话列表读取失败"));
        return false;
    }
    m_keys = std::move(window->keys);
    m_records.assign(size_t(m_keys.size()), nullptr);
    m_read.assign(size_t(m_keys.size()), false);
    for (qint64 i = 0; i < window->records.size(); ++i) {
        m_records[size_t(window->first + i)] = window->records[i];
        m_read[size_t(window->first + i)] = true;
    }
    m_readCount = window->records.size();
    return true;
}

void KVChatListSnapshot::clear()
{
    m_keys.clear();
    m_records.clear();
    m_read.clear();
    m_readCount = 0;
}

KVChatListItemPtr KVChatListSnapshot::keptItemAtIndex(qint64 row) const
{
    if (row < 0 || row >= count())
        return nullptr;
    return m_records[size_t(row)];
}

KVChatListItemPtr KVChatListSnapshot::itemAtIndex(qint64 row)
{
    if (row < 0 || row >= count())
        return nullptr;
    if (!m_read[size_t(row)])
        readWindowAround(row);
    return m_records[size_t(row)];
}

void KVChatListSnapshot::readWindowAround(qint64 row)
{
    // The aligned window holding the row: scrolling either way reads each window once.
    const qint64 start = row / kWindow * kWindow;
    const qint64 end = qMin(count(), start + kWindow);
    QList<qint64> rows;
    QList<KVChatListKey> keys;
    for (qint64 r = start; r < end; ++r) {
        if (!m_read[size_t(r)]) {
            rows.append(r);
            keys.append(m_keys[r]);
        }
    }
    const auto records = m_store->conversationRowsWithKeys(keys);
    if (!records) {
        // Asked again when the row next comes on screen.
        KVLogWarn(QStringLiteral("会话列表读取失败"));
        return;
    }
    for (qint64 i = 0; i < rows.size(); ++i) {
        m_records[size_t(rows[i])] = records->at(i);
        m_read[size_t(rows[i])] = true;
    }
    m_readCount += rows.size();
}
