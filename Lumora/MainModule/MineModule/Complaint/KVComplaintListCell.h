#pragma once

#include "KVComplaintListItem.h"

#include <platform/ui/AttributedString.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/TableViewCell.h>

#include <QPointer>

// One complaint: the interpreter's picture (placeholder until it arrives or when it fails),
// "与<name>通话", the refund at the right (refunds only), the call's date, and the complaint's
// date, length, reason and outcome coloured by state. Its height follows the reason. Main thread.
class KVComplaintListCell : public platform::TableViewCell {
    Q_OBJECT
public:
    static inline const QString kReuseIdentifier = QStringLiteral("KVComplaintListCell");

    explicit KVComplaintListCell(Style style = Style::Default, const QString &reuseIdentifier = kReuseIdentifier,
                                 QWidget *parent = nullptr);
    void configList(const KVComplaintListItemPtr &item);
    QSizeF sizeThatFits(const QSizeF &size) const override;

    // The texts a row shows, for the row and its tests.
    static platform::AttributedString titleText(const KVComplaintListItem &item);
    static QString amountText(const KVComplaintListItem &item);
    static platform::AttributedString infoText(const KVComplaintListItem &item);

    platform::ImageView *iconView() const { return m_iconView; }
    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::Label *amountLabel() const { return m_amountLabel; }
    platform::Label *dateLabel() const { return m_dateLabel; }
    platform::Label *infoLabel() const { return m_infoLabel; }

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::ImageView> m_iconView;
    QPointer<platform::Label> m_titleLabel;
    QPointer<platform::Label> m_amountLabel;
    QPointer<platform::Label> m_dateLabel;
    QPointer<platform::Label> m_infoLabel;
};
