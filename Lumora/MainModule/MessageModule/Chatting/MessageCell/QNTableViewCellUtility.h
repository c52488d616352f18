#pragma once

#include "KVMessageItem.h"

#include <platform/ui/Geometry.h>

class QNBaseMessageCell;

namespace platform {
class TableView;
}

// The one place that maps a chat message to the cell that draws it and to its row's height,
// and that turns file sizes and file states into texts. The heights rest on the same measures
// as the cells' layouts (bubble top inset, text widths from the screen's width, the display
// cache's text sizes), so rows and cells agree. Main thread.
class QNTableViewCellUtility {
public:
    // A cell of the message's class from the table's reuse queue, else a new one whose reuse
    // identifier is the class name. The index path is not used.
    static QNBaseMessageCell *dequeueReusableQNMessageCellWithMessage(const KVMessageItemPtr &message,
                                                                       const platform::IndexPath &indexPath,
                                                                       platform::TableView *tableView);
    // The class name (and reuse identifier) of the message's cell.
    static QString cellIdentifierWithMessage(const KVMessageItemPtr &message);
    static double heightForRowWithMessage(const KVMessageItemPtr &message, qint64 chatType);
    // "512B", "1.50KB", "5.00M" (fractions in single precision).
    static QString translateDisplayFileSize(qint64 size);
    // An own file's send state, a received file's download state; none for an own file in an
    // unknown state.
    static QString backtrackFileSendState(const KVMessageItemPtr &message);

    // The widths the text and voice cells lay out their texts in (the same for rows and cells).
    static qint32 textMaxWidth();
    static qint32 voiceTextMaxWidth();
};
