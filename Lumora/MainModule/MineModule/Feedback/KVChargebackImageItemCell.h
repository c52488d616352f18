#pragma once

#include "KVChargebackImageItem.h"

#include <platform/ui/CollectionView.h>
#include <platform/ui/ImageView.h>

#include <QPointer>

// A picture tile of the feedback form (or the add tile). Main thread.
class KVChargebackImageItemCell : public platform::CollectionViewCell {
    Q_OBJECT
public:
    explicit KVChargebackImageItemCell(const QString &reuseIdentifier = QStringLiteral("KVChargebackImageItemCell"),
                                       QWidget *parent = nullptr);
    platform::ImageView *imageView() const { return m_imageView; }
    void configImageItem(const KVChargebackImageItemPtr &item);

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::ImageView> m_imageView;
};
