#pragma once

#include "QNOtherBaseMessageCell.h"

namespace platform {
class ImageView;
class Label;
} // namespace platform

// The recall notice of the chat: "你撤回了一条消息" or "对方撤回了一条消息" in a pill centred
// across the row. A tap on it does nothing. Main thread.
class QNOtherMessageOfRedPacketCell : public QNOtherBaseMessageCell {
    Q_OBJECT
public:
    explicit QNOtherMessageOfRedPacketCell(Style style = Style::Default,
                                           const QString &reuseIdentifier = QStringLiteral("QNOtherMessageOfRedPacketCell"),
                                           QWidget *parent = nullptr);

    platform::ImageView *messageContentView() const { return m_messageContentView; }
    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::ImageView *redPacketIconView() const { return m_redPacketIconView; }

    void configOtherMessage(const KVMessageItemPtr &message, qint64 chatType, bool isEditing,
                            bool isChatSkinEnable) override;
    void contentTapGes() {}

protected:
    void layoutSubviews() override;

private:
    platform::ImageView *m_messageContentView = nullptr;
    platform::Label *m_titleLabel = nullptr;
    platform::ImageView *m_redPacketIconView = nullptr;
};
