/*
 * Converts voice messages to text through a converter that is made on first use. begin() either
 * shows a text that is already there or hands a run of voices to the converter, whose reports come
 * back through the controller to status(). That method writes the state and text into the row's
 * message, reloads the row and has keepRowVisible() scroll to it when needed. Since the rows can
 * change while a conversion runs, each report finds its row again by guid.
 */
#include "QNChatVoiceText.h"

#include "KVConversationModel.h"
#include "KVLocalizedHelper.h"
#include "KVVoiceTranslateManager.h"
#include "QNMT_BaseChatController.h"
#include "QNMessageInputView.h"

#include <platform/Device.h>
#include <platform/DispatchQueue.h>
#include <platform/UserDefaults.h>
#include <platform/ui/AlertController.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/PopupAlertController.h>
#include <platform/ui/Style.h>
#include <platform/ui/TableView.h>

#include <QPointer>

using namespace platform;

QNChatVoiceText::QNChatVoiceText(QNMT_BaseChatController &chat) : m_chat(chat) {}

QNChatVoiceText::~QNChatVoiceText()
{
    m_scroll.cancel();
    clear();
}

KVVoiceTranslateManager *QNChatVoiceText::manager()
{
    if (!m_manager)
        m_manager = std::make_unique<KVVoiceTranslateManager>();
    return m_manager.get();
}

void QNChatVoiceText::clear()
{
    // Moving the converter out first leaves m_manager empty before clearManager() runs, so a call
    // back into this class meanwhile sees no conversion running, and a second clear() does
    // nothing.
    if (auto manager = std::move(m_manager))
        manager->clearManager();
}

bool QNChatVoiceText::isTranslating() const { return m_manager && m_manager->translating(); }

void QNChatVoiceText::translateSelected()
{
    QNMT_BaseChatController &c = m_chat;
    c.resetInputView();
    const KVMessageItemPtr row = c.selectedRow();
    if (!row || row->categoryType() != KVMessageCategoryTypeMessage)
        return;
    // The stored flag is set by the notice's button, so until that is tapped each use shows the
    // notice again, and the conversion starts from the button instead of here.
    if (c.links().defaults.boolForKey(KVUserDefaultsOfTranslateVoiceAlert)) {
        c.beginTranslateVoiceWithMessage(row);
        c.calcuteCurrentUnReadTopAudioCell();
        return;
    }
    PopupAlertController *alert = c.factoryCommonAlertCtl(
        kvLocalized(QStringLiteral("长按语音消息后选择“转文字”，此功能目前仅可以转换普通话，结果仅供参考")));
    QPointer<QNMT_BaseChatController> self(&c);
    auto *ok = new AlertAction(kvLocalized(QStringLiteral("我知道了")), AlertAction::Style::Default, [self](AlertAction *) {
        if (!self)
            return;
        // The selection is read again at the tap, as the rows may have changed while the notice
        // was up; with no row selected, only the flag is stored.
        if (const KVMessageItemPtr selected = self->selectedRow()) {
            self->beginTranslateVoiceWithMessage(selected);
            self->calcuteCurrentUnReadTopAudioCell();
        }
        self->links().defaults.setValue(KVUserDefaultsOfTranslateVoiceAlert, true);
        self->links().defaults.synchronize();
    });
    alert->addAction(ok);
    if (Button *button = alert->buttonForAction(ok)) {
        button->setTitleColor(QColor(QStringLiteral("#5B6A91")));
        button->titleLabel()->setFont(systemFont(16, QFont::Bold));
    }
    c.presentViewController(alert, true);
}

