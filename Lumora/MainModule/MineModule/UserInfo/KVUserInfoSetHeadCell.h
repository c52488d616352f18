#pragma once

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <platform/ui/TableViewCell.h>

#include <QPointer>

// The avatar row of the personal information screen: "头像" and the round avatar; 90 high.
// Main thread.
class KVUserInfoSetHeadCell : public platform::TableViewCell {
    Q_OBJECT
public:
    static constexpr double kAvatarSide = 66;

    explicit KVUserInfoSetHeadCell(Style style = Style::Default,
                                   const QString &reuseIdentifier = QStringLiteral("KVUserInfoSetHeadCell"),
                                   QWidget *parent = nullptr);

    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::ImageView *avatarView() const { return m_avatarView; }
    platform::ImageView *mAccessoryView() const { return m_accessoryView; }

    // The current account's avatar (the placeholder without one).
    void configAvatarCell();

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::Label> m_titleLabel;
    QPointer<platform::ImageView> m_avatarView;
    QPointer<platform::ImageView> m_accessoryView;
};
