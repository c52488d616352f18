/*
 * Decides which actions a pressed message offers, shows them in a menu over the key window and
 * carries out copying, recalling and switching the voice output. A tapped item is handed to the
 * controller's runMenuItem, and run maps an item number to one of the controller's operations.
 * Recalling is asynchronous: the request goes to the conversation model, and an accepted answer is
 * applied to the row in the table or, if it is not there, to the stored message.
 */
#include "QNChatMessageMenu.h"

#include "KVAudioPlayer.h"
#include "KVChatCache.h"
#include "KVConversationModel.h"
#include "KVLocalizedHelper.h"
#include "KVMenuCtlView.h"
#include "KVProgressHUD.h"
#include "KVVoicePlayModeRemindView.h"
#include "QNBaseMessageCell.h"
#include "QNMT_BaseChatController.h"

#include <platform/Pasteboard.h>
#include <platform/UserDefaults.h>
#include <platform/ui/Window.h>

using namespace platform;

namespace {
// Accepts null. Rows of other categories share the table and get no menu, copy or recall through
// this check.
bool isMenuMessage(const KVMessageItemPtr &row) { return row && row->categoryType() == KVMessageCategoryTypeMessage; }
} // namespace

// The list depends on the type and on whether the message can still be recalled: a recallable text
// gives copy and revoke, while a picture past recall gives an empty list, for which showForCell
// opens no menu.
QList<qint64> QNChatMessageMenu::itemsForMessage(const KVMessageItemPtr &message) const
{
    using Chat = QNMT_BaseChatController;
    if (!isMenuMessage(message))
        return {};
    const bool recallable = KVConversationModel::isRecallable(message);
    QList<qint64> items;
    switch (message->msgType) {
    case KVMessageTypeText:
        items << Chat::MenuCopy;
        if (recallable)
            items << Chat::MenuRevoke;
        break;
    case KVMessageTypePicture:
    case KVMessageTypeLocation:
    case KVMessageTypeFile:
    case KVMessageTypeShortVideo:
        if (recallable)
            items << Chat::MenuRevoke;
        break;
    case KVMessageTypeVoice:
        // A set flag means the earpiece is in use, as switchVoicePlayMode writes it, so the item
        // offered is the other output: speaker when set, earpiece when not.
        items << (m_chat.links().defaults.boolForKey(KVUserDefaultsOfAudioPlayState) ? Chat::MenuSpeaker
                                                                                      : Chat::MenuEarpiece);
        // Voice to text is offered only while the status is none, empty or failed. Any other
        // status leaves the item out.
        if (message->voiceTranslateStatus == QNVoiceMessageTranslateStatusNone
            || message->voiceTranslateStatus == QNVoiceMessageTranslateStatusEmpty
            || message->voiceTranslateStatus == QNVoiceMessageTranslateStatusFail)
            items << Chat::MenuTranslate;
        if (recallable)
            items << Chat::MenuRevoke;
        break;
    default:
        break;
    }
    return items;
}

// Returns true on every path, even when no menu was opened.
bool QNChatMessageMenu::showForCell(QNBaseMessageCell *cell, const QRectF &rect)
{
    QNMT_BaseChatController &c = m_chat;
    c.configisUserOperateWithKeyboardState();
    const KVMessageItemPtr message = cell ? cell->message() : nullptr;
    if (!message)
        return true;
    const QString playing = KVAudioPlayer::audioPlayerCurrentID();
    // Stops the playback only if the pressed message is the one playing. The empty check keeps a
    // message without a guid from matching an empty player id.
    if (message->msgType == KVMessageTypeVoice && !playing.isEmpty() && playing == message->guid)
        KVAudioPlayer::stopAudio();
    const QList<qint64> items = itemsForMessage(message);
    if (items.isEmpty())
        return true;
    QStringList types;
    for (qint64 item : items)
        types << QString::number(item);
    Window *window = Window::keyWindow();
    if (!window)
        return true;
    auto *menu = new KVMenuCtlView(c.links().center);
    menu->setupItemTypes(types);
    // The rect is in the cell's coordinates, so its corner is mapped into the window. The size
    // carries over unchanged.
    const QPoint topLeft = cell->mapTo(window, rect.topLeft().toPoint());
    // The menu keeps this callback and may call it after the screen has gone, hence the guarded
    // pointer.
    QPointer<QNMT_BaseChatController> self(&c);
    menu->setMenuCtlClickItemBlock([self](qint64 item) {
        if (self)
            self->runMenuItem(item);
    });
    menu->setSuperView(window, QRectF(QPointF(topLeft), rect.size()));
    m_lastMenu = menu;
    return true;
}

