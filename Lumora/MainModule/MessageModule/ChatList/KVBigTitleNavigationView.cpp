/*
 * Builds a white title strip with a centred title, a busy indicator to its left, a clear button to
 * its right, and up to two icon buttons at the bottom right. The constructor stores the title and
 * the navigation type, and commonInit then makes the subviews, with the type deciding which icon
 * buttons exist. All positions come from layoutSubviews, which measures the current title, so a
 * new text needs another layout pass. Taps go to the owner through optional callbacks, and a tap
 * without a callback does nothing.
 */
#include "KVBigTitleNavigationView.h"

#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/ActivityIndicatorView.h>
#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <cmath>

namespace {
constexpr double kButtonSide = 44;

QImage titleImageNamed(const char *name) { return platform::Bundle::main().imageNamed(QString::fromUtf8(name)); }
} // namespace

KVBigTitleNavigationView::KVBigTitleNavigationView(const QString &title, quint64 naviType, QWidget *parent)
    : platform::View(parent), m_title(title), m_naviType(naviType)
{
    // Needs m_title and m_naviType already set, since it reads both; the initializer list takes
    // care of that.
    commonInit();
}

void KVBigTitleNavigationView::commonInit()
{
    setBackgroundColor(Qt::white);

    m_indicatorView = new platform::ActivityIndicatorView(platform::ActivityIndicatorView::Style::Medium, this);
    m_indicatorView->setColor(platform::SystemColor::secondaryLabel());
    m_indicatorView->stopAnimating();

    m_bigTitleLabel = new platform::Label(this);
    m_bigTitleLabel->setTextAlignment(platform::TextAlignment::Center);
    m_bigTitleLabel->setFont(platform::boldSystemFont(17));
    m_bigTitleLabel->setTextColor(textBlackColor());
    m_bigTitleLabel->setText(m_title);
    m_bigTitleLabel->show();

    m_clearButton = new platform::Button(platform::Button::Type::System, this);
    m_clearButton->setImage(titleImageNamed("icon_nav_message_top_clear"));
    m_clearButton->setTintColor(textBlackColor());
    m_clearButton->addAction(platform::ControlEvent::TouchUpInside, [this](platform::Control *) { clearBtnClick(); });
    m_clearButton->show();

    m_lineView = new platform::View(this);
    m_lineView->setBackgroundColor(commonBackgroundColor());
    // Hidden until setBottomLineHide(false) shows it.
    m_lineView->hide();

    auto makeButton = [this](const char *normal, const char *high, void (KVBigTitleNavigationView::*action)()) {
        auto *b = new platform::Button(platform::Button::Type::Custom, this);
        b->setImage(titleImageNamed(normal), platform::ControlState::Normal);
        b->setImage(titleImageNamed(high), platform::ControlState::Highlighted);
        // Captures the member pointer by value because the handler outlives this call and its
        // parameters.
        b->addAction(platform::ControlEvent::TouchUpInside, [this, action](platform::Control *) { (this->*action)(); });
        b->show();
        return b;
    };
    // Types 0 and 2 get scan and search, type 1 gets search only, and other values get neither.
    // layoutSubviews relies on a scan button always coming with a search button.
    if (m_naviType == 0 || m_naviType == 2) {
        m_scanButton = makeButton("icon_nav_scan_normal", "icon_nav_scan_high", &KVBigTitleNavigationView::clickScanBtn);
        m_searchButton =
            makeButton("icon_nav_search_normal", "icon_nav_search_high", &KVBigTitleNavigationView::clickSearchBtn);
    } else if (m_naviType == 1) {
        m_searchButton =
            makeButton("icon_nav_search_normal", "icon_nav_search_high", &KVBigTitleNavigationView::clickSearchBtn);
    }
}

void KVBigTitleNavigationView::setTitle(const QString &title)
{
    m_title = title;
    m_bigTitleLabel->setText(title);
    // The title's frame, and with it the indicator and the clear button, depends on the text
    // width.
    setNeedsLayout();
}

void KVBigTitleNavigationView::setBottomLineHide(bool hide)
{
    m_bottomLineHide = hide;
    m_lineView->setVisible(!hide);
}

void KVBigTitleNavigationView::configTitle(const QString &, bool) {}

void KVBigTitleNavigationView::clickSearchBtn()
{
    if (m_didClickSearchBtnBlock)
        m_didClickSearchBtnBlock();
}

void KVBigTitleNavigationView::clickScanBtn()
{
    if (m_didClickScanBtnBlock)
        m_didClickScanBtnBlock();
}

void KVBigTitleNavigationView::clearBtnClick()
{
    if (m_didClickClearBtnBlock)
        m_didClickClearBtnBlock();
}

void KVBigTitleNavigationView::layoutSubviews()
{
    const platform::ScreenMetrics screen = platform::Device::current().screen();
    const double w = width();
    const double h = height();
    // The title keeps to its text's width, at most the screen's width less 140.
    const double titleWidth =
        std::min(std::ceil(m_bigTitleLabel->sizeThatFits({1e6, 30}).width()), screen.size.width() - 140);
    const double titleTop = screen.statusBarHeight + 7;
    // Centres the title 8 left of the middle. With w 375 and a title 100 wide, it spans 129.5 to
    // 229.5, the indicator starts at 99.5 and the clear button at 223.5, overlapping the title's
    // frame by 6.
    const double titleLeft = w / 2 - 8 - titleWidth / 2;
    const double titleMiddle = titleTop + 15;
    m_bigTitleLabel->setFrame(QRectF(titleLeft, titleTop, titleWidth, 30));
    m_indicatorView->setFrame(QRectF(titleLeft - 30, titleMiddle - 15, 30, 30));
    m_clearButton->setFrame(QRectF(titleLeft + titleWidth - 6, titleMiddle - kButtonSide / 2, kButtonSide, kButtonSide));
    m_lineView->setFrame(QRectF(0, h - 1, w, 1));
    // The icon buttons hang from the bottom edge, unlike the title row, which is measured from the
    // status bar. With w 375 the outer one starts at 327 and, beside a scan button, search starts
    // at 283.
    const double right = w - 4 - kButtonSide;
    if (m_scanButton) {
        m_scanButton->setFrame(QRectF(right, h - kButtonSide, kButtonSide, kButtonSide));
        m_searchButton->setFrame(QRectF(right - kButtonSide, h - kButtonSide, kButtonSide, kButtonSide));
    } else if (m_searchButton) {
        m_searchButton->setFrame(QRectF(right, h - kButtonSide, kButtonSide, kButtonSide));
    }
}
