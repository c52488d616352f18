/*
 * Assembles the left item, title view and right item of a navigation item from a snapshot of what
 * to show. Each build makes new views and keeps guarded pointers to them, so the title and the
 * earpiece marker can change later without a rebuild. Both of those changes end in
 * layoutTitleView, which places label and marker by hand from the width stored when the title view
 * was made. Called before the first build, the setters find null pointers and do nothing.
 */
#include "QNChatNavigationBar.h"

#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Button.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace platform;

// The item must not be null, and the actions must be callable by the time their controls are
// tapped, since calling an empty std::function throws. The actions are copied into the handlers,
// so the caller's Actions need not outlive the call.
void QNChatNavigationBar::build(NavigationItem *item, const State &state, const Actions &actions)
{
    const qint32 unread = state.unread;
    const Bundle &bundle = Bundle::main();
    const auto goBack = actions.back;
    // The bar is rebuilt whole once, when the item stands complete, not after each of its parts.
    std::optional<QSignalBlocker> batch(std::in_place, item);

    auto *backButton = new Button(Button::Type::Custom);
    backButton->setImage(bundle.imageNamed(QStringLiteral("icon_nav_back_normal")));
    backButton->setImage(bundle.imageNamed(QStringLiteral("icon_nav_back_high")), ControlState::Highlighted);
    backButton->setFrame(QRectF(0, 0, 40, 44));
    backButton->addAction(ControlEvent::TouchUpInside, [goBack](Control *) { goBack(); });
    m_backButton = backButton;
    // Cleared up front because no badge is made when unread is below 1. badgeLabel() then answers
    // null.
    m_badgeLabel = nullptr;
    if (unread < 1) {
        backButton->setFixedSize(40, 44);
        item->setLeftBarButtonItem(new BarButtonItem(backButton));
    } else {
        // The left item takes one view, so button and badge share a container. The badge starts at
        // 32, over the last 8 points of the 40 wide button, and its widest form ends at 32 + 42 =
        // 74, inside the 85.
        auto *container = new View;
        container->setBackgroundColor(Qt::transparent);
        container->setFixedSize(85, 44);
        backButton->setParent(container);
        backButton->setFrame(QRectF(0, 0, 40, 44));
        auto *badge = new Label(container);
        badge->setTextAlignment(TextAlignment::Center);
        badge->setTextColor(textBlackColor());
        badge->setFont(systemFont(14));
        badge->setBackgroundColor(QColor(QStringLiteral("#E1E1E1")));
        badge->setClipsToBounds(true);
        badge->setBorderWidth(0.5);
        badge->setBorderColor(Qt::transparent);
        badge->setCornerRadius(11);
        // The width grows with the text: 7 stays at 22, which with a corner radius of 11 is a
        // circle, 45 takes 30, and 120 takes 42 and reads "99＋".
        double width = 22;
        QString text = QString::number(unread);
        if (unread > 99) {
            width = 42;
            text = QStringLiteral("99＋");
        } else if (unread >= 10) {
            width = 30;
        }
        badge->setText(text);
        badge->setFrame(QRectF(32, 11, width, 22));
        // The badge lies over part of the back button, so it takes taps itself and goes back just
        // as the button does.
        badge->setUserInteractionEnabled(true);
        addGestureRecognizer(badge, new TapGestureRecognizer([goBack](GestureRecognizer *) { goBack(); }));
        m_badgeLabel = badge;
        item->setLeftBarButtonItem(new BarButtonItem(container));
    }

    const double screenWidth = Device::current().screen().size.width();
    // With a badge the title gets a fixed 180. Otherwise it gets the screen's width less 150, so a
    // 390 wide screen leaves 240.
    makeTitleView(item, unread >= 1 ? 180 : screenWidth - 150);
    setTitle(state.title);

    if (state.editing) {
        auto *cancel = new BarButtonItem(kvLocalized(QStringLiteral("取消")), [cancel = actions.cancelEditing](BarButtonItem *) { cancel(); });
        // Its own colour: the app's bar tint is white.
        cancel->setTintColor(textBlackColor());
        item->setRightBarButtonItem(cancel);
        // The buttons of an earlier build may still exist, so the pointers are cleared by hand and
        // edit mode reports none.
        m_callButton = nullptr;
        m_contactButton = nullptr;
    } else {
        auto *container = new View;
        container->setBackgroundColor(Qt::transparent);
        container->setFixedSize(80, 44);
        auto *call = new Button(Button::Type::Custom, container);
        call->setImage(bundle.imageNamed(QStringLiteral("icon_nav_contact_call_normal")));
        call->setImage(bundle.imageNamed(QStringLiteral("icon_nav_contact_call_high")), ControlState::Highlighted);
        // Opposite insets on the two sides shift the image by 8 points and keep its size.
        call->setImageEdgeInsets(EdgeInsets{0, -8, 0, 8});
        call->setFrame(QRectF(0, 0, 40, 44));
        auto *contact = new Button(Button::Type::Custom, container);
        contact->setImage(bundle.imageNamed(QStringLiteral("icon_nav_contact_detail_normal")));
        contact->setImage(bundle.imageNamed(QStringLiteral("icon_nav_contact_detail_high")), ControlState::Highlighted);
        contact->setTitleColor(Qt::white);
        contact->setImageEdgeInsets(EdgeInsets{0, -8, 0, 8});
        contact->setFrame(QRectF(44, 0, 40, 44));
        contact->addAction(ControlEvent::TouchUpInside, [detail = actions.contactDetail](Control *) { detail(); });
        m_callButton = call;
        m_contactButton = contact;
        item->setRightBarButtonItem(new BarButtonItem(container));
    }
    // Has to follow makeTitleView, which creates the marker hidden. It also lays the title out
    // again, now with the marker's final visibility.
    setEarpieceMarkerShown(state.earpiece);
    // The blocker must be gone before the signal is emitted, or this one notification would be
    // swallowed as well.
    batch.reset();
    Q_EMIT item->changed();
}

