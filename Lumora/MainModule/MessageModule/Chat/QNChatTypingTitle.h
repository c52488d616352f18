#pragma once

#include <platform/Cancelable.h>

#include <QtGlobal>

class QNMT_BaseChatController;
class QNChatNavigationBar;

// The chat screen's "对方正在输入" title: shown when the other side of this conversation types
// (not while editing), its dots stepping every 0.3 s, and the conversation's name back 3 s
// after the last report. Main thread; it lives and dies with its screen.
class QNChatTypingTitle {
public:
    static constexpr double kStepSeconds = 0.3;
    static constexpr double kHideSeconds = 3.0;

    QNChatTypingTitle(QNMT_BaseChatController &chat, QNChatNavigationBar &bar) : m_chat(chat), m_bar(bar) {}
    ~QNChatTypingTitle() { cancel(); }

    // The other side types in the conversation with this id.
    void typingReported(qint64 conversationId);
    void step();
    // The name comes back, when the title still shows the notice.
    void hide();
    void cancel();

private:
    QNMT_BaseChatController &m_chat;
    QNChatNavigationBar &m_bar;
    platform::Cancelable m_step;
    platform::Cancelable m_hide;
};
