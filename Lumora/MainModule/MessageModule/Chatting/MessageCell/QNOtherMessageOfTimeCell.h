#pragma once

#include "QNOtherBaseMessageCell.h"

namespace platform {
class ImageView;
class Label;
} // namespace platform

// The time separator of the chat: the time of the row item in a small pill centred across
// the row ("今天 09:05" today, "03-07 14:30" on any other day). Main thread.
class QNOtherMessageOfTimeCell : public QNOtherBaseMessageCell {
    Q_OBJECT
public:
    static constexpr double kPillHeight = 20;
    static constexpr double kPillMaxWidth = 150;

    explicit QNOtherMessageOfTimeCell(Style style = Style::Default,
                                      const QString &reuseIdentifier = QStringLiteral("QNOtherMessageOfTimeCell"),
                                      QWidget *parent = nullptr);

    platform::ImageView *timeBackgroundView() const { return m_timeBackgroundView; }
    platform::Label *timeLabel() const { return m_timeLabel; }

    void configOtherMessage(const KVMessageItemPtr &message, qint64 chatType, bool isEditing,
                            bool isChatSkinEnable) override;

    // The text of a time row dated at that instant, against now on the platform clock in its
    // time zone.
    static QString displayTimeText(const QDateTime &date);

protected:
    void layoutSubviews() override;

private:
    platform::ImageView *m_timeBackgroundView = nullptr;
    platform::Label *m_timeLabel = nullptr;
};
