/*
 * Declares a list row that copies a record's values into its views through configList and keeps no
 * record itself, so a changed record must be configured again to show.
 */
#pragma once

#include "KVChargeRecordItem.h"

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/TableViewCell.h>

#include <QPointer>

// One recharge: the payment type's icon and name, the amount with "元", and the time as sent;
// 85 high. Main thread.
class KVChargeRecordCell : public platform::TableViewCell {
    Q_OBJECT
public:
    // Also the constructor's default, so a cell made without arguments carries the identifier it
    // is reused under.
    static inline const QString kReuseIdentifier = QStringLiteral("KVChargeRecordCell");

    explicit KVChargeRecordCell(Style style = Style::Default, const QString &reuseIdentifier = kReuseIdentifier,
                                QWidget *parent = nullptr);
    void configList(const KVChargeRecordItemPtr &item);
    QSizeF sizeThatFits(const QSizeF &size) const override;

    platform::ImageView *iconView() const { return m_iconView; }
    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::Label *amountLabel() const { return m_amountLabel; }
    platform::Label *dateLabel() const { return m_dateLabel; }

protected:
    void layoutSubviews() override;

private:
    // The views are children of the content view, which deletes them; these pointers watch and do
    // not own.
    QPointer<platform::ImageView> m_iconView;
    QPointer<platform::Label> m_titleLabel;
    QPointer<platform::Label> m_amountLabel;
    QPointer<platform::Label> m_dateLabel;
};
