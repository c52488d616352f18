/*
 * Lays out and paints the bar at the top of a navigation stack from two navigation items and a set
 * of style settings. New items or a new tint go through rebuild(), which remakes the back button,
 * gathers the items' views and ends in styleChanged(). The other style setters go straight to
 * styleChanged(), which restyles the title, lays out the row and repaints. Painting reads the
 * effective values, where an appearance, once set, replaces the older settings. Item views are
 * borrowed, so the bar hides or unparents them but does not delete them.
 */
#include "NavigationBar.h"

#include "../Device.h"
#include "BarItems.h"
#include "Button.h"
#include "Image.h"
#include "Label.h"
#include "Style.h"

#include <QPainter>
#include <QPainterPath>

namespace platform {

namespace {
// Shared by all bars. A change here lays out nothing by itself; a bar reads it in its next
// layoutSubviews().
double g_fixedSpace = 16.0;

// The system's own word for the back button, in the device's language as the keyboard's keys are.
QString systemBackTitle()
{
    // value(0) gives an empty string when the list is empty, and the title is then "Back". The
    // prefix test accepts longer tags, such as "zh-Hans".
    const QString language = Device::current().preferredLanguages().value(0);
    return language.startsWith(QLatin1String("zh")) ? QStringLiteral("返回") : QStringLiteral("Back");
}

QImage backChevron()
{
    const qreal ratio = 3.0;
    // The image is 39 by 63 pixels. Its ratio is set before the painter opens, so the path below
    // is given in points within 13 by 21. With the pen's 1.5 on either side, the stroke spans 1 to
    // 12.5 across and 0.5 to 20.5 down, so nothing is cut off.
    QImage image(QSize(13, 21) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    path.moveTo(11, 2);
    path.lineTo(2.5, 10.5);
    path.lineTo(11, 19);
    p.drawPath(path);
    p.end();
    return imageWithRenderingMode(image, ImageRenderingMode::Template);
}
} // namespace

NavigationBar::NavigationBar(QWidget *parent) : View(parent), m_titleLabel(new Label(this))
{
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setAdjustsFontSizeToFitWidth(true);
    // Mouse events over the title go to what lies under it, however wide the label's frame
    // becomes.
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Gives the label its font and colour before there are items to show.
    styleChanged();
}

NavigationBar::~NavigationBar()
{
    // The items' views belong to the items, which may outlive the bar.
    for (const auto &w : m_leftViews + m_rightViews) {
        // A view that has since moved to another parent is left alone. The others are unparented
        // here because a QWidget deletes its children when it is destroyed.
        if (w && w->parentWidget() == this) {
            w->hide();
            w->setParent(nullptr);
        }
    }
}

double NavigationBar::defaultFixedSpace() { return g_fixedSpace; }
void NavigationBar::setDefaultFixedSpace(double space) { g_fixedSpace = space; }

void NavigationBar::setTranslucent(bool translucent)
{
    // This changes the paint only for an opaque bar tint without an appearance.
    // NavigationController also reads it to decide whether screens reach under the bar.
    m_translucent = translucent;
    styleChanged();
}

void NavigationBar::setBarStyle(BarStyle style)
{
    m_barStyle = style;
    styleChanged();
}

namespace {
QColor g_navigationBarAppearanceTint;
} // namespace

QColor NavigationBar::appearanceTintColor() { return g_navigationBarAppearanceTint; }
void NavigationBar::setAppearanceTintColor(const QColor &color) { g_navigationBarAppearanceTint = color; }

QColor NavigationBar::tintColor() const
{
    if (m_tint.isValid())
        return m_tint;
    return g_navigationBarAppearanceTint.isValid() ? g_navigationBarAppearanceTint : SystemColor::tint();
}

void NavigationBar::setTintColor(const QColor &color)
{
    m_tint = color;
    // Tints are put on the buttons while they are being set up, so a repaint alone would keep the
    // old colour.
    rebuild();
}

void NavigationBar::setBarTintColor(const QColor &color)
{
    m_barTintColor = color;
    styleChanged();
}

void NavigationBar::setTitleTextAttributes(const TextAttributes &attributes)
{
    m_titleAttributes = attributes;
    styleChanged();
}

void NavigationBar::setShadowImage(const std::optional<QImage> &image)
{
    m_shadowImage = image;
    styleChanged();
}

void NavigationBar::setBackgroundImage(const std::optional<QImage> &image)
{
    m_backgroundImage = image;
    styleChanged();
}

void NavigationBar::setStandardAppearance(const std::optional<NavigationBarAppearance> &appearance)
{
    m_standard = appearance;
    styleChanged();
}

void NavigationBar::setScrollEdgeAppearance(const std::optional<NavigationBarAppearance> &appearance)
{
    m_scrollEdge = appearance;
    styleChanged();
}

void NavigationBar::setContentTop(double top)
{
    // The controller calls this on each container layout, mostly with an unchanged value, and that
    // must not start another layout here.
    if (top == m_contentTop)
        return;
    m_contentTop = top;
    layoutSubviews();
    update();
}

// The result points either into m_scrollEdge or to the caller's scratch, so use it only while
// scratch lives and the scroll-edge appearance is unchanged. Null means that neither appearance is
// set and the older settings apply.
const NavigationBarAppearance *NavigationBar::activeAppearance(NavigationBarAppearance &scratch) const
{
    // The bar does not follow the content's scrolling: it shows its scroll-edge look, and
    // without one the standard look with a clear background, as the newest system does.
    if (m_scrollEdge)
        return &*m_scrollEdge;
    if (m_standard) {
        scratch = *m_standard;
        // Transparent is a valid colour and must be set as such: an empty optional would bring
        // back the platform's background and hairline. What survives from the standard look is the
        // title's attributes.
        scratch.backgroundColor = QColor(Qt::transparent);
        scratch.backgroundImage = QImage();
        scratch.shadowColor = QColor(Qt::transparent);
        scratch.shadowImage.reset();
        return &scratch;
    }
    return nullptr;
}

QColor NavigationBar::effectiveBackgroundColor() const
{
    NavigationBarAppearance scratch;
    if (const auto *a = activeAppearance(scratch))
        return a->backgroundColor.value_or(SystemColor::barBackground());
    if (m_barTintColor.isValid()) {
        QColor c = m_barTintColor;
        // Only a fully opaque tint is thinned, from alpha 255 to about 240. A tint that brings its
        // own alpha keeps it.
        if (m_translucent && c.alpha() == 255)
            c.setAlphaF(0.94f);
        return c;
    }
    return m_barStyle == BarStyle::Black ? QColor(20, 20, 20) : SystemColor::barBackground();
}

QImage NavigationBar::effectiveBackgroundImage() const
{
    NavigationBarAppearance scratch;
    if (const auto *a = activeAppearance(scratch))
        return a->backgroundImage;
    return m_backgroundImage.value_or(QImage());
}

QColor NavigationBar::effectiveShadowColor() const
{
    NavigationBarAppearance scratch;
    if (const auto *a = activeAppearance(scratch)) {
        // The test is whether an image is set, not whether it has pixels. A set but empty image
        // therefore removes the line altogether.
        if (a->shadowImage)
            return {};
        const QColor c = a->shadowColor.value_or(SystemColor::barHairline());
        // A fully transparent line is reported as an invalid colour, so callers can take validity
        // to mean that there is a line.
        return c.alpha() == 0 ? QColor() : c;
    }
    if (m_shadowImage)
        return {};
    return SystemColor::barHairline();
}

QImage NavigationBar::effectiveShadowImage() const
{
    NavigationBarAppearance scratch;
    if (const auto *a = activeAppearance(scratch))
        return a->shadowImage.value_or(QImage());
    return m_shadowImage.value_or(QImage());
}

TextAttributes NavigationBar::effectiveTitleTextAttributes() const
{
    NavigationBarAppearance scratch;
    // The two sources are not merged: with an appearance active, a font set through
    // setTitleTextAttributes() is ignored even if the appearance has none. The second call fills
    // scratch again with the same values.
    const TextAttributes given = activeAppearance(scratch) ? activeAppearance(scratch)->titleTextAttributes : m_titleAttributes;
    TextAttributes out;
    // Both optionals are filled here whatever was given, and styleChanged() relies on that when it
    // dereferences them unchecked.
    out.font = given.font.value_or(systemFont(17, QFont::DemiBold));
    out.foregroundColor = given.foregroundColor.value_or(m_barStyle == BarStyle::Black ? QColor(Qt::white) : QColor(Qt::black));
    return out;
}

void NavigationBar::styleChanged()
{
    // The font has to be set before the layout, which measures the title with it.
    const TextAttributes attributes = effectiveTitleTextAttributes();
    m_titleLabel->setFont(*attributes.font);
    m_titleLabel->setTextColor(*attributes.foregroundColor);
    layoutSubviews();
    update();
}

void NavigationBar::setItems(NavigationItem *top, NavigationItem *below, std::function<void()> backAction)
{
    // Without this, a change in an item no longer on top would still rebuild the bar.
    if (m_topConnection)
        disconnect(m_topConnection);
    m_top = top;
    m_below = below;
    m_backAction = std::move(backAction);
    // Only the top item is watched. A new title on the item below reaches the back button at the
    // next rebuild.
    if (top)
        m_topConnection = connect(top, &NavigationItem::changed, this, [this] { rebuild(); });
    rebuild();
}

QWidget *NavigationBar::titleView() const { return m_titleView; }

QWidget *NavigationBar::viewForItem(BarButtonItem *item)
{
    if (QWidget *custom = item->customView()) {
        // Changing a widget's parent hides it, and rebuild() hides views too, hence the show()
        // below.
        custom->setParent(this);
        // A custom view without a size takes its size hint, but at least 1 by 1, as the hint of a
        // plain widget can be negative.
        if (custom->size().isEmpty())
            custom->resize(custom->sizeHint().expandedTo(QSize(1, 1)));
        custom->show();
        return custom;
    }
    // The cast is unchecked: iconView() has to return a Button for items without a custom view.
    auto *button = static_cast<Button *>(item->iconView());
    button->setParent(this);
    button->setTintColor(item->tintColor().isValid() ? item->tintColor() : tintColor());
    button->titleLabel()->setFont(systemFont(17, item->style() == BarButtonItem::Style::Done ? QFont::DemiBold : QFont::Normal));
    button->setImage(item->image());
    // An image takes the place of the title; the two are not shown together.
    button->setTitle(item->image().isNull() ? item->title() : QString());
    button->setEnabled(item->isEnabled());
    button->sizeToFit();
    // Comes after sizeToFit(), which would undo it. A button fitted at 14 by 20 becomes 22 by 30,
    // while larger ones keep their size.
    button->resize(qMax(button->width(), 22), qMax(button->height(), 30));
    button->show();
    return button;
}

// Entries whose view was deleted since the last rebuild are null and are left out, so positions
// here may differ from those in m_leftViews.
QList<QWidget *> NavigationBar::leftItemViews() const
{
    QList<QWidget *> out;
    for (const auto &w : m_leftViews)
        if (w)
            out.append(w);
    return out;
}

QList<QWidget *> NavigationBar::rightItemViews() const
{
    QList<QWidget *> out;
    for (const auto &w : m_rightViews)
        if (w)
            out.append(w);
    return out;
}

void NavigationBar::rebuild()
{
    // The items' views stay with their items.
    for (const auto &w : m_leftViews + m_rightViews) {
        // An item's view may by now sit in another bar, and hiding it there would be wrong.
        if (w && w->parentWidget() == this)
            w->hide();
    }
    m_leftViews.clear();
    m_rightViews.clear();
    m_leftSpaces.clear();
    m_rightSpaces.clear();
    if (m_titleView && m_titleView->parentWidget() == this)
        m_titleView->hide();
    m_titleView = nullptr;
    delete m_backButton;
    m_backButton = nullptr;

    if (m_top) {
        // Left items normally replace the back button; both appear only when the top item says
        // that its left items supplement it.
        const bool showsBack = m_below && !m_top->hidesBackButton() &&
                               (m_top->leftBarButtonItems().isEmpty() || m_top->leftItemsSupplementBackButton());
        if (showsBack) {
            m_backButton = new Button(Button::Type::System, this);
            m_backButton->setTintColor(tintColor());
            m_backButton->setImage(backChevron());
            // A null back title means "not set" and falls back to the screen's title. One set to
            // an empty string skips that title and ends as the system's word.
            QString title = m_below->backButtonTitle().isNull() ? m_below->title() : m_below->backButtonTitle();
            // "Settings" has 8 characters and stays; "Notifications" has 13 and becomes the
            // system's word.
            if (title.isEmpty() || title.size() > 12)
                title = systemBackTitle();
            m_backButton->setTitle(title);
            m_backButton->titleLabel()->setFont(systemFont(17));
            // The chevron at the left edge and the title 6 after it: the 6 added below hold it whole.
            m_backButton->setContentHorizontalAlignment(Button::HorizontalAlignment::Left);
            m_backButton->setTitleEdgeInsets(EdgeInsets{0, 6, 0, -6});
            m_backButton->sizeToFit();
            m_backButton->resize(m_backButton->width() + 6, 44);
            auto action = m_backAction;
            m_backButton->addAction(ControlEvent::TouchUpInside, [action](Control *) {
                if (action)
                    action();
            });
            m_backButton->show();
        }
        // Fixed spaces add up and are stored with the next real item, keeping views and spaces
        // parallel. The items A, 10, 5, B give the spaces 0 and 15. A fixed space after the last
        // item has no effect, and flexible ones are skipped because each side is packed against
        // its own edge.
        auto collect = [this](const QList<BarButtonItem *> &items, QList<QPointer<QWidget>> &views, QList<double> &spaces) {
            double pendingSpace = 0;
            for (BarButtonItem *item : items) {
                if (item->systemItem() == BarButtonItem::SystemItem::FixedSpace) {
                    pendingSpace += item->width();
                    continue;
                }
                if (item->systemItem() == BarButtonItem::SystemItem::FlexibleSpace)
                    continue;
                views.append(viewForItem(item));
                spaces.append(pendingSpace);
                pendingSpace = 0;
            }
        };
        collect(m_top->leftBarButtonItems(), m_leftViews, m_leftSpaces);
        collect(m_top->rightBarButtonItems(), m_rightViews, m_rightSpaces);
        if (QWidget *tv = m_top->titleView()) {
            m_titleView = tv;
            tv->setParent(this);
            if (tv->size().isEmpty())
                tv->resize(tv->sizeHint());
            tv->show();
        }
        // The label is emptied when a title view is shown, since layoutSubviews() places both in
        // the middle.
        m_titleLabel->setText(m_titleView ? QString() : m_top->title());
    } else {
        m_titleLabel->setText({});
    }
    styleChanged();
}

// Places the left items from the left edge inwards and the right items from the right edge
// inwards, then fits the title between them. At the end of the loops, left and right bound the
// free space, with one gap already taken off on either side.
void NavigationBar::layoutSubviews()
{
    const double top = m_contentTop;
    const double h = kContentHeight;
    const double gap = g_fixedSpace;
    auto centreY = [&](QWidget *w) { return top + (h - w->height()) / 2.0; };

    double left = gap;
    if (m_backButton) {
        // The back chevron sits close to the edge, as on the phone.
        setFrameOf(m_backButton, QRectF(8, top, m_backButton->width(), h));
        left = 8 + m_backButton->width() + gap;
    }
    for (qsizetype i = 0; i < m_leftViews.size(); ++i) {
        QWidget *w = m_leftViews[i];
        if (!w)
            continue;
        // value(i) uses the same index as the view. A deleted view is skipped together with its
        // space, and the items after it move up.
        left += m_leftSpaces.value(i);
        setFrameOf(w, QRectF(left, centreY(w), w->width(), w->height()));
        left += w->width() + gap;
    }
    // The first right item is thus the outermost one.
    double right = width() - gap;
    for (qsizetype i = 0; i < m_rightViews.size(); ++i) {
        QWidget *w = m_rightViews[i];
        if (!w)
            continue;
        right -= m_rightSpaces.value(i);
        setFrameOf(w, QRectF(right - w->width(), centreY(w), w->width(), w->height()));
        right -= w->width() + gap;
    }
    // The title is centred on the bar when it fits between the items, else in the space left.
    const double sideSpace = qMax(left, width() - right);
    if (m_titleView) {
        const double maxWidth = qMax(0.0, width() - 2 * sideSpace);
        // The centred width cannot exceed the free space, so the limit is that space, or zero when
        // the items overlap.
        const double w = qMin(double(m_titleView->width()), qMax(maxWidth, right - left));
        double x = (width() - w) / 2.0;
        // With left 94, right 313, a bar of 375 and a view of 200, the centred x is 87.5 and would
        // overlap the left items, so x becomes 103.5.
        if (x < left || x + w > right)
            x = left + (right - left - w) / 2.0;
        setFrameOf(m_titleView, QRectF(x, centreY(m_titleView), w, m_titleView->height()));
    }
    // A title too long for the middle is drawn smaller there (the label shrinks its font, to
    // half at most); only one that still would not fit takes the whole space beside the items.
    const double natural = m_titleLabel->sizeThatFits(QSizeF(1e6, h)).width();
    const double middle = qMax(0.0, width() - 2 * sideSpace);
    double w = qMin(natural, middle);
    double x = (width() - w) / 2.0;
    // Take a bar of 375 with left 94 and right 313, where middle is 187. A title of 300 stays
    // centred at 187 wide and shrinks. One of 400 would need 200 even at half size, so it takes
    // the whole 219 from x 94.
    if (natural * 0.5 > middle) {
        w = qMin(natural, qMax(0.0, right - left));
        x = left + (right - left - w) / 2.0;
    }
    m_titleLabel->setFrame(QRectF(x, top, w, h));
}

QSize NavigationBar::sizeHint() const { return QSize(375, int(m_contentTop + kContentHeight)); }

void NavigationBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF bounds(rect());
    const QImage background = effectiveBackgroundImage();
    if (!background.isNull() && !background.size().isEmpty()) {
        p.drawImage(bounds, background);
    } else {
        p.fillRect(bounds, effectiveBackgroundColor());
    }
    const QImage shadow = effectiveShadowImage();
    if (!shadow.isNull() && !shadow.size().isEmpty()) {
        // The image is stretched across the bar's width and sits inside its bottom edge, at least
        // 1 high. The return below keeps the colour line from being drawn as well.
        const double lineHeight = qMax(1.0, imageSize(shadow).height());
        p.drawImage(QRectF(0, bounds.height() - lineHeight, bounds.width(), lineHeight), shadow);
        return;
    }
    const QColor line = effectiveShadowColor();
    if (line.isValid() && line.alpha() > 0)
        p.fillRect(QRectF(0, bounds.height() - 1, bounds.width(), 1), line);
}

} // namespace platform
