/*
 * Draws the two rows of the complaint form and reports what the user does in them through blocks.
 * Each cell creates its views once in the constructor, takes its data in a config method, and
 * computes its height in sizeThatFits with the same sums that layoutSubviews uses to place the
 * views. The reason cell is also its text view's delegate: each change is cut to the limit,
 * measured, written to the form item and then passed to the owner, which can resize the row.
 */
#include "KVComplaintCells.h"

#include "../UserInfo/KVEditTextController.h"
#include "KVCalculateHelper.h"
#include "KVDateHelper.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/Style.h>

using namespace platform;

namespace {
// Shared by sizeThatFits and layoutSubviews of the cells: a gap added in one must be added in the
// other, or the content no longer fits the row.
constexpr double kComplaintSide = 16;
constexpr double kUserTop = 18;
constexpr double kUserMinHeight = 27;
constexpr double kRecordTitleGap = 34;
constexpr double kRecordLineHeight = 20;
constexpr double kRecordDateGap = 28;
constexpr double kRecordBottom = 21;
constexpr double kTapHeight = 44;
constexpr double kRemarkTitleTop = 39;
constexpr double kRemarkTextGap = 28;
constexpr double kRemarkTextSide = 14;
constexpr double kRemarkBottom = 10;
} // namespace

KVComplaintRecordCell::KVComplaintRecordCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    // A tap on the row does not highlight it; only the tap area reacts.
    setSelectionStyle(SelectionStyle::None);
    View *content = contentView();
    m_userLabel = new Label(content);
    m_userLabel->setFont(boldSystemFont(24));
    m_userLabel->setTextColor(textBlackColor());
    m_userLabel->setNumberOfLines(0);
    m_titleLabel = new Label(content);
    m_titleLabel->setFont(boldSystemFont(17));
    m_titleLabel->setTextColor(textBlackColor());
    m_dateLabel = new Label(content);
    m_dateLabel->setFont(boldSystemFont(17));
    m_dateLabel->setTextColor(textBlackColor());
    m_durationLabel = new Label(content);
    m_durationLabel->setFont(systemFont(13));
    m_durationLabel->setTextColor(textDarkGrayColor());
    m_durationLabel->setTextAlignment(TextAlignment::Right);
    m_arrow = new ImageView(content);
    m_arrow->setImage(Bundle::main().imageNamed(QStringLiteral("icon_common_cell_indicator_lightgray")));
    // Created last, so it lies above the labels and the arrow and receives the taps over them.
    m_tapArea = new View(content);
    m_tapArea->setObjectName(QStringLiteral("complaintRecordTapArea"));
    // The closure goes through a QPointer, which turns null once the cell is destroyed.
    QPointer<KVComplaintRecordCell> self(this);
    addGestureRecognizer(m_tapArea, new TapGestureRecognizer([self](GestureRecognizer *) {
        if (self)
            self->tapGesView();
    }));
}

void KVComplaintRecordCell::configList(const KVHomePageListItemPtr &listItem, const KVTranslaterInfoRecordItemPtr &recordItem)
{
    // A missing list item leaves the name empty; the row is still shown.
    m_userLabel->setText(KVLocalizedString("你当前投诉的翻译：%1").arg(listItem ? listItem->nickname : QString()));
    m_titleLabel->setText(KVLocalizedString("选择通话"));
    if (recordItem) {
        m_dateLabel->setText(KVDateHelper::dateWithTimestamp(recordItem->createTime, 0));
        // The two-argument arg() fills both places in one pass, so a percent sign in the first
        // text is not taken for a placeholder.
        m_durationLabel->setText(QStringLiteral("%1%2").arg(KVLocalizedString("通话"), recordItem->duration));
    } else {
        m_dateLabel->setText(QString());
        m_durationLabel->setText(KVLocalizedString("点击选择通话记录"));
    }
    // The date's width depends on the duration's, so new texts need a new layout.
    setNeedsLayout();
}

void KVComplaintRecordCell::tapGesView()
{
    if (chooseRecordBlock)
        chooseRecordBlock();
}

