#pragma once

#include "KVChatListItem.h"

#include <platform/ui/TableViewCell.h>

#include <QPointer>

class QNBubbleButton;
namespace platform {
class ImageView;
class Label;
class View;
} // namespace platform

// The 72-point row of the conversation list: avatar, name, time, the last message's summary
// (with a red "[草稿] " before a draft), the last message's send state, and the unread state: a
// count bubble that can be dragged away for a conversation, a red dot for a notice group.
// Subviews are placed with explicit frames; the send state and the bubble move the summary's
// edges per row. Reads the item, never writes it. Main thread.
class KVChatListCell : public platform::TableViewCell {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 72;
    static QString cellReuseIdentifier() { return QStringLiteral("KVChatListCell"); }

    explicit KVChatListCell(Style style = Style::Default, const QString &reuseIdentifier = cellReuseIdentifier(),
                            QWidget *parent = nullptr);
    ~KVChatListCell() override;

    // Background, avatar and name, summary and time, send state, unread state, in that order.
    void configForChatItem(const KVChatListItemPtr &item);
    void configBgColorForItem(const KVChatListItem &item);
    void configAvatorAndNameForItem(const KVChatListItem &item);
    void configContentAndDateForItem(const KVChatListItem &item);
    void configSendStateForItem(const KVChatListItem &item);
    void configUnReadCountForItem(const KVChatListItem &item);

    platform::ImageView *avatarView() const { return m_avatarView; }
    platform::Label *nameLabel() const { return m_nameLabel; }
    platform::Label *dateLabel() const { return m_dateLabel; }
    platform::Label *contentLabel() const { return m_contentLabel; }
    // Made on first use.
    platform::ImageView *sendStateView();
    platform::View *redPointView();
    QNBubbleButton *bombButton();

    // The summary's edges as set for the row: its left edge from the avatar's right edge (12,
    // or 36 beside a send-state icon) and its right edge from the row's (-15, or -45 beside a
    // bubble).
    double contentLeadingFromAvatar() const { return m_contentLeading; }
    double contentTrailing() const { return m_contentTrailing; }

    // Shows the picture of the avatar's address on the view, the placeholder until it comes.
    static void loadAvatar(platform::ImageView *view, const QString &avatarUrl, const QImage &placeholder);

protected:
    void layoutSubviews() override;

private:
    void setupViews();

    platform::ImageView *m_avatarView = nullptr;
    platform::Label *m_nameLabel = nullptr;
    platform::Label *m_dateLabel = nullptr;
    platform::Label *m_contentLabel = nullptr;
    platform::ImageView *m_sendStateView = nullptr;
    platform::View *m_redPointView = nullptr;
    QNBubbleButton *m_bombButton = nullptr;
    double m_contentLeading = 12;
    double m_contentTrailing = -15;
};
