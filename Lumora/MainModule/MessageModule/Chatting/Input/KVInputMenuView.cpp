/*
 * Shows the claimable items as a row of rounded chips that scrolls sideways. configDataList
 * rebuilds the chips and asks for a layout; layoutSubviews then places them from left to right and
 * sets how far the row scrolls. The stored list and the chips are matched by index, so the two
 * must be changed together.
 */
#include "KVInputMenuView.h"

#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QFontMetricsF>

#include <algorithm>

namespace {
constexpr double kInsetTop = 7, kInsetLeft = 10, kInsetRight = 10, kSpacing = 9;
// Inside a chip: the icon's room on the left (5 + 16 + 6) and the label's right margin.
constexpr double kLabelLeft = 27, kLabelRight = 13;
}

KVInputMenuView::KVInputMenuView(QWidget *parent) : platform::View(parent), m_scrollView(new platform::ScrollView(this))
{
    setBackgroundColor(chatBackgroundColor());
    m_scrollView->setBackgroundColor(chatBackgroundColor());
    m_scrollView->setScrollsToTop(false);
    m_scrollView->setAlwaysBounceHorizontal(true);
    m_scrollView->setWheelScrollsSideways(true);
    m_scrollView->show();
}

QSizeF KVInputMenuView::chipSize(const KVInputMenuItem &item)
{
    // The title sizes the chip (it is not shown): measured on one line, as a box 26 high holds
    // one line of 12-point type with the last visible line truncated, at most 100; plus 1 and 40.
    const QFontMetricsF fm(platform::systemFont(12));
    return QSizeF(std::min(100.0, fm.horizontalAdvance(item.title)) + 1 + 40, 26);
}

QString KVInputMenuView::iconName(const KVInputMenuItem &item)
{
    static const char *const kinds[] = {"gift", "traffic", "coupons"};
    // The type is unsigned, so this one test keeps the index inside the three names.
    if (item.type > 2)
        return {};
    return QStringLiteral("icon_chat_input_menu_%1_%2")
        .arg(QLatin1String(kinds[item.type]), item.status != 0 ? QStringLiteral("get") : QStringLiteral("unget"));
}

QString KVInputMenuView::stateText(const KVInputMenuItem &item)
{
    return kvLocalized(item.status != 0 ? "已领" : "未领");
}

void KVInputMenuView::configDataList(const QList<std::shared_ptr<KVInputMenuItem>> &list)
{
    m_dataList = list;
    // A new list shows from its first chip.
    m_scrollView->setContentOffset(QPointF(0, 0));
    // Deleting a chip also deletes its icon and label, which are its children.
    qDeleteAll(m_chips);
    m_chips.clear();
    for (const auto &item : m_dataList) {
        auto *chip = new platform::View(m_scrollView->contentView());
        chip->setBackgroundColor(Qt::white);
        chip->setCornerRadius(13);
        chip->setClipsToBounds(true);
        // A null item or an unknown type leaves the chip blank, yet it is still appended, so chip
        // i keeps matching entry i.
        if (item && item->type <= 2) {
            auto *icon = new platform::ImageView(platform::Bundle::main().imageNamed(iconName(*item)), chip);
            icon->setFrame(QRectF(5, 5, 16, 16));
            auto *label = new platform::Label(stateText(*item), chip);
            label->setFont(platform::systemFont(12));
            label->setTextColor(item->status != 0 ? textBlackColor() : textLightGrayColor());
            label->setObjectName(QStringLiteral("state"));
            // For a title 30 wide the chip is 71, which leaves the label 71 - 27 - 13 = 31.
            label->setFrame(QRectF(kLabelLeft, 0, std::max(0.0, chipSize(*item).width() - kLabelLeft - kLabelRight), 26));
        }
        chip->show();
        m_chips.append(chip);
    }
    setNeedsLayout();
}

void KVInputMenuView::layoutSubviews()
{
    m_scrollView->setFrame(QRectF(0, 0, width(), height()));
    double x = kInsetLeft;
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        // A null entry gets the size of a chip with an empty title: 0 + 1 + 40.
        const QSizeF size = m_dataList[i] ? chipSize(*m_dataList[i]) : QSizeF(41, 26);
        m_scrollView->setContentGeometry(m_chips[i], QRectF(QPointF(x, kInsetTop), size));
        x += size.width() + kSpacing;
    }
    // The loop leaves one spacing too many after the last chip. Two chips 71 wide start at 10 and
    // 90 and leave x at 170, so the content is 170 - 9 + 10 = 171 wide.
    const double contentWidth = m_chips.isEmpty() ? 0 : x - kSpacing + kInsetRight;
    m_scrollView->setContentSize(QSizeF(contentWidth, height()));
}
