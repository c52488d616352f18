/*
 * Draws one call record as a table row. The views are made once in commonInit, configList fills
 * them from a record, and layoutSubviews places them from the constants below and the measured
 * size of the right-hand texts. The attributed-text helpers serve both configList and the static
 * text functions, so what those return matches what the row shows. New texts can change the
 * right-hand widths, so filling a cell has to be followed by a layout.
 */
#include "KVHomePageListCell.h"

#include "KVMineAvatar.h"
#include "CustomFont.h"
#include "KVCalculateHelper.h"
#include "KVDateHelper.h"
#include "KVImageViewWebCache.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

using namespace platform;

namespace {
constexpr double kHomePageListCellAvatarSide = 44;
constexpr double kAvatarLeft = 16;
constexpr double kHomePageListCellAvatarTop = 18;
constexpr double kHomePageListCellTextGap = 13;
constexpr double kNameTop = 20;
constexpr double kHomePageListCellNameHeight = 20;
// Ends the name and date column 110 before the right edge. With the right margin of 16, that
// leaves 94 for the cost and the call's length.
constexpr double kNameRightGap = 110;
constexpr double kDateGap = 7;
constexpr double kDateHeight = 14;
constexpr double kRightGap = 16;

// Joins three pieces in a fixed order, each fixed word translated on its own: a nickname "A" gives
// "与A通话" in Chinese.
AttributedString nameAttributed(const KVHomePageListItem &item)
{
    TextAttributes a;
    a.font = systemFont(16);
    AttributedString text(KVLocalizedString("与"), a);
    text.append(item.nickname, a);
    text.append(KVLocalizedString("通话"), a);
    return text;
}

QString costNumber(const KVHomePageListItem &item)
{
    // The minus sign is added here, so totalCharge is expected without one. A charge that does not
    // parse counts as 0, as Qt's toFloat returns 0 on failure.
    return QStringLiteral("-%1").arg(KVCalculateHelper::formatFloat(item.totalCharge.toFloat()));
}

AttributedString amountAttributed(const KVHomePageListItem &item)
{
    TextAttributes number;
    // Falls back to the system font when the custom one is not available; the unit after the
    // number uses the system font either way.
    number.font = vrRegularOfSize(16).value_or(systemFont(16));
    TextAttributes unit;
    unit.font = systemFont(16);
    AttributedString text(costNumber(item), number);
    text.append(KVLocalizedString("元"), unit);
    return text;
}
} // namespace

KVHomePageListCell::KVHomePageListCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    commonInit();
}

void KVHomePageListCell::commonInit()
{
    View *content = contentView();
    m_avatarView = new ImageView(content);
    m_avatarView->setContentMode(ContentMode::AspectFill);
    // Half the side, 22 of 44, makes the square a circle; clipping then cuts the picture to it.
    m_avatarView->setCornerRadius(kHomePageListCellAvatarSide / 2);
    m_avatarView->setClipsToBounds(true);
    m_avatarView->setImage(kv_avatarPlaceholder());

    m_nameLabel = new Label(content);
    m_nameLabel->setTextColor(textBlackColor());
    m_nameLabel->setFont(systemFont(16));

    m_dateLabel = new Label(content);
    m_dateLabel->setTextColor(textDarkGrayColor());
    m_dateLabel->setFont(systemFont(12));

    m_amountLabel = new Label(content);
    m_amountLabel->setFont(systemFont(16));
    m_amountLabel->setTextAlignment(TextAlignment::Right);

    m_timeLabel = new Label(content);
    m_timeLabel->setTextColor(textDarkGrayColor());
    m_timeLabel->setFont(systemFont(12));
    m_timeLabel->setTextAlignment(TextAlignment::Right);

    m_line = new View(content);
    m_line->setBackgroundColor(tableViewSeparatorColor());
}

QString KVHomePageListCell::nameText(const KVHomePageListItem &item) { return nameAttributed(item).string(); }

QString KVHomePageListCell::dateText(const KVHomePageListItem &item)
{
    // A record without a time shows the first moment of 1970.
    return KVDateHelper::dateWithTimestamp(item.createTime, 0);
}

QString KVHomePageListCell::amountText(const KVHomePageListItem &item) { return amountAttributed(item).string(); }

