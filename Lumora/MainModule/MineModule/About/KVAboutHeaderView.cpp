/*
 * Stacks the logo, name and version in a centred column above a thin line. The height is worked
 * out in a static method, so the table can ask for it before a header exists. That method and
 * layoutSubviews add up the same constants and must change together.
 */
#include "KVAboutHeaderView.h"

#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <QCoreApplication>
#include <QFontMetricsF>

using namespace platform;

namespace {
constexpr double kLogoTop = 43;
constexpr double kLogoSide = 60;
constexpr double kNameGap = 33;
constexpr double kVersionGap = 3;
constexpr double kBottomGap = 44;
constexpr double kLineInset = 37;

// Rounds up to whole points, so a font height of 25.2 takes 26 and the text is not cut off.
double lineHeight(const QFont &font) { return std::ceil(QFontMetricsF(font).height()); }
} // namespace

KVAboutHeaderView::KVAboutHeaderView(QWidget *parent) : View(parent)
{
    setBackgroundColor(Qt::white);
    m_logoView = new ImageView(this);
    m_logoView->setImage(Bundle::main().imageNamed(QStringLiteral("icon_about_logo")));
    m_logoView->setCornerRadius(6);
    m_logoView->setClipsToBounds(true);
    m_nameLabel = new Label(this);
    m_nameLabel->setFont(boldSystemFont(21));
    m_nameLabel->setTextColor(textBlackColor());
    m_nameLabel->setTextAlignment(TextAlignment::Center);
    m_nameLabel->setText(KVLocalizedString("维朗"));
    m_versionLabel = new Label(this);
    m_versionLabel->setFont(systemFont(16));
    m_versionLabel->setTextColor(textDarkGrayColor());
    m_versionLabel->setTextAlignment(TextAlignment::Center);
    m_versionLabel->setText(versionText());
    m_line = new View(this);
    m_line->setBackgroundColor(tableViewSeparatorColor());
}

QString KVAboutHeaderView::versionText()
{
    // Passing both strings in one call fills them in a single pass, so a percent marker inside the
    // translated word is not replaced by the version.
    return QStringLiteral("%1%2").arg(KVLocalizedString("版本"), QCoreApplication::applicationVersion());
}

// The width plays no part because nothing wraps. With line heights of 26 and 20 the sum is 43 + 60
// + 33 + 26 + 3 + 20 + 44 = 229. The fonts named here must match the ones the constructor gives
// the labels.
double KVAboutHeaderView::heightForWidth(double)
{
    return kLogoTop + kLogoSide + kNameGap + lineHeight(boldSystemFont(21)) + kVersionGap + lineHeight(systemFont(16)) +
           kBottomGap;
}

QSizeF KVAboutHeaderView::sizeThatFits(const QSizeF &size) const { return QSizeF(size.width(), heightForWidth(size.width())); }

void KVAboutHeaderView::layoutSubviews()
{
    const double w = width(), h = height();
    m_logoView->setFrame(QRectF((w - kLogoSide) / 2, kLogoTop, kLogoSide, kLogoSide));
    const double nameTop = kLogoTop + kLogoSide + kNameGap;
    const double nameHeight = lineHeight(m_nameLabel->font());
    m_nameLabel->setFrame(QRectF(0, nameTop, w, nameHeight));
    m_versionLabel->setFrame(QRectF(0, nameTop + nameHeight + kVersionGap, w, lineHeight(m_versionLabel->font())));
    m_line->setFrame(QRectF(kLineInset, h - 0.5, qMax(0.0, w - 2 * kLineInset), 0.5));
}
