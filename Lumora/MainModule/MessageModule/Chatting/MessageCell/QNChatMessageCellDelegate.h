#pragma once

#include "KVMessageItem.h"

#include <platform/ui/Geometry.h>

#include <QRectF>

class QNBaseMessageCell;

// Receives what the user does on a message cell: taps, double taps and long presses on the
// avatar and the bubble, the send-state buttons and the voice-to-text controls. The chat
// screen's gesture manager answers it; the cells use no result. Main thread.
class QNChatMessageCellDelegate {
public:
    virtual ~QNChatMessageCellDelegate() = default;

    virtual void messageCellDidClickAvatorView(bool isMyMessage, qint64 chatType, const KVMessageItemPtr &message) = 0;
    virtual void messageCellDidLongPressAvatorView(const KVMessageItemPtr &message, qint64 chatType) = 0;
    virtual void messageCellDidSingleTap(const KVMessageItemPtr &message, QNBaseMessageCell *messageCell) = 0;
    virtual void messageCellDidSingleTapApplyMessage(const KVMessageItemPtr &message) = 0;
    virtual void messageCellDidDoubleTap(const KVMessageItemPtr &message, bool isTranslate) = 0;
    virtual void messageCellDidClickTranslateAudioMessage(const KVMessageItemPtr &message,
                                                          const platform::IndexPath &index) = 0;
    virtual void messageCellDidLongPress(QNBaseMessageCell *cell, const platform::IndexPath &indexPath,
                                         const QRectF &rect) = 0;
    virtual void messageCellDidClickResendBtn(const KVMessageItemPtr &message) = 0;
    virtual void messageCellDidClicCancelBtn(const KVMessageItemPtr &message) = 0;
    virtual void messageCellDidRetryTranslate(const KVMessageItemPtr &message, const platform::IndexPath &index) = 0;
};
