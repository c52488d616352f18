#pragma once

#include "KVChargebackReasonItem.h"

#include <platform/ui/CollectionView.h>
#include <platform/ui/Label.h>

#include <QPointer>

// A feedback type tile: its title on a rounded tile, green when chosen. Main thread.
class KVChargebackReasonItemCell : public platform::CollectionViewCell {
    Q_OBJECT
public:
    explicit KVChargebackReasonItemCell(const QString &reuseIdentifier = QStringLiteral("KVChargebackReasonItemCell"),
                                        QWidget *parent = nullptr);
    platform::Label *titleLabel() const { return m_titleLabel; }
    void configReasonItemCell(const KVChargebackReasonItemPtr &item);

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::Label> m_titleLabel;
};
