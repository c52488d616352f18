#pragma once

#include "KVMessageItem.h"

#include <QString>
#include <QVariantMap>

class QNMT_BaseChatController;

// The chat screen's own messages after they were handed on: a row takes the status, message id
// and record id the send lines report for its guid and its cell shows them (and the upload's
// progress); a report for a stored message of this conversation that is not shown reloads the
// page. A failed one is resent from its row (when its file is still there), and the other
// side's read receipt marks the rows it names. Main thread (reports from elsewhere hop there);
// it lives and dies with its screen.
class QNChatSendProgress {
public:
    explicit QNChatSendProgress(QNMT_BaseChatController &chat) : m_chat(chat) {}

    void statusReported(quint64 status, qint64 msgid, qint64 recordId, const QString &guid, bool shouldUpdateProgress);
    void progressReported(double progress, const QString &guid);
    void resend(const KVMessageItemPtr &message);
    // The other side read messages ({"chatId", "msgids", "readTime"}).
    void readReported(const QVariantMap &info);

private:
    QNMT_BaseChatController &m_chat;
};
