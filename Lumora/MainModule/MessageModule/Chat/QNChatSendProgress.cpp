/*
 * Brings what the send lines report to the rows on screen, and handles resending and read
 * receipts. Status and progress reports hop to the main thread and look their row up by guid only
 * there, so a row that moved in between is still found. The message object is updated whether or
 * not its cell is visible, while cells are touched only when they are on screen.
 */
#include "QNChatSendProgress.h"

#include "KVAudioPlayer.h"
#include "KVLocalizedHelper.h"
#include "QNBaseMessageCell.h"
#include "QNMT_BaseChatController.h"
#include "QNMessageOfVoiceCell.h"

#include <platform/DispatchQueue.h>
#include <platform/ui/AlertController.h>

#include <QPointer>

using platform::IndexPath;

void QNChatSendProgress::progressReported(double progress, const QString &guid)
{
    // The block may run after this call has returned, so it copies the values and guards the
    // screen.
    QPointer<QNMT_BaseChatController> self(&m_chat);
    platform::runOnMain([self, progress, guid] {
        if (!self)
            return;
        const qint64 row = self->lastIndexOfGuid(guid);
        if (row < 0)
            return;
        if (QNBaseMessageCell *cell = self->visibleMessageCell(row))
            cell->setProgress(progress, true);
    });
}

void QNChatSendProgress::statusReported(quint64 status, qint64 msgid, qint64 recordId, const QString &guid,
                                        bool shouldUpdateProgress)
{
    QPointer<QNMT_BaseChatController> self(&m_chat);
    platform::runOnMain([self, status, msgid, recordId, guid, shouldUpdateProgress] {
        if (!self)
            return;
        const qint64 row = self->lastIndexOfGuid(guid);
        if (row >= 0) {
            const KVMessageItemPtr message = self->messageArray().at(row);
            // The message is changed before the cell is looked for, so a row scrolled into view
            // later has the new values too.
            message->status = KVMessageStatus(status);
            message->msgid = msgid;
            message->recordId = recordId;
            if (QNBaseMessageCell *cell = self->visibleMessageCell(row)) {
                cell->configChateMessageCell(message, IndexPath{0, row}, self->chatType(), false);
                if (shouldUpdateProgress)
                    cell->setProgress(0.99, true);
            }
            return;
        }
        // With no row for the guid, the page is reloaded only if the model finds the message
        // stored. Other reports are dropped.
        if (self->m_model.storedMessage(guid))
            self->initMessageData();
    });
}

void QNChatSendProgress::resend(const KVMessageItemPtr &message)
{
    QNMT_BaseChatController &c = m_chat;
    if (!message || message->guid.isEmpty())
        return;
    // Without its source the message cannot be sent: an alert says so, and the row keeps its
    // status.
    if (!QNMT_BaseChatController::messageHasSendSource(message)) {
        using platform::AlertAction;
        using platform::AlertController;
        auto *alert = new AlertController(kvLocalized(QStringLiteral("文件已被删除，无法发送")), QString(),
                                          AlertController::Style::Alert);
        alert->addAction(new AlertAction(kvLocalized(QStringLiteral("确定")), AlertAction::Style::Default));
        c.presentViewController(alert, true);
        return;
    }
    // The row shows "queued" at once; the send line stores it and reports from then on.
    c.reloadMessageCellWithSuccess(KVMessageStatusQueued, 0, 0, message->guid, false);
    c.m_model.resend(message);
}

void QNChatSendProgress::readReported(const QVariantMap &info)
{
    QNMT_BaseChatController &c = m_chat;
    // The model answers with the indexes of the rows to refresh. Those without a visible cell are
    // skipped.
    for (qsizetype i : c.m_model.applyReadReceipt(c.messageArray(), info)) {
        if (!c.visibleMessageCell(i))
            continue;
        c.reconfigureRow(i, false);
        const KVMessageItemPtr row = c.messageArray().at(i);
        // If this voice is playing, its cell is told to play again after being reconfigured. The
        // cell is looked up afresh, not kept from the check above.
        if (row->msgType == KVMessageTypeVoice && KVAudioPlayer::audioPlayerCurrentID() == row->guid)
            if (auto *voice = qobject_cast<QNMessageOfVoiceCell *>(c.visibleMessageCell(i)))
                voice->startPlayAudio();
    }
}
