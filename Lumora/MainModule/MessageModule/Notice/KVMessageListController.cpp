#include "KVMessageListController.h"

KVMessageListController::KVMessageListController(const KVChatListItemPtr &messageGroup, QObject *parent)
    : platform::ViewController(parent), m_messageGroup(messageGroup)
{
    setHidesBottomBarWhenPushed(true);
    if (messageGroup)
        setTitle(messageGroup->nickname);
}