QSizeF KVComplaintRecordCell::sizeThatFits(const QSizeF &size) const
{
    // The 100000 stands for unlimited height, so a long name wraps over as many lines as it needs.
    // With a one-line name at the minimum of 27 the row is 18 + 27 + 34 + 20 + 28 + 20 + 21 = 168
    // high.
    const double user = std::max(kUserMinHeight, m_userLabel->sizeThatFits(QSizeF(size.width() - 2 * kComplaintSide, 100000)).height());
    return QSizeF(size.width(),
                  kUserTop + user + kRecordTitleGap + kRecordLineHeight + kRecordDateGap + kRecordLineHeight + kRecordBottom);
}

void KVComplaintRecordCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    const double user = std::max(kUserMinHeight, m_userLabel->sizeThatFits(QSizeF(w - 2 * kComplaintSide, 100000)).height());
    m_userLabel->setFrame(QRectF(kComplaintSide, kUserTop, w - 2 * kComplaintSide, user));
    const double titleTop = kUserTop + user + kRecordTitleGap;
    m_titleLabel->setFrame(QRectF(kComplaintSide, titleTop, w - 2 * kComplaintSide, kRecordLineHeight));
    const double dateTop = titleTop + kRecordLineHeight + kRecordDateGap;
    const double centre = dateTop + kRecordLineHeight / 2;
    // Without the image the arrow still gets a size, as the duration is placed from its left edge.
    const QSizeF arrow = m_arrow->image().isNull() ? QSizeF(8, 13) : QSizeF(m_arrow->image().size());
    const double arrowRight = w - kComplaintSide;
    m_arrow->setFrame(QRectF(arrowRight - arrow.width(), centre - arrow.height() / 2, arrow.width(), arrow.height()));
    const QSizeF duration = m_durationLabel->sizeThatFits(QSizeF(w, kRecordLineHeight * 2));
    // The last line is filled from the right: arrow, duration, then the date in what is left. At
    // width 375 with an 8 wide arrow, the arrow starts at 351 and the duration ends at 346; if
    // that is 60 wide, the date gets 286 - 8 - 16 = 262.
    const double durationRight = m_arrow->frame().left() - 5;
    m_durationLabel->setFrame(QRectF(durationRight - duration.width(), centre - duration.height() / 2, duration.width(), duration.height()));
    // Held at zero, since a long duration could otherwise give a negative width.
    m_dateLabel->setFrame(QRectF(kComplaintSide, dateTop, std::max(0.0, m_durationLabel->frame().left() - 8 - kComplaintSide),
                                 kRecordLineHeight));
    // Taller than the 20 high text and centred on it: with a 27 high name the centre is 137 and
    // the strip runs from 115 to 159, inside the row's 168.
    m_tapArea->setFrame(QRectF(kComplaintSide, centre - kTapHeight / 2, arrowRight - kComplaintSide, kTapHeight));
}

KVComplaintRemarkCell::KVComplaintRemarkCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(style, reuseIdentifier, parent)
{
    setSelectionStyle(SelectionStyle::None);
    m_titleLabel = new Label(contentView());
    m_titleLabel->setFont(boldSystemFont(17));
    m_titleLabel->setTextColor(textBlackColor());
    m_titleLabel->setNumberOfLines(0);
    m_textView = new PlaceholderTextView(contentView());
    m_textView->setObjectName(QStringLiteral("complaintReasonText"));
    m_textView->setFont(systemFont(17));
    m_textView->setTextColor(textBlackColor());
    m_textView->setChangePlaceholder(KVLocalizedString("输入原因"), textDarkGrayColor());
    m_textView->setScrollEnabled(false);
    m_textView->setDelegate(this);
}

KVComplaintRemarkCell::~KVComplaintRemarkCell()
{
    // The text view outlives this part of the object, because the base classes destroy the child
    // views later. Clearing the delegate keeps it from calling a cell that is half gone.
    if (m_textView)
        m_textView->setDelegate(nullptr);
}

double KVComplaintRemarkCell::measuredHeight(const QString &text)
{
    // The 28 is both side margins of the text view, so the width is right as long as the row spans
    // the screen: 375 gives 347. The measuring box of 400 is higher than the 300 limit, so a text
    // that is too long can be told from one that fits.
    const double width = Device::current().screen().size.width() - 28;
    return KVCalculateHelper::calculateTextSize(text, QSizeF(width, 400), 16.0f).height() + 1;
}

