#pragma once

#include <platform/Cancelable.h>

class QNMT_BaseChatController;
namespace platform {
struct IndexPath;
}

// The chat screen's side list of conversations: filled from the conversation model while it is
// shown (at once, or 0.3 s after the first of several changes), and a row picked there switches
// the screen to that conversation in place. Main thread; it lives and dies with its screen.
class QNChatSideList {
public:
    static constexpr double kReloadDelay = 0.3;

    explicit QNChatSideList(QNMT_BaseChatController &chat) : m_chat(chat) {}
    ~QNChatSideList() { cancel(); }

    void reload();
    void reloadLater();
    void select(const platform::IndexPath &indexPath);
    void cancel() { m_reload.cancel(); }

private:
    QNMT_BaseChatController &m_chat;
    bool m_reloadQueued = false;
    platform::Cancelable m_reload;
};
