#pragma once

#include <QString>

// Kinds of parts of a chat text; in the stored text as their decimal numbers.
enum QNMessageSplitType : quint64 {
    QNMessageSplitTypeText = 0,
    QNMessageSplitTypeEmoji = 2,
    QNMessageSplitTypeImageSize = 3,
    QNMessageSplitTypeReply = 9,
    QNMessageSplitTypeMention = 10,
};

// One piece of an input cut into parts. A null text is absent (left out when encoded); an empty
// one is written.
struct QNMessageSplitItem {
    quint64 messageSplitType = QNMessageSplitTypeText;
    QString content;    // 0 plain text, 2 emoji name, 9 quoted summary
    QString atUid;      // 10 mentioned user id; 9 sender of the quoted message
    QString atName;     // 10 mentioned name
    QString applyMsgid; // 9 id of the quoted message
    QString applyTime;  // 9 its time, seconds since 1970 as decimal text

    bool operator==(const QNMessageSplitItem &) const = default;
};
