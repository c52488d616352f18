/*
 * Stores the message and the binding's flags for the rows built on it, and gives them a clear,
 * unselectable look.
 */
#include "QNOtherBaseMessageCell.h"

QNOtherBaseMessageCell::QNOtherBaseMessageCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    setBackgroundColor(Qt::transparent);
    setSelectionStyle(SelectionStyle::None);
    // The huge right inset leaves no width for a separator line.
    setSeparatorInset(platform::EdgeInsets{0, 0, 0, 100000});
}

void QNOtherBaseMessageCell::configOtherMessage(const KVMessageItemPtr &message, qint64 chatType, bool isEditing,
                                                bool isChatSkinEnable)
{
    Q_UNUSED(isChatSkinEnable);
    m_chatType = chatType;
    m_message = message;
    // A row without a message counts as not one's own.
    m_isMyMessage = message && message->isMyMsg;
    m_isEditing = isEditing;
}
