/*
 * Shows the time above a group of messages in a centred pill. Binding turns the message's date
 * into text and picks the colours, and layout fits the pill to the text.
 */
#include "QNOtherMessageOfTimeCell.h"

#include "KVColorImage.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Clock.h>
#include <platform/ui/Image.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QLocale>

#include <cmath>

QNOtherMessageOfTimeCell::QNOtherMessageOfTimeCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : QNOtherBaseMessageCell(style, reuseIdentifier, parent)
{
    m_timeBackgroundView = new platform::ImageView(contentView());
    m_timeBackgroundView->setImage(kv_imageWithColor(QColor(255, 255, 255, 128)));
    m_timeBackgroundView->setClipsToBounds(true);
    m_timeBackgroundView->setCornerRadius(10);
    m_timeLabel = new platform::Label(m_timeBackgroundView);
    m_timeLabel->setTextAlignment(platform::TextAlignment::Center);
    m_timeLabel->setFont(platform::systemFont(12));
    m_timeLabel->setTextColor(textLightGrayColor());
}

QString QNOtherMessageOfTimeCell::displayTimeText(const QDateTime &date)
{
    // Both times are moved to one zone before their dates are compared, so "today" means the
    // calendar day there and not the last 24 hours. At 00:01 a message from 23:59 already shows
    // its month and day.
    const QTimeZone zone = platform::Clock::timeZone();
    const QDateTime now = platform::Clock::currentDateTime().toTimeZone(zone);
    const QDateTime then = date.toTimeZone(zone);
    if (then.date() == now.date()) {
        const QTime t = then.time();
        // Two digits each, so five past nine reads 09:05, as in the dated form below.
        return KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("今天 "))
            + QString::asprintf("%02d:%02d", t.hour(), t.minute());
    }
    // The year is never shown.
    return QLocale(QStringLiteral("zh_Hans_CN")).toString(then, QStringLiteral("MM-dd HH:mm"));
}

void QNOtherMessageOfTimeCell::configOtherMessage(const KVMessageItemPtr &message, qint64 chatType, bool isEditing,
                                                  bool isChatSkinEnable)
{
    QNOtherBaseMessageCell::configOtherMessage(message, chatType, isEditing, isChatSkinEnable);
    // Over a chat picture the pill shows; on the plain background only the text does.
    m_timeBackgroundView->setImage(kv_imageWithColor(isChatSkinEnable ? QColor(255, 255, 255, 128) : QColor(Qt::transparent)));
    m_timeLabel->setTextColor(isChatSkinEnable ? QColor(Qt::black) : textLightGrayColor());
    // Clears the text when there is no message, so an old time does not stay.
    m_timeLabel->setText(message ? displayTimeText(message->date) : QString());
    setNeedsLayout();
}

void QNOtherMessageOfTimeCell::layoutSubviews()
{
    QNOtherBaseMessageCell::layoutSubviews();
    const QRectF content = contentView()->rect();
    // Rounded up so the label is not narrower than its text.
    const double textWidth = std::ceil(m_timeLabel->sizeThatFits(QSizeF(10000, kPillHeight)).width());
    // Eight points on each side, matching the label's inset below: a text of 61.2 becomes 62 and
    // the pill 78, unless the maximum is smaller.
    const double width = qMin(textWidth + 16, kPillMaxWidth);
    // The pill sits 5 points below the middle of the row.
    const double centreY = content.center().y() + 5;
    m_timeBackgroundView->setFrame(QRectF(content.center().x() - width / 2, centreY - kPillHeight / 2, width, kPillHeight));
    m_timeLabel->setFrame(QRectF(8, 0, width - 16, kPillHeight));
}
