#pragma once

#include "KVMessageItem.h"

#include <platform/ui/TableViewCell.h>

// The base of the chat's centred rows (time separators and recall notices): it keeps the row
// item and the binding's chat type and editing state. The rows never talk back. Main thread.
class QNOtherBaseMessageCell : public platform::TableViewCell {
    Q_OBJECT
public:
    explicit QNOtherBaseMessageCell(Style style = Style::Default, const QString &reuseIdentifier = {},
                                    QWidget *parent = nullptr);

    KVMessageItemPtr message() const { return m_message; }
    qint64 chatType() const { return m_chatType; }
    bool isMyMessage() const { return m_isMyMessage; }
    bool isEditing() const { return m_isEditing; }

    // Keeps the row item; subclasses call this first and then draw. The chat-skin flag (the chat
    // has a background picture) is applied by the subclass at once, not kept.
    virtual void configOtherMessage(const KVMessageItemPtr &message, qint64 chatType, bool isEditing,
                                    bool isChatSkinEnable);

private:
    KVMessageItemPtr m_message;
    qint64 m_chatType = 0;
    bool m_isMyMessage = false;
    bool m_isEditing = false;
};