void QNChatNavigationBar::makeTitleView(NavigationItem *item, double width)
{
    auto *titleView = new View;
    titleView->setBackgroundColor(Qt::transparent);
    titleView->setFixedSize(int(width), 44);
    // The exact width is kept for the layout, while the view itself gets it cut to a whole number.
    m_titleWidth = width;
    auto *label = new Label(titleView);
    label->setFont(systemFont(18));
    label->setTextColor(textBlackColor());
    label->setLineBreakMode(LineBreakMode::TruncateMiddle);
    auto *earpiece = new Button(Button::Type::Custom, titleView);
    earpiece->setImage(Bundle::main().imageNamed(QStringLiteral("icon_nav_hearing_normal")));
    earpiece->setImage(Bundle::main().imageNamed(QStringLiteral("icon_nav_hearing_pressed")), ControlState::Highlighted);
    earpiece->setVisible(false);
    m_titleView = titleView;
    m_titleLabel = label;
    m_earpieceMarker = earpiece;
    item->setTitleView(titleView);
}

void QNChatNavigationBar::layoutTitleView()
{
    if (!m_titleLabel || !m_earpieceMarker)
        return;
    // The label is centred and at most the container's width less 20; the marker stands on its
    // leading edge and never leaves the container.
    const double maxWidth = std::max(0.0, m_titleWidth - 20);
    // Rounded up so that a fraction of a point does not truncate a title that fits, then capped at
    // maxWidth.
    const double textWidth = std::min(maxWidth, std::ceil(m_titleLabel->sizeThatFits(QSizeF(maxWidth, 44)).width()));
    double x = (m_titleWidth - textWidth) / 2;
    const double markerWidth = 20;
    // A visible marker needs 20 points before the text. In a width of 180, a text of 150 would
    // start at 15, so it moves to 20 and the marker stands at 0. The inner limit, width less text,
    // keeps the label's end inside the container. isVisibleTo asks about the marker relative to
    // the title view, so the answer holds even before the title view is on screen.
    if (m_earpieceMarker->isVisibleTo(m_titleView) && x < markerWidth)
        x = std::min(markerWidth, std::max(0.0, m_titleWidth - textWidth));
    m_titleLabel->setFrame(QRectF(x, 0, textWidth, 44));
    m_earpieceMarker->setFrame(QRectF(std::max(0.0, x - markerWidth), 0, markerWidth, 44));
}

void QNChatNavigationBar::setTitle(const QString &title)
{
    if (!m_titleLabel)
        return;
    TextAttributes attributes;
    attributes.font = systemFont(18);
    attributes.foregroundColor = textBlackColor();
    ParagraphStyle paragraph;
    paragraph.lineBreakMode = LineBreakMode::TruncateMiddle;
    m_titleLabel->setAttributedText(AttributedString(title, attributes, paragraph));
    m_titleLabel->setLineBreakMode(LineBreakMode::TruncateMiddle);
    layoutTitleView();
}

void QNChatNavigationBar::setPlainTitle(const QString &text)
{
    if (m_titleLabel)
        m_titleLabel->setText(text);
}

QString QNChatNavigationBar::titleText() const { return m_titleLabel ? m_titleLabel->text() : QString(); }

void QNChatNavigationBar::setEarpieceMarkerShown(bool shown)
{
    if (!m_earpieceMarker)
        return;
    // Visibility comes first because the layout reads it to decide whether to make room.
    m_earpieceMarker->setVisible(shown);
    layoutTitleView();
}
