/*
 * Draws one complaint row and works out its height. configList turns the item into texts through
 * the static helpers titleText, amountText and infoText, then asks for a new layout. sizeThatFits
 * and layoutSubviews add up the same constants and measure the same info label, so a change to the
 * vertical spacing in one has to be made in the other, or the text is cut off or leaves a gap.
 */
#include "KVComplaintListCell.h"

#include "KVMineAvatar.h"
#include "CustomFont.h"
#include "KVDateHelper.h"
#include "KVImageViewWebCache.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <LumoraWire.h>
#include <platform/Bundle.h>
#include <platform/ui/Style.h>

#include <QUrl>

using namespace platform;

namespace {
constexpr double kComplaintIconSide = 54;
constexpr double kComplaintIconLeft = 16;
constexpr double kComplaintIconTop = 22;
// The text column starts 14 to the right of the picture, which ends at 16 + 54 = 70. Changing the
// picture's side or left edge does not move it.
constexpr double kComplaintTextLeft = 84;
constexpr double kComplaintRight = 16;
constexpr double kComplaintTitleTop = kComplaintIconTop + 4;
constexpr double kComplaintTitleHeight = 20;
constexpr double kComplaintGap = 9;
constexpr double kComplaintDateHeight = 14;
constexpr double kComplaintInfoMinHeight = 14;
constexpr double kComplaintInfoBottom = 19;

// vrRegularOfSize can come back without a font; the system font of the same size then stands in.
QFont complaintInfoFont() { return vrRegularOfSize(13).value_or(systemFont(13)); }
} // namespace

KVComplaintListCell::KVComplaintListCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    View *content = contentView();
    m_iconView = new ImageView(content);
    m_iconView->setContentMode(ContentMode::AspectFill);
    m_iconView->setClipsToBounds(true);
    // Half the side as radius makes the square picture a circle.
    m_iconView->setCornerRadius(kComplaintIconSide / 2);
    m_iconView->setImage(kv_avatarPlaceholder());
    m_titleLabel = new Label(content);
    m_titleLabel->setTextColor(textBlackColor());
    m_titleLabel->setFont(boldSystemFont(17));
    m_amountLabel = new Label(content);
    m_amountLabel->setTextColor(textBlackColor());
    m_amountLabel->setFont(vrRegularOfSize(17).value_or(systemFont(17)));
    m_amountLabel->setTextAlignment(TextAlignment::Right);
    m_dateLabel = new Label(content);
    m_dateLabel->setTextColor(textDarkGrayColor());
    m_dateLabel->setFont(systemFont(13));
    m_infoLabel = new Label(content);
    m_infoLabel->setTextColor(textDarkGrayColor());
    m_infoLabel->setFont(complaintInfoFont());
    m_infoLabel->setNumberOfLines(0);
}

// The name is appended as a run of its own between two translated pieces, so a percent sign in a
// nickname is never read as a placeholder.
AttributedString KVComplaintListCell::titleText(const KVComplaintListItem &item)
{
    // No colour of its own: the label's black.
    TextAttributes a;
    a.font = systemFont(17);
    AttributedString text(KVLocalizedString("与"), a);
    text.append(item.nickname, a);
    text.append(KVLocalizedString("通话"), a);
    return text;
}

// The empty text for other states also matters on reuse: it clears the amount left by a refunded
// row.
QString KVComplaintListCell::amountText(const KVComplaintListItem &item)
{
    if (item.status != quint64(lumora::wire::complaint::kRefunded))
        return QString();
    // Both values go in with one arg call, which replaces the markers in a single pass, so a
    // marker inside a value stays as it is. A user_rate_money of "12.50" gives "+12.50元" before
    // translation.
    return QStringLiteral("+%1%2").arg(item.user_rate_money, KVLocalizedString("元"));
}

