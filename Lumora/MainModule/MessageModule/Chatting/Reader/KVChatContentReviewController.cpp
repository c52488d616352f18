/*
 * Shows one message's text alone on a page and lets a slider with four stops change its type size.
 * viewDidLoad builds the views once; after that a layout pass and a slider change both end in
 * fitText, which measures the text and centres it in the tap area. What a tap does depends on
 * m_isMenuShow, which two notification observers keep in step with the edit menu. The menu's extra
 * item reaches the text view, which calls back into forwarding with itself as the argument.
 */
#include "KVChatContentReviewController.h"

#include "KVHexString.h"
#include "KVLocalizedHelper.h"
#include "KVMessageDisplayView.h"
#include "QNMessageUtility.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/NotificationCenter.h>
#include <platform/Pasteboard.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/StepSlider.h>
#include <platform/ui/Style.h>
#include <platform/ui/Window.h>

#include <cmath>
#include <limits>

namespace {
constexpr double kInitialFontSize = 23;

// The size travels in the string's own attributes, so a new size means building the content again
// from the message.
platform::AttributedString contentWithFont(const KVMessageItemPtr &message, double size)
{
    platform::TextAttributes attributes;
    attributes.font = platform::systemFont(size);
    return platform::AttributedString(QNMessageUtility::backMessageIntroduction(message), attributes);
}
} // namespace

KVChatContentReviewController::KVChatContentReviewController(const KVMessageItemPtr &message, const KVChatLinks &links)
    : m_links(links), m_message(message)
{
}

KVChatContentReviewController::~KVChatContentReviewController()
{
    // The observers added in viewDidLoad capture this; without the removal a later menu
    // notification would call into a destroyed page.
    m_links.center.removeObservers(this);
}

double KVChatContentReviewController::fontSizeForStep(qint64 step)
{
    switch (step) {
    case 1:
        return 23;
    case 2:
        return 28;
    case 3:
        return 49;
    // Step 0, the slider's first stop, has no case of its own and gets its 18 here.
    default:
        return 18;
    }
}

double KVChatContentReviewController::bottomInset() const
{
    const bool phone = platform::Device::current().userInterfaceIdiom() == platform::UserInterfaceIdiom::Phone;
    platform::Window *window = platform::Window::keyWindow();
    // Without a key window the height of the screen's home indicator decides.
    const double inset = window ? window->safeAreaInsets().bottom : platform::Device::current().screen().homeIndicatorHeight;
    // The inset counts only as present or absent: 20 and 34 on a phone both give 34, and other
    // devices give 0. viewDidLayoutSubviews compares with exactly 34, so the two must change
    // together.
    return phone && inset > 0 ? 34 : 0;
}

void KVChatContentReviewController::viewDidLoad()
{
    view()->resize(platform::Device::current().screen().size.toSize());
    if (auto *page = qobject_cast<platform::View *>(view()))
        page->setBackgroundColor(Qt::white);
    // With the swipe back disabled and the bar hidden, tapHandle is what leaves the page.
    setInteractivePopDisabled(true);
    setPrefersNavigationBarHidden(true);
    setupViews();
    configMenuItem();
    auto &centre = m_links.center;
    centre.addObserver(UIMenuControllerDidShowMenuNotification, [this](const platform::Notification &) { m_isMenuShow = true; }, this);
    centre.addObserver(UIMenuControllerDidHideMenuNotification, [this](const platform::Notification &) { m_isMenuShow = false; }, this);
}

void KVChatContentReviewController::setupViews()
{
    m_tapArea = new platform::View(view());
    auto *tap = new platform::TapGestureRecognizer([this](platform::GestureRecognizer *) { tapHandle(); });
    // The text view lies inside the tap area: a recognised tap must not cancel the touches that it
    // needs for selecting.
    tap->setCancelsTouchesInView(false);
    platform::addGestureRecognizer(m_tapArea, tap);

    m_textView = new KVMessageDisplayView(m_tapArea);
    m_textView->setTextAlignment(platform::TextAlignment::Center);
    // The text view keeps the closure, so the page is held by a guarded pointer and a call after
    // its end does nothing.
    QPointer<KVChatContentReviewController> self(this);
    m_textView->setForwardingClickedHandle([self](KVMessageDisplayView *v) {
        if (self)
            self->forwarding(v);
    });
    m_textView->setFont(platform::systemFont(kInitialFontSize));
    m_textView->setAttributedText(contentWithFont(m_message, kInitialFontSize));

    m_bottomBar = new platform::View(view());
    m_bottomBar->setBackgroundColor(colorWithHexString(QStringLiteral("#fafafa")));

    m_slider = new platform::StepSlider(m_bottomBar);
    m_slider->trackHeight = 1;
    // The stops have the indexes 0 to 3, in the order of the labels below and of the sizes in
    // fontSizeForStep.
    m_slider->setMaxCount(4);
    auto &strings = m_links.strings;
    m_slider->setLabels({strings.localizedStringForKey(QStringLiteral("小")), strings.localizedStringForKey(QStringLiteral("标准")),
                         strings.localizedStringForKey(QStringLiteral("大")), strings.localizedStringForKey(QStringLiteral("超大"))});
    m_slider->trackColor = colorWithHexString(QStringLiteral("#e5e5e5"));
    m_slider->tintColor = colorWithHexString(QStringLiteral("#e5e5e5"));
    m_slider->sliderCircleColor = textGreenColor();
    m_slider->trackCircleRadius = 3;
    m_slider->sliderCircleRadius = 8;
    m_slider->labelColor = Qt::black;
    m_slider->labelOffset = 10;
    m_slider->labelFont = platform::systemFont(16);
    m_slider->labelOrientation = platform::StepSlider::LabelOrientation::Up;
    m_slider->sliderCircleImage = platform::Bundle::main().imageNamed(QStringLiteral("icon_common_roundCircle"));
    // Index 1 means 23, which has to equal kInitialFontSize for the knob to agree with the text.
    // It is set before the action is added, so it cannot start slideValueChangedHandle.
    m_slider->setIndex(1);
    m_slider->addAction(platform::ControlEvent::ValueChanged, [this](platform::Control *) { slideValueChangedHandle(); });
    // The page may be on screen already: what is added to it shows by itself.
    for (QWidget *w : {static_cast<QWidget *>(m_tapArea), static_cast<QWidget *>(m_textView),
                       static_cast<QWidget *>(m_bottomBar), static_cast<QWidget *>(m_slider)})
        w->show();
    viewDidLayoutSubviews();
}