QString KVHomePageListCell::timeText(const KVHomePageListItem &item)
{
    // Both values go in with one arg call, which replaces in a single pass, so a percent sign in
    // the duration is not taken for a placeholder.
    return QStringLiteral("%1%2").arg(KVLocalizedString("通话"), item.duration);
}

void KVHomePageListCell::configList(const KVHomePageListItemPtr &item)
{
    // Stands in for a null item, so a reused cell is still overwritten in full. It has to live as
    // long as the reference below, which may point to it.
    const KVHomePageListItem empty;
    const KVHomePageListItem &record = item ? *item : empty;
    // The placeholder at once (a reused cell drops its earlier picture), and again when the
    // address is missing or fails.
    kv_setImageWithURL(m_avatarView, QUrl(record.avatarUrl), kv_avatarPlaceholder(), {}, {}, QSizeF(kHomePageListCellAvatarSide, kHomePageListCellAvatarSide));
    m_nameLabel->setAttributedText(nameAttributed(record));
    m_dateLabel->setText(dateText(record));
    m_amountLabel->setAttributedText(amountAttributed(record));
    m_timeLabel->setText(timeText(record));
    // The cost and length labels are sized to their texts, so their old frames do not fit the new
    // record.
    setNeedsLayout();
}

// Gives 18 + 44 + 18 = 80, which has to agree with kRowHeight; the text column ends at 47 + 14 =
// 61. The table's automatic row height relies on this answer.
QSizeF KVHomePageListCell::sizeThatFits(const QSizeF &size) const
{
    // The picture with its margins sets the height; the text column is shorter.
    return QSizeF(size.width(), kHomePageListCellAvatarTop + kHomePageListCellAvatarSide + kHomePageListCellAvatarTop);
}

void KVHomePageListCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const double w = contentView()->width(), h = contentView()->height();
    m_avatarView->setFrame(QRectF(kAvatarLeft, kHomePageListCellAvatarTop, kHomePageListCellAvatarSide, kHomePageListCellAvatarSide));
    const double textLeft = kAvatarLeft + kHomePageListCellAvatarSide + kHomePageListCellTextGap;
    // In a row 375 wide the text starts at 16 + 44 + 13 = 73 and gets 375 - 110 - 73 = 192. Below
    // a width of 183 the result would be negative, so it stops at 0.
    const double textWidth = qMax(0.0, w - kNameRightGap - textLeft);
    m_nameLabel->setFrame(QRectF(textLeft, kNameTop, textWidth, kHomePageListCellNameHeight));
    const double dateTop = kNameTop + kHomePageListCellNameHeight + kDateGap;
    m_dateLabel->setFrame(QRectF(textLeft, dateTop, textWidth, kDateHeight));

    const double right = w - kRightGap;
    const QSizeF amount = m_amountLabel->sizeThatFits(QSizeF(w, kHomePageListCellNameHeight * 2));
    // Ends at the right margin and is centred on the name's line: a text 50 x 22 in a row 375 wide
    // starts at x = 309, y = 20 + (20 - 22) / 2 = 19. The call's length is centred on the date's
    // line in the same way.
    m_amountLabel->setFrame(QRectF(right - amount.width(), kNameTop + (kHomePageListCellNameHeight - amount.height()) / 2, amount.width(),
                                   amount.height()));
    const QSizeF time = m_timeLabel->sizeThatFits(QSizeF(w, kDateHeight * 2));
    m_timeLabel->setFrame(QRectF(right - time.width(), dateTop + (kDateHeight - time.height()) / 2, time.width(),
                                 time.height()));
    const double hairline = separatorHeight();
    // Starts under the text, not under the picture, and runs to the right edge: from 73 for 302 in
    // a row 375 wide.
    m_line->setFrame(QRectF(textLeft, h - hairline, qMax(0.0, w - textLeft), hairline));
}

double KVHomePageListCell::separatorHeight()
{
    // One pixel, as the app's other hairlines (a widget keeps it as one whole pixel).
    const double scale = Device::current().screen().scale;
    // A scale of 2 gives 0.5 points. A scale of 0 or less would give no usable height, so the line
    // is then 1 point.
    return scale > 0 ? 1.0 / scale : 1.0;
}