// Builds three parts split by line breaks: filing time and call length, the reason, and the
// outcome. The first two share one grey style; only the outcome's colour depends on the status.
AttributedString KVComplaintListCell::infoText(const KVComplaintListItem &item)
{
    ParagraphStyle paragraph;
    paragraph.lineSpacing = 5;
    TextAttributes first;
    first.font = systemFont(13);
    first.foregroundColor = textDarkGrayColor();
    // Each line is one text of the tables, so that each language keeps its own punctuation.
    const QString filed = KVLocalizedString("投诉通话：%1；通话%2").arg(KVDateHelper::dateWithTimestamp(item.u_time, 0), item.duration);
    const QString reason = KVLocalizedString("投诉原因：%1").arg(item.content);
    // The lines are joined with + after their own placeholders are filled, so user text such as
    // "%1" in the reason is not replaced by a later arg.
    AttributedString text(filed + QLatin1Char('\n') + reason + QLatin1Char('\n'), first, paragraph);
    TextAttributes second;
    second.font = systemFont(13);
    QString outcome;
    if (item.status == quint64(lumora::wire::complaint::kRefunded)) {
        // Only %1 is a marker here, the last percent sign is printed: a user_rate of "50" ends the
        // line in "50%".
        outcome = KVLocalizedString("处理结果：当前返还费用%1%").arg(item.user_rate);
        second.foregroundColor = buttonNormalBackgroundColor();
    } else if (item.status == quint64(lumora::wire::complaint::kAnswered)) {
        outcome = KVLocalizedString("处理结果：%1").arg(item.deal_note);
        second.foregroundColor = textRedColor();
    } else {
        // Reached by every status other than refunded and answered, including values this code
        // does not know.
        outcome = KVLocalizedString("处理结果：%1").arg(KVLocalizedString("待处理"));
        second.foregroundColor = QColor(QStringLiteral("#FF7800"));
    }
    text.append(outcome, second);
    return text;
}

// Fills a row that may have shown another complaint, so every label is set again, also with empty
// text. A null item changes nothing.
void KVComplaintListCell::configList(const KVComplaintListItemPtr &item)
{
    if (!item)
        return;
    kv_setImageWithURL(m_iconView, QUrl(item->profile_photo), kv_avatarPlaceholder(), {}, {}, QSizeF(kComplaintIconSide, kComplaintIconSide));
    m_titleLabel->setAttributedText(titleText(*item));
    m_amountLabel->setText(amountText(*item));
    m_infoLabel->setAttributedText(infoText(*item));
    m_dateLabel->setText(KVDateHelper::dateWithTimestamp(item->create_time, 0));
    // The amount's width and the info text's height depend on the new texts, so the old frames no
    // longer fit.
    setNeedsLayout();
}

// The fixed parts add up to 26 + 20 + 9 + 14 + 9 + 19 = 97, plus the info text's height at the
// width left beside the picture. At a width of 375 that text wraps at 275, and if it measures 60
// the row is 157 high. The second operand keeps room for the picture, 22 + 54 + 19 = 95.
QSizeF KVComplaintListCell::sizeThatFits(const QSizeF &size) const
{
    const double infoWidth = std::max(0.0, size.width() - kComplaintTextLeft - kComplaintRight);
    const double info = std::max(kComplaintInfoMinHeight, m_infoLabel->sizeThatFits(QSizeF(infoWidth, 100000)).height());
    const double text = kComplaintTitleTop + kComplaintTitleHeight + kComplaintGap + kComplaintDateHeight + kComplaintGap + info + kComplaintInfoBottom;
    return QSizeF(size.width(), std::max(text, kComplaintIconTop + kComplaintIconSide + kComplaintInfoBottom));
}

void KVComplaintListCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    m_iconView->setFrame(QRectF(kComplaintIconLeft, kComplaintIconTop, kComplaintIconSide, kComplaintIconSide));
    const QSizeF amount = m_amountLabel->sizeThatFits(QSizeF(w, kComplaintTitleHeight * 2));
    const double amountLeft = w - kComplaintRight - amount.width();
    m_amountLabel->setFrame(QRectF(amountLeft, kComplaintTitleTop + (kComplaintTitleHeight - amount.height()) / 2, amount.width(), amount.height()));
    // The amount is measured first and the title takes what is left, less a gap of 8. With w = 375
    // and an amount 60 wide, amountLeft is 299 and the title gets 207; the floor of 0 avoids a
    // negative width.
    m_titleLabel->setFrame(QRectF(kComplaintTextLeft, kComplaintTitleTop, std::max(0.0, amountLeft - 8 - kComplaintTextLeft), kComplaintTitleHeight));
    const double dateTop = kComplaintTitleTop + kComplaintTitleHeight + kComplaintGap;
    m_dateLabel->setFrame(QRectF(kComplaintTextLeft, dateTop, std::max(0.0, w - kComplaintTextLeft - kComplaintRight), kComplaintDateHeight));
    const double infoTop = dateTop + kComplaintDateHeight + kComplaintGap;
    const double infoWidth = std::max(0.0, w - kComplaintTextLeft - kComplaintRight);
    const double info = std::max(kComplaintInfoMinHeight, m_infoLabel->sizeThatFits(QSizeF(infoWidth, 100000)).height());
    m_infoLabel->setFrame(QRectF(kComplaintTextLeft, infoTop, infoWidth, info));
}