void KVChatContentReviewController::viewDidLayoutSubviews()
{
    // A layout pass that comes before setupViews finds nothing to place; the tap area is tested on
    // behalf of all four views.
    if (!m_tapArea)
        return;
    const double w = view()->width(), h = view()->height();
    const double statusBar = platform::Device::current().screen().statusBarHeight;
    const double b = bottomInset();
    // The bar is 80 high, plus 34 with an inset: on a page 844 high it starts at 730 with one and
    // at 764 without.
    const double barHeight = b == 34 ? 114 : 80;
    m_bottomBar->setFrame(QRectF(0, h - barHeight, w, barHeight));
    // The slider is centred in the upper 80 points, clear of the inset: 114 / 2 - 17 - 30 and 80 /
    // 2 - 30 both put its top at 10.
    m_slider->setFrame(QRectF(20, barHeight / 2 - (b == 34 ? 17 : 0) - 30, std::max(0.0, w - 40), 60));
    m_tapArea->setFrame(QRectF(0, statusBar, w, std::max(0.0, h - barHeight - statusBar)));
    fitText();
}

void KVChatContentReviewController::fitText()
{
    const double w = view()->width(), h = view()->height();
    const double statusBar = platform::Device::current().screen().statusBarHeight;
    // This equals the height of the tap area, since the bar takes 80 plus the same inset.
    const double limit = h - bottomInset() - statusBar - 80;
    // The unbounded height makes the answer the full height of the text when wrapped to the page's
    // width.
    const QSizeF fits = m_textView->sizeThatFits(QSizeF(w, std::numeric_limits<double>::max()));
    // Rounded up so that a fraction does not cut the last line, then capped so that long text
    // stays inside the tap area.
    const double shown = std::max(0.0, std::min(std::ceil(fits.height()), limit));
    // The text view is a child of the tap area, so the centre is in that view's coordinates. With
    // an area 600 high, text of 200 starts at 300 - 100 = 200.
    const QPointF centre = QRectF(QPointF(0, 0), m_tapArea->size()).center();
    m_textView->setFrame(QRectF(centre.x() - w / 2, centre.y() - shown / 2, w, shown));
}

void KVChatContentReviewController::slideValueChangedHandle()
{
    const double size = fontSizeForStep(m_slider->index());
    m_textView->setFont(platform::systemFont(size));
    m_textView->setAttributedText(contentWithFont(m_message, size));
    // Another size wraps the text differently, so the old frame no longer fits.
    fitText();
}

void KVChatContentReviewController::configMenuItem()
{
    platform::MenuController::sharedMenuController().setMenuItems({{QStringLiteral("转发"), KVMessageDisplayView::kForwardingAction}});
}

void KVChatContentReviewController::tapHandle()
{
    if (m_isMenuShow) {
        platform::MenuController::sharedMenuController().hideMenu(true);
        // Cleared here without waiting for the notification, so that a quick second tap already
        // closes the page.
        m_isMenuShow = false;
        m_textView->setSelectedRange(platform::TextRange{0, 0});
        return;
    }
    if (platform::NavigationController *nav = navigationController())
        nav->popViewControllerAnimated(false);
}

void KVChatContentReviewController::forwarding(KVMessageDisplayView *v)
{
    // Until a forwarding flow exists the selection waits on the pasteboard, as message
    // content; the chat's own record is left as it is.
    const platform::TextRange range = v->selectedRange();
    const platform::AttributedString selected = v->attributedText().attributedSubstringFromRange(range.location, range.length);
    // An empty selection leaves the pasteboard as it was.
    if (selected.isEmpty())
        return;
    platform::Pasteboard::generalPasteboard().setString(QNMessageUtility::factoryMessageContentWithAttributedStr(selected));
}
