/*
 * Gathers the process-wide services and the account's links that the message screens are built
 * with. Its account object keeps no state: each method looks up the shared manager when it is
 * called and passes the request on. Screens built from separate ofApp calls therefore work on the
 * same managers and the same account object.
 */
#include "KVChatLinks.h"

#include "KVAppSettings.h"
#include "KVChatLoadManager.h"
#include "KVKeyboardManager.h"
#include "KVLocalizedHelper.h"
#include "KVMessageParserManager.h"
#include "KVMessageReadManager.h"
#include "KVPhotoPickerThumbnails.h"
#include "QNMessageCellGestureManager.h"
#include "QNSendMessageManager.h"

#include <platform/Application.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <platform/ui/Keyboard.h>

namespace {

// Each call reaches the account session current at that moment.
class CurrentAccount final : public KVChatAccount {
public:
    void markRead(const KVMessageItemPtr &message) override { KVMessageReadManager::shared().insertRecordForRead(message); }
    void clearUnread(qint32 chatId, qint64 upToMsgid, quint64 categoryType) override
    {
        KVMessageReadManager::shared().clearChatUserReceivedMessageCountWithContactId(chatId, upToMsgid, categoryType);
    }
    QNSendMessageManagerDelegate *sendDelegate() override
    {
        return QNSendMessageManager::shared().sendCommonMessageDelegate();
    }
    void setSendDelegate(QNSendMessageManagerDelegate *delegate) override
    {
        QNSendMessageManager::shared().setSendCommonMessageDelegate(delegate);
    }
    // The state is converted to a number here; content that is not a number comes out as 0, the
    // same value as a sync holding the parser.
    qint64 parserState() override { return KVMessageParserManager::shared().parserState().toLongLong(); }
};

} // namespace

KVChatLinks KVChatLinks::ofApp()
{
    // One instance serves every KVChatLinks made here. It can be kept for the whole process
    // because it remembers nothing about an account.
    static const std::shared_ptr<KVChatAccount> account = std::make_shared<CurrentAccount>();
    // The values are matched to the struct's fields by position, so a field moved or inserted in
    // KVChatLinks must be moved or inserted here as well.
    return KVChatLinks{KVConversationLinks::ofCurrentAccount(),
                       account,
                       platform::NotificationCenter::defaultCenter(),
                       platform::UserDefaults::standard(),
                       platform::Application::shared(),
                       platform::Keyboard::shared(),
                       KVKeyboardManager::sharedManager(),
                       KVLocalizedHelper::shared(),
                       KVAppSettings::shared(),
                       QNMessageCellGestureManager::sharedManager(),
                       KVChatLoadManager::shared(),
                       KVPhotoPickerThumbnails::shared()};
}
