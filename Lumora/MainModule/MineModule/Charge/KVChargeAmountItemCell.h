#pragma once

#include "KVChargeAmountItem.h"

#include <platform/ui/CollectionView.h>
#include <platform/ui/Label.h>

#include <QPointer>

// One amount tile: the price in the brand's bold figures followed by "元", boxed; a selected
// tile takes the theme's green. Main thread.
class KVChargeAmountItemCell : public platform::CollectionViewCell {
    Q_OBJECT
public:
    static inline const QString kReuseIdentifier = QStringLiteral("KVChargeAmountItemCell");

    explicit KVChargeAmountItemCell(QWidget *parent = nullptr);
    void configList(const KVChargeAmountItemPtr &item);
    platform::Label *amountLabel() const { return m_amountLabel; }

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::Label> m_amountLabel;
};
