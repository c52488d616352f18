#pragma once

#include "KVChatListItem.h"

#include <platform/ui/TableViewCell.h>

namespace platform {
class ImageView;
class Label;
} // namespace platform

// A row of the chat screen's side list of recent conversations: avatar, name below it and an
// unread badge on the avatar's corner (a count, or "1" for a conversation marked unread). The
// same cell can stand as the side list's header, which is never selected. Laid out in code.
// Main thread.
class QNRecentContactCell : public platform::TableViewCell {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 76;

    explicit QNRecentContactCell(Style style = Style::Default,
                                 const QString &reuseIdentifier = QStringLiteral("QNRecentContactCell"),
                                 QWidget *parent = nullptr);

    void prepareForReuse() override;
    void configWithUser(const KVChatListItemPtr &item);
    void configCellHeadView(const KVChatListItem &item);
    void configUnReadCount(const KVChatListItem &item);

    platform::ImageView *hdIcon() const { return m_hdIcon; }
    platform::Label *nameLabel() const { return m_nameLabel; }
    platform::Label *numL() const { return m_numL; }
    platform::ImageView *numberBackgroudView() const { return m_numberBackgroudView; }
    // The widths of the badge body and of the count.
    double numberBackgroudViewWidth() const { return m_numberBackgroudViewWidth; }
    double numLWidth() const { return m_numLWidth; }
    // A picture the header use sets.
    platform::ImageView *mPlaceView() const { return m_mPlaceView; }
    // Always hidden.
    platform::ImageView *mLogoImageView() const { return m_mLogoImageView; }
    // Made hidden and never shown.
    platform::ImageView *oaRedPointImageView() const { return m_oaRedPointImageView; }
    bool isHeaderView() const { return m_isHeaderView; }
    void setIsHeaderView(bool header) { m_isHeaderView = header; }

protected:
    void layoutSubviews() override;
    // The header use takes the touch itself, so it cannot be selected.
    void mousePressEvent(QMouseEvent *event) override;

private:
    void awakeFromNib();

    platform::ImageView *m_hdIcon;
    platform::Label *m_nameLabel;
    platform::Label *m_numL;
    platform::ImageView *m_numberBackgroudView;
    platform::ImageView *m_mPlaceView;
    platform::ImageView *m_mLogoImageView;
    platform::ImageView *m_oaRedPointImageView = nullptr;
    double m_numberBackgroudViewWidth = 13;
    double m_numLWidth = 13;
    bool m_isHeaderView = false;
};
