#include "QNMT_BaseChatController.h"

#include <platform/ui/BarItems.h>

void QNMT_BaseChatController::configCurrentChatViewController(const KVContactItemPtr &contact, qint64 chatType)
{
    m_contact = contact;
    m_chatType = chatType;
    if (isViewLoaded())
        showContact();
}

void QNMT_BaseChatController::viewDidLoad() { showContact(); }

void QNMT_BaseChatController::showContact()
{
    navigationItem()->setTitle(m_contact ? m_contact->nickname() : QString());
}