double KVComplaintRemarkCell::textHeightFor(const QString &text)
{
    // A measured 50 becomes 102, 180 stays 180, and 350 becomes 300.
    return std::clamp(measuredHeight(text), kMinTextHeight, kMaxTextHeight);
}

void KVComplaintRemarkCell::configCell(const KVComplaintCreateItemPtr &item)
{
    // Held weakly: the form's list owns the item, and the cell must not keep it alive.
    m_cellItem = item;
    m_textView->setUserInteractionEnabled(true);
    m_textView->setTextColor(textBlackColor());
    if (!item || item->cellType != 1)
        return;
    m_titleLabel->setText(KVLocalizedString("投诉原因"));
    m_textView->setChangePlaceholder(KVLocalizedString("点击输入"), textDarkGrayColor());
    if (!item->content.isEmpty()) {
        m_textView->setText(item->content);
        // The reason typed so far, shown again after a reload: in the text's colour, not the
        // placeholder's, also when the view is not being edited.
        m_textView->TextView::setTextColor(textBlackColor());
    }
    m_textHeight = textHeightFor(m_textView->text());
    // Decided on the unclamped height, since the clamped one is 300 both for a text that just fits
    // and for one that overflows.
    m_textView->setScrollEnabled(measuredHeight(m_textView->text()) > kMaxTextHeight);
    setNeedsLayout();
}

void KVComplaintRemarkCell::textViewDidChange(TextView *)
{
    // The feedback form's rule: UTF-16 units, cut at a grapheme boundary once no input method
    // composes.
    const QString text = KVEditTextController::holdToLimitShowingOverlay(m_textView, kMaxLength);
    // Measured on every change; beyond 300 the view keeps that height and scrolls.
    const double h = measuredHeight(text);
    m_textView->setScrollEnabled(h > kMaxTextHeight);
    // The new height is stored before the block below runs, because the owner's table update asks
    // for the row's size again.
    m_textHeight = std::clamp(h, kMinTextHeight, kMaxTextHeight);
    setNeedsLayout();
    // Null once the form has dropped the item; the text is then not stored, but the block still
    // gets it, with a null item.
    const auto item = m_cellItem.lock();
    if (item)
        item->content = text;
    if (inputCellTextChangedBlock)
        inputCellTextChangedBlock(item, QString(text));
}

bool KVComplaintRemarkCell::shouldChangeTextInRange(TextView *, TextRange, const QString &replacementText)
{
    // A line break always goes in; the return hook only hears of it.
    if (replacementText == QLatin1String("\n") && inputCellTextReturnBlock)
        inputCellTextReturnBlock();
    // The hook hears only of a lone line break; a pasted text that contains one goes in without
    // it.
    return true;
}

void KVComplaintRemarkCell::becomeResponder() { m_textView->becomeFirstResponder(); }

QString KVComplaintRemarkCell::inputText() const { return m_textView->text(); }

QSizeF KVComplaintRemarkCell::sizeThatFits(const QSizeF &size) const
{
    const double title = std::max(20.0, m_titleLabel->sizeThatFits(QSizeF(size.width() - 32, 100000)).height());
    // With a one-line title and little text: 39 + 20 + 28 + 102 + 10 = 199.
    return QSizeF(size.width(), kRemarkTitleTop + title + kRemarkTextGap + m_textHeight + kRemarkBottom);
}

void KVComplaintRemarkCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const double w = contentView()->width();
    // Same minimum and same width allowance as in sizeThatFits, so the text view ends exactly 10
    // above the row's bottom.
    const double title = std::max(20.0, m_titleLabel->sizeThatFits(QSizeF(w - 32, 100000)).height());
    m_titleLabel->setFrame(QRectF(kComplaintSide, kRemarkTitleTop, w - 32, title));
    m_textView->setFrame(QRectF(kRemarkTextSide, kRemarkTitleTop + title + kRemarkTextGap, w - 2 * kRemarkTextSide, m_textHeight));
}
