/*
 * Shows a notice as a picture above a title and a subtitle. Configuring starts or cancels the
 * picture load and fills the labels; layout then sizes the picture from the card width alone, so a
 * late or absent picture never changes the height. Only the subtitle's measured height varies with
 * the content.
 */
#include "KVMessageTemplate2Cell.h"

#include "KVImageViewWebCache.h"
#include "Theme.h"

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QUrl>

KVMessageTemplate2Cell::KVMessageTemplate2Cell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : KVBaseMessageCell(style, reuseIdentifier, parent)
{
    setupContainerViews();
}

void KVMessageTemplate2Cell::setupContainerViews()
{
    m_picView = new platform::ImageView(container());
    // The picture's top corners follow the card's; its bottom ones stay square.
    m_picView->setCornerRadius(5);
    m_picView->setRoundsTopCornersOnly(true);
    // Without clipping, the image could be drawn over the rounded corners.
    m_picView->setClipsToBounds(true);
    m_titleLabel = makeLabel(platform::systemFont(17), textBlackColor());
    m_subTitleLabel = makeLabel(platform::systemFont(15), textBlackColor(), 0);
}

void KVMessageTemplate2Cell::configMessageTypeItem(const KVNoticeMessageItemPtr &item)
{
    KVBaseMessageCell::configMessageTypeItem(item);
    const QJsonObject values = item ? item->tplParamer : QJsonObject();
    // The server's address is loaded only over the web; anything else shows no picture, and
    // the view keeps its size either way.
    const QUrl url(KVNoticeTemplateValue::valueForKey(values, QStringLiteral("key_1")).text);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        kv_setImageWithURL(m_picView, url);
    } else {
        // The load is cancelled before the image is cleared, as one still running for an earlier
        // notice could otherwise put its picture back.
        kv_cancelCurrentImageLoad(m_picView);
        m_picView->setImage(QImage());
    }
    configValues(KVNoticeTemplateValue::valueForKey(values, QStringLiteral("key_2")), m_titleLabel, 0);
    configValues(KVNoticeTemplateValue::valueForKey(values, QStringLiteral("key_3")), m_subTitleLabel, 3);
}

double KVMessageTemplate2Cell::layoutContainer(double width, bool apply) const
{
    const double inner = qMax(0.0, width - 2 * kTextInset);
    const double picWidth = qMax(0.0, width - 4);
    // Multiplying first keeps this in floating point; 29 / 67 on its own would be integer division
    // and give 0. A card 339 wide has a picture 335 by 145, so the title starts at 162 and the
    // subtitle at 197.
    const double picHeight = picWidth * 29 / 67;
    const double titleTop = 2 + picHeight + 15;
    const double subTop = titleTop + 23 + 12;
    const double sub = heightOf(m_subTitleLabel, inner);
    if (apply) {
        m_picView->setFrame(QRectF(2, 2, picWidth, picHeight));
        m_titleLabel->setFrame(QRectF(kTextInset, titleTop, inner, 23));
        m_subTitleLabel->setFrame(QRectF(kTextInset, subTop, inner, sub));
    }
    // The subtitle's height is measured even when nothing is placed, since the footer's position
    // and the returned height depend on it.
    const double footerTop = subTop + sub + 15;
    return footerTop + placeFooter(width, footerTop, apply);
}
