#pragma once

#include "KVContactItem.h"

#include <platform/ui/ViewController.h>

// The one-to-one chat screen. Until the chat issues build it, it keeps the conversation it was
// given (contact and chat type) and whether voice messages are offered, and shows the
// contact's name as its title.
class QNMT_BaseChatController : public platform::ViewController {
    Q_OBJECT
public:
    using platform::ViewController::ViewController;

    bool allowsSendVoice() const { return m_allowsSendVoice; }
    void setAllowsSendVoice(bool allows) { m_allowsSendVoice = allows; }

    // Takes the conversation (chat type 1: one-to-one); a loaded screen shows the new one.
    void configCurrentChatViewController(const KVContactItemPtr &contact, qint64 chatType);
    KVContactItemPtr contactItem() const { return m_contact; }
    qint64 chatType() const { return m_chatType; }

protected:
    void viewDidLoad() override;

private:
    void showContact();

    KVContactItemPtr m_contact;
    qint64 m_chatType = 0;
    bool m_allowsSendVoice = false;
};
