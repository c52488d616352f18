/*
 * Shows a location message as two lines of text above a map picture with a pin. Binding turns the
 * message's coordinates into a picture address built from the app settings and hands it to the
 * shared loader. Without a usable host that address is empty, which the loader treats as a plain
 * request for the placeholder, so binding needs no separate branch. Layout fixes the map to the
 * bubble's bottom and centres the pin within it.
 */
#include "QNMessageOfMapCell.h"

#include "KVAppSettings.h"
#include "QNMessageCellSupport.h"
#include "Theme.h"

#include <LumoraWire.h>

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QUrlQuery>

using qnmessagecell::imageNamed;

QNMessageOfMapCell::QNMessageOfMapCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : QNBaseMessageCell(style, reuseIdentifier, parent)
{
    m_locationLabel = new platform::Label(messageBackgroudView());
    m_locationLabel->setFont(platform::systemFont(16));
    m_locationLabel->setTextColor(textBlackColor());
    m_locationDetailLabel = new platform::Label(messageBackgroudView());
    m_locationDetailLabel->setFont(platform::systemFont(12));
    m_locationDetailLabel->setTextColor(textDarkGrayColor());
    m_contentImageView = new platform::ImageView(messageBackgroudView());
    m_contentImageView->setBackgroundColor(Qt::white);
    m_contentImageView->setClipsToBounds(true);
    m_contentImageView->setContentMode(platform::ContentMode::AspectFill);
    m_contentImageView->setImage(imageNamed(QStringLiteral("icon_message_cell_map")));
    // Square top corners, the bottom ones rounded with the bubble; never wider than 223.
    QPainterPath mask;
    // The rounded shape starts 4 points above the view, so its top corners, of radius 4, fall
    // wholly outside the clip below. Intersecting the two leaves straight top corners and keeps
    // the rounding at the bottom.
    mask.addRoundedRect(QRectF(0, -4, 223, kMapHeight + 4), 4, 4);
    mask = mask.intersected([] {
        QPainterPath clip;
        clip.addRect(QRectF(0, 0, 223, kMapHeight));
        return clip;
    }());
    m_contentImageView->setMaskPath(mask);
    // The pin is a child of the map view, so its frame is given in the map's coordinates and it
    // moves with the map.
    m_contentCenterView = new platform::ImageView(imageNamed(QStringLiteral("icon_message_cell_map_center")), m_contentImageView);
}

QUrl QNMessageOfMapCell::mapImageURL(double longitude, double latitude)
{
    namespace map = lumora::wire::staticmap;
    const KVAppSettings &settings = KVAppSettings::shared();
    const QUrl host(settings.mapHost());
    if (!qnmessagecell::isWebImageURL(host))
        return QUrl();
    QUrl url = host;
    // Replaces any path the configured host address carries; its scheme, host and port stay.
    url.setPath(QLatin1String(map::kPath));
    // Every value is encoded as a value, so no setting can add parameters or change the path.
    QUrlQuery query;
    query.addQueryItem(QLatin1String(map::kAk), settings.mapAccessKey());
    query.addQueryItem(QLatin1String(map::kMcode), settings.mapSecurityCode());
    // Longitude comes first, each with six decimals: longitude 10.5 and latitude 20.25 give
    // "10.500000,20.250000".
    query.addQueryItem(QLatin1String(map::kCenter), QString::asprintf("%.6f,%.6f", longitude, latitude));
    // 669 by 240 is three times the 223 by 80 of the mask, so the picture has the same proportions
    // as the visible map and aspect fill crops little.
    query.addQueryItem(QLatin1String(map::kWidth), QStringLiteral("669"));
    query.addQueryItem(QLatin1String(map::kHeight), QStringLiteral("240"));
    query.addQueryItem(QLatin1String(map::kZoom), QStringLiteral("18"));
    url.setQuery(query);
    return url;
}

void QNMessageOfMapCell::configChateMessageCell(const KVMessageItemPtr &message, const platform::IndexPath &msgIndexPath,
                                                qint64 chatType, bool isEditing)
{
    QNBaseMessageCell::configChateMessageCell(message, msgIndexPath, chatType, isEditing);
    if (!message)
        return;
    m_locationLabel->setText(message->content);
    // Location messages keep their address in the file name.
    m_locationDetailLabel->setText(message->filename);
    // The placeholder also clears the map of an earlier message from a reused cell while the new
    // one loads.
    qnmessagecell::loadWebImage(m_contentImageView, mapImageURL(message->longitude, message->latitude),
                                imageNamed(QStringLiteral("icon_message_cell_map")), {},
                                KVWebImageOption::RetryFailed | KVWebImageOption::QueryMemoryDataSync
                                    | KVWebImageOption::QueryDiskDataSync);
    setNeedsLayout();
}

void QNMessageOfMapCell::layoutBubbleContents(const QRectF &bubble)
{
    // The side margins differ but their sum is 30 on both sides, so in a bubble 227 wide the texts
    // get 197 points either way.
    const double left = isMyMessage() ? 12 : 15;
    const double right = isMyMessage() ? 18 : 15;
    m_locationLabel->setFrame(QRectF(left, 9, bubble.width() - left - right, 19));
    m_locationDetailLabel->setFrame(QRectF(left, 9 + 19 + 3, bubble.width() - left - right, 15));
    // At a width of 227 an own map spans 0 to 224, and another's 4.5 to 227, which keeps 3 or 4.5
    // points free on opposite sides.
    const QRectF map = isMyMessage() ? QRectF(0, bubble.height() - kMapHeight, bubble.width() - 3, kMapHeight)
                                     : QRectF(4.5, bubble.height() - kMapHeight, bubble.width() - 4.5, kMapHeight);
    m_contentImageView->setFrame(map);
    // For an own map 224 by 80 the pin's corner is at (101, 22), which puts the middle of the pin
    // picture on the middle of the map.
    m_contentCenterView->setFrame(QRectF((map.width() - 22) / 2, (map.height() - 36) / 2, 22, 36));
}