void QNChatMessageMenu::run(qint64 item)
{
    using Chat = QNMT_BaseChatController;
    QNMT_BaseChatController &c = m_chat;
    switch (item) {
    case Chat::MenuCopy:
        c.operationCopy();
        break;
    case Chat::MenuForward:
        c.operationForward();
        break;
    case Chat::MenuRevoke:
        c.operationRevoke();
        break;
    case Chat::MenuTranslate:
        c.operationTranslateVoice();
        break;
    // Both items run the same operation, and itemsForMessage offers just one of them at a time.
    case Chat::MenuEarpiece:
    case Chat::MenuSpeaker:
        c.operationChangeVoicePlayType();
        break;
    case Chat::MenuMore:
        c.operationMore();
        break;
    default:
        break; // share, collect and delete do nothing here
    }
}

void QNChatMessageMenu::copySelected()
{
    const KVMessageItemPtr row = m_chat.selectedRow();
    if (!isMenuMessage(row))
        return;
    const QString text = KVChatCache::shared().contentCacheWithMessage(row, 0);
    // An empty text leaves the pasteboard's content alone.
    if (!text.isEmpty())
        Pasteboard::generalPasteboard().setString(text);
}

void QNChatMessageMenu::recallSelected()
{
    QNMT_BaseChatController &c = m_chat;
    const KVMessageItemPtr row = c.selectedRow();
    if (!isMenuMessage(row))
        return;
    // The row is found again by its guid when the answer comes: rows may have moved meanwhile.
    const QString guid = row->guid;
    // Kept beside the guid because storeRecalled needs both when the row is no longer in the
    // table.
    const qint64 msgid = row->msgid;
    kv_showQZJMessage(c.view(), kvLocalized(QStringLiteral("撤回中")));
    QPointer<QNMT_BaseChatController> self(&c);
    c.conversationModel().recall(guid, msgid, [self, guid, msgid](bool accepted, const QString &reason) {
        if (!self)
            return;
        // A refusal puts the reason in place of the progress notice for 1.2 seconds and leaves the
        // row untouched. Acceptance hides the notice before the row is turned.
        if (!accepted) {
            kv_showError(self->view(), reason, 1.2);
            return;
        }
        kv_hideHUD(self->view());
        self->m_menu.recalled(guid, msgid);
    });
}

void QNChatMessageMenu::recalled(const QString &guid, qint64 msgid)
{
    QNMT_BaseChatController &c = m_chat;
    const qint64 row = c.searchMessageIndexWithGuid(guid);
    if (row >= 0) {
        // A recall push that came first has turned the row already.
        if (isMenuMessage(c.messageArray().at(row)))
            c.revokeOneMessage(IndexPath{0, row});
        // A row that was found ends here even if it had been turned before, so storeRecalled runs
        // only for a guid missing from the table.
        return;
    }
    c.conversationModel().storeRecalled(guid, msgid);
}

void QNChatMessageMenu::switchVoicePlayMode()
{
    UserDefaults &defaults = m_chat.links().defaults;
    // Flips the stored flag: false becomes true, the earpiece. The tip below names the mode just
    // entered, and the next voice menu reads the same key.
    const bool earpiece = !defaults.boolForKey(KVUserDefaultsOfAudioPlayState);
    defaults.setValue(KVUserDefaultsOfAudioPlayState, earpiece);
    defaults.synchronize();
    auto *tip = earpiece ? new KVVoicePlayModeRemindView(QStringLiteral("icon_audioPlay_status_playrecord_mode"),
                                                         kvLocalized(QStringLiteral("当前为听筒播放模式")))
                         : new KVVoicePlayModeRemindView(QStringLiteral("icon_audioPlay_status_playback_mode"),
                                                         kvLocalized(QStringLiteral("当前为扬声器播放模式")));
    tip->showWithSuperView(m_chat.view(), 1.5);
}
