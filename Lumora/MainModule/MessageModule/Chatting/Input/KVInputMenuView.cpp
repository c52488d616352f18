#include "KVInputMenuView.h"

#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QFontMetricsF>

#include <cmath>

namespace {
constexpr double kInsetTop = 7, kInsetLeft = 10, kSpacing = 9;
}

KVInputMenuView::KVInputMenuView(QWidget *parent) : platform::View(parent) { setBackgroundColor(chatBackgroundColor()); }

QSizeF KVInputMenuView::chipSize(const KVInputMenuItem &item)
{
    const QFontMetricsF fm(platform::systemFont(12));
    const QRectF measured = fm.boundingRect(QRectF(0, 0, 100, 26), Qt::TextWordWrap, item.title);
    return QSizeF(std::min(100.0, std::ceil(measured.width())) + 1 + 40, 26);
}

QString KVInputMenuView::iconName(const KVInputMenuItem &item)
{
    static const char *const kinds[] = {"gift", "traffic", "coupons"};
    if (item.type > 2)
        return {};
    return QStringLiteral("icon_chat_input_menu_%1_%2")
        .arg(QLatin1String(kinds[item.type]), item.status != 0 ? QStringLiteral("get") : QStringLiteral("unget"));
}

QString KVInputMenuView::stateText(const KVInputMenuItem &item)
{
    return item.status != 0 ? QStringLiteral("已领") : QStringLiteral("未领");
}

void KVInputMenuView::configDataList(const QList<std::shared_ptr<KVInputMenuItem>> &list)
{
    m_dataList = list;
    qDeleteAll(m_chips);
    m_chips.clear();
    for (const auto &item : m_dataList) {
        auto *chip = new platform::View(this);
        chip->setBackgroundColor(Qt::white);
        chip->setCornerRadius(13);
        chip->setClipsToBounds(true);
        if (item && item->type <= 2) {
            auto *icon = new platform::ImageView(platform::Bundle::main().imageNamed(iconName(*item)), chip);
            icon->setFrame(QRectF(5, 5, 16, 16));
            auto *label = new platform::Label(stateText(*item), chip);
            label->setFont(platform::systemFont(12));
            label->setTextColor(item->status != 0 ? textBlackColor() : textLightGrayColor());
            label->setObjectName(QStringLiteral("state"));
            label->setFrame(QRectF(27, 0, chipSize(*item).width() - 27 - 13, 26));
        }
        chip->show();
        m_chips.append(chip);
    }
    setNeedsLayout();
}

void KVInputMenuView::layoutSubviews()
{
    double x = kInsetLeft;
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        const QSizeF size = m_dataList[i] ? chipSize(*m_dataList[i]) : QSizeF(41, 26);
        static_cast<platform::View *>(m_chips[i])->setFrame(QRectF(QPointF(x, kInsetTop), size));
        x += size.width() + kSpacing;
    }
}
