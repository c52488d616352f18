#include "QNSendMessageManagerDelegate.h"

#include "QNSendMessageManager.h"

QNSendMessageManagerDelegate::~QNSendMessageManagerDelegate()
{
    auto &manager = QNSendMessageManager::shared();
    if (manager.sendCommonMessageDelegate() == this)
        manager.setSendCommonMessageDelegate(nullptr);
}
