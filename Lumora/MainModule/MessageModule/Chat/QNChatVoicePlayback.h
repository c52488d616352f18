#pragma once

#include "KVAudioItem.h"
#include "KVMessageItem.h"

class QNMT_BaseChatController;
class QNMessageOfVoiceCell;

// The chat screen's voice playback: a tap on a voice cell plays it (or, for an unread one of
// the other side, it and every later unread one of theirs, in order), a second tap stops it; the
// playing cell shows its animation and the rows played become read. Main thread; it lives and
// dies with its screen.
class QNChatVoicePlayback {
public:
    explicit QNChatVoicePlayback(QNMT_BaseChatController &chat) : m_chat(chat) {}

    void playVoiceOfCell(QNMessageOfVoiceCell *cell);
    // The player's reports for one voice played by hand, and for a run played on its own.
    void manualStatus(qint64 status, const KVAudioItemPtr &audio);
    void runStatus(qint64 status, const KVAudioItemPtr &audio, bool finish);
    // A voice message's file came: the row takes it, keeping what was read of it.
    void voiceDownloaded(const KVMessageItemPtr &message);

private:
    QNMT_BaseChatController &m_chat;
};
