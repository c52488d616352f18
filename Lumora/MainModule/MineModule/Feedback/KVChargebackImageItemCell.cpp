/*
 * Shows a stored picture, the add icon or nothing in an image view that fills the cell.
 * configImageItem picks among the three, and layoutSubviews stretches the image view to the
 * content view's current size.
 */
#include "KVChargebackImageItemCell.h"

#include <platform/Bundle.h>
#include <platform/ImageFiles.h>


using namespace platform;

KVChargebackImageItemCell::KVChargebackImageItemCell(const QString &reuseIdentifier, QWidget *parent)
    : CollectionViewCell(reuseIdentifier, parent)
{
    m_imageView = new ImageView(contentView());
    m_imageView->setContentMode(ContentMode::AspectFill);
    m_imageView->setClipsToBounds(true);
}

void KVChargebackImageItemCell::configImageItem(const KVChargebackImageItemPtr &item)
{
    // A null item clears the image, so a reused tile does not keep the picture it showed before.
    if (!item) {
        m_imageView->setImage({});
        return;
    }
    if (item->isDefalut) {
        m_imageView->setImage(Bundle::main().imageNamed(QStringLiteral("icon_add_pictures_normal")));
        return;
    }
    // A tile needs no more than a screen's third: read the picture scaled down.
    m_imageView->setImage(platform::readImageFile(item->filepath, QSize(600, 600)));
}

void KVChargebackImageItemCell::layoutSubviews()
{
    CollectionViewCell::layoutSubviews();
    m_imageView->setFrame(QRectF(0, 0, contentView()->width(), contentView()->height()));
}
