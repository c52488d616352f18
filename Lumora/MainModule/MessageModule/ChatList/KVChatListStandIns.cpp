#include "KVChatListStandIns.h"

void KVControllerPushHelper::chatViewCtlWithContactItem(const KVContactItemPtr &, platform::NavigationController *, bool)
{
}
