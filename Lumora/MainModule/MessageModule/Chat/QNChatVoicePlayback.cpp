/*
 * Turns a tap on a voice cell into a download, a stop, a single play or a run, and turns the
 * player's reports into cell animation and read marks. The player's callbacks hold the controller
 * weakly and return through it to manualStatus() or runStatus(). Tap and report are tied together
 * by the controller's current cell, whose animation is running, and by the message guid, which
 * finds the row again.
 */
#include "QNChatVoicePlayback.h"

#include "KVAudioPlayer.h"
#include "KVChatLoadManager.h"
#include "KVConversationModel.h"
#include "QNMT_BaseChatController.h"
#include "QNMessageOfVoiceCell.h"

#include <platform/ui/TableView.h>

#include <QFileInfo>
#include <QPointer>

using platform::IndexPath;

void QNChatVoicePlayback::playVoiceOfCell(QNMessageOfVoiceCell *cell)
{
    QNMT_BaseChatController &c = m_chat;
    const KVMessageItemPtr message = cell ? cell->message() : nullptr;
    if (!message)
        return;
    const std::optional<IndexPath> index = c.messageTableView() ? c.messageTableView()->indexPathForCell(cell) : std::nullopt;
    // With no file on disk but an address to load it from, the tap only starts the load.
    // voiceDownloaded() later updates the row without playing it.
    if (!QFileInfo(message->filepath()).isFile() && !message->fileurl.isEmpty()) {
        c.links().voiceLoads.loadAudioMessage(message);
        return;
    }
    const QString playing = KVAudioPlayer::audioPlayerCurrentID();
    if (!playing.isEmpty() && playing == message->guid) {
        KVAudioPlayer::stopAudio();
        return;
    }
    KVAudioPlayer::stopAudio();
    // Ending the old animation and clearing the current cell here means that a later stop report
    // for the old voice finds nothing left to do.
    if (QNMessageOfVoiceCell *current = c.currentCell()) {
        current->stopPlayAudio();
        c.setCurrentCell(nullptr);
    }
    QPointer<QNMT_BaseChatController> self(&c);
    if (message->isMyMsg || c.isVoiceRead(message)) {
        KVAudioPlayer::playAudioWithAudio(KVAudioItem::factoryAudioWithMessage(message),
                                          [self](bool finish, qint64 status, const KVAudioItemPtr &audio) {
                                              if (self)
                                                  self->manualAudioPlayWithStatus(status, audio, finish);
                                          });
        return;
    }
    // An unread voice of the other side: it and every later unread voice of theirs, in order.
    QList<KVAudioItemPtr> list;
    for (const KVMessageItemPtr &row : KVConversationModel::voicePlaybackRun(c.messageArray(), message))
        list.append(KVAudioItem::factoryAudioWithMessage(row));
    KVAudioPlayer::playAudiosWithList(list, [self](bool finish, qint64 status, const KVAudioItemPtr &audio) {
        if (self)
            self->aotoAudioPlayWithStatus(status, audio, finish);
    });
    // The tapped voice is marked read at once; the later ones of the run are marked in runStatus()
    // when each of them starts.
    if (index)
        c.readMessage(message, *index);
}

void QNChatVoicePlayback::manualStatus(qint64 status, const KVAudioItemPtr &audio)
{
    QNMT_BaseChatController &c = m_chat;
    if (status == KVAudioPlayer::Started) {
        const qint64 row = audio ? c.searchMessageIndexWithGuid(audio->guid) : -1;
        if (row >= 0) {
            if (auto *cell = qobject_cast<QNMessageOfVoiceCell *>(c.visibleMessageCell(row))) {
                const KVMessageItemPtr message = cell->message();
                if (message && !message->isMyMsg && QFileInfo(message->filepath()).isFile()) {
                    c.readMessage(message, IndexPath{0, row});
                    c.messageArray()[row] = message;
                    cell->configChateMessageCell(message, IndexPath{0, row}, c.chatType(), c.isEditingState());
                }
                cell->startPlayAudio();
                c.setCurrentCell(cell);
            }
        }
    } else if (QNMessageOfVoiceCell *current = c.currentCell()) {
        // The guid is compared because another voice may have become current since; its animation
        // must go on when the report is about the earlier one.
        if (audio && current->message() && current->message()->guid == audio->guid) {
            current->stopPlayAudio();
            c.setCurrentCell(nullptr);
        }
    }
    c.calcuteCurrentUnReadTopAudioCell();
}

void QNChatVoicePlayback::runStatus(qint64 status, const KVAudioItemPtr &audio, bool finish)
{
    QNMT_BaseChatController &c = m_chat;
    if (status == KVAudioPlayer::Started) {
        const qint64 row = audio ? c.searchMessageIndexWithGuid(audio->guid) : -1;
        if (row >= 0) {
            // Unlike manualStatus(), this marks the row read even when its cell is out of sight,
            // since a run moves on without a tap.
            const KVMessageItemPtr message = c.messageArray().at(row);
            c.readMessage(message, IndexPath{0, row});
            c.messageArray()[row] = message;
            if (auto *cell = qobject_cast<QNMessageOfVoiceCell *>(c.visibleMessageCell(row))) {
                cell->configChateMessageCell(message, IndexPath{0, row}, c.chatType(), c.isEditingState());
                cell->startPlayAudio();
                c.setCurrentCell(cell);
            }
        }
        c.calcuteCurrentUnReadTopAudioCell();
    } else if (status == KVAudioPlayer::PlayedToEnd || status == KVAudioPlayer::Stopped) {
        QNMessageOfVoiceCell *current = c.currentCell();
        if (current && audio && current->message() && current->message()->guid == audio->guid) {
            current->stopPlayAudio();
            c.setCurrentCell(nullptr);
        }
        // A stop inside a run leaves the recount to the next start; the report with finish set has
        // no next start, so it recounts here.
        if (finish)
            c.calcuteCurrentUnReadTopAudioCell();
    }
}

void QNChatVoicePlayback::voiceDownloaded(const KVMessageItemPtr &message)
{
    QNMT_BaseChatController &c = m_chat;
    if (!message)
        return;
    QList<KVMessageItemPtr> &rows = c.messageArray();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const KVMessageItemPtr row = rows.at(i);
        if (!row || row->categoryType() != KVMessageCategoryTypeMessage || row->guid != message->guid
            || row->msgType != KVMessageTypeVoice)
            continue;
        // The row gets a changed copy, so the object that came with the notice keeps its own
        // flags. If the row has isRead true and the downloaded message has false, the copy says
        // true and the voice does not turn unread again.
        auto updated = std::make_shared<KVMessageItem>(*message);
        updated->isRead = row->isRead;
        updated->viewed = row->viewed;
        rows[i] = updated;
        if (qobject_cast<QNMessageOfVoiceCell *>(c.visibleMessageCell(i)))
            c.reconfigureRow(i, c.isEditingState());
        return;
    }
}
