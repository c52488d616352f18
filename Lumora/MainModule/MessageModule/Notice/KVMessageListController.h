#pragma once

#include "KVChatListItem.h"

#include <platform/ui/ViewController.h>

// The notice list of one notice group, titled with the group's name. Its rows come with the
// notices screen; until then it is an empty titled screen. Main thread.
class KVMessageListController : public platform::ViewController {
    Q_OBJECT
public:
    explicit KVMessageListController(const KVChatListItemPtr &messageGroup, QObject *parent = nullptr);

    KVChatListItemPtr messageGroup() const { return m_messageGroup; }

private:
    KVChatListItemPtr m_messageGroup;
};