void QNChatVoiceText::keepRowVisible(qint64 row)
{
    QNMT_BaseChatController &c = m_chat;
    TableView *table = c.messageTableView();
    if (!table || row < 0 || row >= c.messageArray().size())
        return;
    // The last row skips the measuring and is scrolled to in any case. Other rows are scrolled
    // only when their bottom edge lies below the limit.
    if (row != c.messageArray().size() - 1) {
        const QRectF rect = table->rectForRowAtIndexPath(IndexPath{0, row});
        // The row's rectangle is in content coordinates, so the scroll offset comes off first: a
        // bottom of 1500 at an offset of 900 is 600 within the table, which is then mapped into
        // the screen's view.
        const QPointF bottomInView = table->mapTo(c.view(), QPoint(0, int(rect.bottom() - table->contentOffset().y())));
        const double screenHeight = Device::current().screen().size.height();
        const double topMenu = c.messageInputView() && c.messageInputView()->topMenuDisplay() ? 40 : 0;
        // With a screen height of 800, a status bar of 40, a bottom inset of 30 and the top menu
        // shown, the limit is 800 - 40 - 30 - 53 - 40 = 637.
        const double limit = screenHeight - statusBarHeight() - chatHomeIndicatorInset() - 53 - topMenu;
        if (bottomInView.y() <= limit)
            return;
    }
    QPointer<QNMT_BaseChatController> self(&c);
    // The table and the row count are checked again when the delay ends, because a conversation
    // switch may have left fewer rows by then.
    m_scroll = mainQueue().after(0.1, [self, row] {
        if (self && self->messageTableView() && row < self->messageArray().size())
            self->messageTableView()->scrollToRowAtIndexPath(IndexPath{0, row}, TableView::ScrollPosition::Bottom, true);
    });
}

void QNChatVoiceText::begin(const KVMessageItemPtr &message)
{
    QNMT_BaseChatController &c = m_chat;
    if (!message)
        return;
    // A voice that already has its text needs no converter: the status is set to success and the
    // selected row is redrawn to show it.
    if (!message->voiceTranslateText.isEmpty()) {
        message->voiceTranslateStatus = QNVoiceMessageTranslateStatusSuccess;
        const qint64 row = c.menuControllerSelectedIndexPath().row;
        if (row >= 0 && row < c.messageArray().size()) {
            if (TableView *table = c.messageTableView())
                table->reloadRowsAtIndexPaths({IndexPath{0, row}}, TableView::RowAnimation::None);
            keepRowVisible(row);
        }
        return;
    }
    QList<KVAudioItemPtr> list;
    for (const KVMessageItemPtr &row : KVConversationModel::voiceTranslateRun(c.messageArray(), message))
        list.append(KVAudioItem::factoryAudioWithMessage(row));
    QPointer<QNMT_BaseChatController> self(&c);
    manager()->translateVoiceWithList(list, [self](bool finish, qint64 status, const KVAudioItemPtr &audio) {
        if (self)
            self->aotoTranslateVoiceWithStatus(status, audio, finish);
    });
}

void QNChatVoiceText::status(qint64 status, const KVAudioItemPtr &audio, bool finish)
{
    QNMT_BaseChatController &c = m_chat;
    const qint64 row = audio ? c.searchMessageIndexWithGuid(audio->guid) : -1;
    if (row < 0)
        return;
    const KVMessageItemPtr message = c.messageArray().at(row);
    TableView *table = c.messageTableView();
    const auto reloadRow = [&] {
        if (table)
            table->reloadRowsAtIndexPaths({IndexPath{0, row}}, TableView::RowAnimation::None);
    };
    switch (status) {
    case KVVoiceTranslateManager::Begins:
        message->voiceTranslateStatus = QNVoiceMessageTranslateStatusRunning;
        reloadRow();
        keepRowVisible(row);
        break;
    case KVVoiceTranslateManager::Done:
        // Turning the other side's voice into text counts as having heard it, so it is marked read
        // just as a played one is.
        if (!message->isMyMsg && !message->isRead)
            c.readMessage(message, IndexPath{0, row});
        message->voiceTranslateText = audio->translateText;
        // An empty result is kept apart from a failure: the converter finished but found no words.
        // Text and status are both set before the message is stored.
        message->voiceTranslateStatus =
            audio->translateText.isEmpty() ? QNVoiceMessageTranslateStatusEmpty : QNVoiceMessageTranslateStatusSuccess;
        c.conversationModel().storeVoiceText(message);
        reloadRow();
        keepRowVisible(row);
        break;
    case KVVoiceTranslateManager::Dropped:
        message->voiceTranslateStatus = QNVoiceMessageTranslateStatusNone;
        reloadRow();
        break;
    case KVVoiceTranslateManager::RecognitionFailed:
        message->voiceTranslateStatus = QNVoiceMessageTranslateStatusFail;
        reloadRow();
        break;
    default:
        break;
    }
    if (finish)
        c.calcuteCurrentUnReadTopAudioCell();
}
