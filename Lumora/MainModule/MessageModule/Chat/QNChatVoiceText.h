#pragma once

#include "KVAudioItem.h"
#include "KVMessageItem.h"

#include <platform/Cancelable.h>

#include <memory>

class KVVoiceTranslateManager;
class QNMT_BaseChatController;

// The chat screen's voice to text: the menu's "转文字" (after a one-time notice), a tap on a
// failed transcript, and the run of unread voices converted together; each row shows the
// conversion's state and stays in sight while its text grows. Main thread; it lives and dies
// with its screen.
class QNChatVoiceText {
public:
    explicit QNChatVoiceText(QNMT_BaseChatController &chat);
    ~QNChatVoiceText();

    // The menu's item on the selected row.
    void translateSelected();
    void begin(const KVMessageItemPtr &message);
    // The converter's report for one voice of the run.
    void status(qint64 status, const KVAudioItemPtr &audio, bool finish);
    bool isTranslating() const;

    // The converter of this screen, made on first use; clear() drops it and what it runs.
    KVVoiceTranslateManager *manager();
    void clear();
    void cancelPending() { m_scroll.cancel(); }

private:
    void keepRowVisible(qint64 row);

    QNMT_BaseChatController &m_chat;
    std::unique_ptr<KVVoiceTranslateManager> m_manager;
    platform::Cancelable m_scroll;
};
