#pragma once

#include <QString>

class QNMT_BaseChatController;
namespace platform {
class Button;
}

// The chat screen's edit mode: the menu's "更多" selects the row and shows the edit bar, its
// buttons run (delete asks first), cancelling clears the selection. Main thread; it lives and
// dies with its screen.
class QNChatEditMode {
public:
    explicit QNChatEditMode(QNMT_BaseChatController &chat) : m_chat(chat) {}

    void begin();
    void barButtonClicked(platform::Button *button);
    void askToDelete();
    // The deletion confirmed: the selected messages' ids, joined by ",".
    QString selectedIds() const;
    void cancel();

private:
    QNMT_BaseChatController &m_chat;
};
