#include "KVNoNetworkTipView.h"

#include "KVHexString.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <cmath>

KVNoNetworkTipView::KVNoNetworkTipView(const QRectF &frame, QWidget *parent) : platform::View(parent)
{
    setFrame(frame);
    setupViews();
}

void KVNoNetworkTipView::setupViews()
{
    setBackgroundColor(colorWithHexString(QStringLiteral("fee5e8")));
    setCornerRadius(9);
    setClipsToBounds(true);
    m_iconView = new platform::ImageView(platform::Bundle::main().imageNamed(QStringLiteral("icon_common_warning")), this);
    m_iconView->show();
    m_tipLabel = new platform::Label(this);
    m_tipLabel->setFont(platform::systemFont(14));
    m_tipLabel->setTextColor(redPointColor());
    m_tipLabel->setText(
        KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("当前网络不可用，请检查你的网络设置")));
    m_tipLabel->show();
    layoutSubviews();
}

void KVNoNetworkTipView::layoutSubviews()
{
    const double h = height();
    m_iconView->setFrame(QRectF(28, (h - 20) / 2, 20, 20));
    // As wide as the text, up to 15 points inside the right edge.
    const double textWidth = std::min(std::ceil(m_tipLabel->sizeThatFits({1e6, h}).width()), width() - 15.0 - 70);
    const double textHeight = std::ceil(m_tipLabel->sizeThatFits({1e6, h}).height());
    m_tipLabel->setFrame(QRectF(70, (h - textHeight) / 2, std::max(0.0, textWidth), textHeight));
}
