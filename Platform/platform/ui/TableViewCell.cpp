/*
 * Builds one table row: a content view holding labels and an image that are made on first request,
 * with the accessory, separator and swipe buttons beside it as children of the cell. Setters store
 * state and ask for a layout, and layoutSubviews then derives the frames from the cell's size.
 * Sideways movement goes through placeSwipe, which both layout and setSwipeOffset call, so a
 * relayout keeps an open row open. Selection and highlight change no frames; they only repaint the
 * background.
 */
#include "TableViewCell.h"

#include "Button.h"
#include "Image.h"
#include "ImageView.h"
#include "Label.h"
#include "Style.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

namespace platform {

namespace {
// The small grey chevron or the tick at the end of a row.
class AccessoryMark : public View {
public:
    // The sizes leave room for the strokes of paintEvent: a pen 2 wide reaches 1 past its points,
    // so the tick's rightmost point at 12.5 ends at 13.5 of 14. Change path and size together.
    AccessoryMark(TableViewCell::AccessoryType type, QWidget *parent) : View(parent), m_type(type)
    {
        // Clicks on the mark fall through to the row beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(type == TableViewCell::AccessoryType::Checkmark ? QSize(14, 12) : QSize(8, 13));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        if (m_type == TableViewCell::AccessoryType::Checkmark) {
            p.setPen(QPen(SystemColor::tint(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            path.moveTo(1.5, 6.5);
            path.lineTo(5.5, 10.5);
            path.lineTo(12.5, 1.5);
        } else {
            p.setPen(QPen(QColor(0xC4, 0xC4, 0xC7), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            path.moveTo(1.5, 1.5);
            path.lineTo(6.5, 6.5);
            path.lineTo(1.5, 11.5);
        }
        p.drawPath(path);
    }

private:
    TableViewCell::AccessoryType m_type;
};
} // namespace

TableViewCell::TableViewCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : View(parent), m_style(style), m_reuseIdentifier(reuseIdentifier), m_contentView(new View(this)),
      m_separator(new View(this))
{
    setBackgroundColor(Qt::white);
    // A row fills its bounds with its background: the list and what lies under it are not
    // drawn behind it (a background with some transparency or rounded corners lets them be).
    setOpaque(true);
    m_separator->setBackgroundColor(SystemColor::separator());
    m_separator->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_separator->hide();
    resize(320, 44);
}

TableViewCell::~TableViewCell() = default;

// Even a plain read creates the label. Layout treats a null label as absent, so a row that never
// asks for one pays nothing for it.
Label *TableViewCell::textLabel()
{
    if (!m_textLabel) {
        m_textLabel = new Label(m_contentView);
        m_textLabel->setFont(systemFont(17));
        m_textLabel->show();
        setNeedsLayout();
    }
    return m_textLabel;
}

Label *TableViewCell::detailTextLabel()
{
    if (!m_detailLabel) {
        m_detailLabel = new Label(m_contentView);
        m_detailLabel->setFont(systemFont(m_style == Style::Subtitle ? 12 : 17));
        m_detailLabel->setTextColor(SystemColor::secondaryLabel());
        if (m_style == Style::Value1)
            m_detailLabel->setTextAlignment(TextAlignment::Right);
        m_detailLabel->show();
        setNeedsLayout();
    }
    return m_detailLabel;
}

ImageView *TableViewCell::imageView()
{
    if (!m_imageView) {
        m_imageView = new ImageView(m_contentView);
        m_imageView->setContentMode(ContentMode::AspectFit);
        m_imageView->show();
        setNeedsLayout();
    }
    return m_imageView;
}

void TableViewCell::setAccessoryType(AccessoryType type)
{
    m_accessoryType = type;
    // The mark is rebuilt on each call and the pointer cleared at once, since layoutSubviews reads
    // it.
    delete m_standardAccessory;
    m_standardAccessory = nullptr;
    if (type != AccessoryType::None) {
        m_standardAccessory = new AccessoryMark(type, this);
        m_standardAccessory->show();
    }
    setNeedsLayout();
    layoutIfNeeded();
}

// The cell owns the view and deletes the one it replaces; the check for the same pointer keeps it
// from deleting the view being set. With null, layout goes back to placing the standard mark.
void TableViewCell::setAccessoryView(QWidget *view)
{
    if (m_accessoryView == view)
        return;
    delete m_accessoryView;
    m_accessoryView = view;
    if (view) {
        view->setParent(this);
        view->show();
    }
    setNeedsLayout();
    layoutIfNeeded();
}

void TableViewCell::setSelected(bool selected, bool)
{
    // The table sets the state of every row on screen at each layout; only a change is drawn.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void TableViewCell::setHighlighted(bool highlighted, bool)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void TableViewCell::setSeparatorInset(const EdgeInsets &inset)
{
    m_separatorInset = inset;
    setNeedsLayout();
}

// Asks relative to the cell, so the answer holds even while the cell itself is hidden.
bool TableViewCell::isSeparatorVisible() const { return m_separator->isVisibleTo(this); }

void TableViewCell::setSeparator(bool visible, const QColor &color)
{
    m_separator->setBackgroundColor(color);
    m_separator->setVisible(visible);
    m_separator->raise();
}

// Resets the two state flags only. Texts, image, accessory and swipe offset stay as they were, so
// whoever fills the cell again has to set them.
void TableViewCell::prepareForReuse()
{
    setSelected(false);
    setHighlighted(false);
}

QList<Button *> TableViewCell::swipeButtons() const
{
    QList<Button *> out;
    for (const auto &b : m_swipeButtons) {
        if (b)
            out.append(b);
    }
    return out;
}

// The index handed to tapped is the action's position in the list. The callback is copied into
// each button, so it may outlive the caller's. An empty list leaves no buttons, and placeSwipe
// then hides the strip.
void TableViewCell::setSwipeActions(const QList<TableViewSwipeAction> &actions, const std::function<void(int)> &tapped)
{
    if (!m_swipeView) {
        m_swipeView = new View(this);
        m_swipeView->hide();
    }
    // The old buttons may be the sender of the tap being handled: they go once it returns.
    for (const auto &b : std::as_const(m_swipeButtons)) {
        if (b) {
            b->hide();
            b->deleteLater();
        }
    }
    m_swipeButtons.clear();
    m_swipeWidths.clear();
    for (int i = 0; i < actions.size(); ++i) {
        const TableViewSwipeAction &a = actions[i];
        auto *button = new Button(Button::Type::Custom, m_swipeView);
        button->setTitle(a.title);
        button->setTitleColor(Qt::white);
        button->titleLabel()->setFont(systemFont(15));
        button->setBackgroundColor(a.backgroundColor);
        button->addAction(ControlEvent::TouchUpInside, [tapped, i](Control *) {
            if (tapped)
                tapped(i);
        });
        button->show();
        // Measured at a huge width so that the title is not wrapped or cut. A title 40 wide gives
        // a button of 70, unless the action brings a positive width of its own.
        const double fit = button->titleLabel()->sizeThatFits({1e6, 100}).width() + 30;
        m_swipeButtons.append(button);
        m_swipeWidths.append(a.width > 0 ? a.width : fit);
    }
    placeSwipe();
}

double TableViewCell::swipeActionsWidth() const
{
    double w = 0;
    for (double b : m_swipeWidths)
        w += b;
    return w;
}

// Negative offsets become 0, so content never moves right. There is no upper limit here: a caller
// may pull past the buttons' total width.
void TableViewCell::setSwipeOffset(double offset)
{
    offset = qMax(0.0, offset);
    if (offset == m_swipeOffset)
        return;
    m_swipeOffset = offset;
    placeSwipe();
}

// In a row 320 wide with buttons of 70 and 80, an offset of 150 puts the strip at x 170. Counting
// down from the total, button 0 lands at 80 inside it (250 to 320 in the row) and button 1 at 0
// (170 to 250). At offset 60 the strip starts at 260, so only part of button 1 shows.
void TableViewCell::placeSwipe()
{
    QRectF content = frameOf(m_contentView);
    content.moveLeft(-m_swipeOffset);
    setFrameOf(m_contentView, content);
    if (!m_swipeView)
        return;
    const double total = swipeActionsWidth();
    m_swipeView->setVisible(m_swipeOffset > 0 && total > 0);
    if (!m_swipeView->isVisibleTo(this))
        return;
    // The buttons follow the content's edge; the first sits at the row's right edge.
    m_swipeView->setFrame(QRectF(width() - m_swipeOffset, 0, total, height()));
    double x = total;
    for (int i = 0; i < m_swipeButtons.size(); ++i) {
        x -= m_swipeWidths[i];
        if (m_swipeButtons[i])
            m_swipeButtons[i]->setFrame(QRectF(x, 0, m_swipeWidths[i], height()));
    }
    m_swipeView->raise();
}

// A layout installed on the content view decides the height, for the width cut to whole pixels.
// Without one the height is fixed: 56 for a subtitle row whose detail has text, otherwise 44.
QSizeF TableViewCell::sizeThatFits(const QSizeF &size) const
{
    if (QLayout *layout = m_contentView->layout()) {
        const int w = qMax(0, int(size.width()));
        const int h = layout->hasHeightForWidth() ? layout->totalHeightForWidth(w) : layout->totalSizeHint().height();
        return QSizeF(size.width(), h);
    }
    if (m_style == Style::Subtitle && m_detailLabel && !m_detailLabel->text().isEmpty())
        return QSizeF(size.width(), 56);
    return QSizeF(size.width(), 44);
}

void TableViewCell::layoutSubviews()
{
    // A custom view takes precedence over the standard mark. For a chevron 8 wide in a row of 320,
    // x is 297 and the content ends at 292.
    QWidget *accessory = m_accessoryView ? m_accessoryView : m_standardAccessory;
    double contentWidth = width();
    if (accessory) {
        const QSize s = accessory->size();
        const double x = width() - 15 - s.width();
        setFrameOf(accessory, QRectF(x, (height() - s.height()) / 2.0, s.width(), s.height()));
        contentWidth = x - 5;
    }
    // Starts from the present swipe offset and must come before placeSwipe, which takes over this
    // frame's size and only moves it.
    setFrameOf(m_contentView, QRectF(-m_swipeOffset, 0, contentWidth, height()));
    placeSwipe();
    m_separator->setFrame(QRectF(m_separatorInset.left, height() - 1,
                                 width() - m_separatorInset.left - m_separatorInset.right, 1));

    double x = 15;
    if (m_imageView && !m_imageView->image().isNull()) {
        // Width and height are limited separately: in a row 44 high, an image of 100 by 20 gets a
        // frame of 36 by 20, and the aspect-fit mode keeps its proportions inside. The text then
        // starts at 15 + 36 + 15 = 66.
        const QSizeF s = imageSize(m_imageView->image()).boundedTo(QSizeF(height() - 8, height() - 8));
        m_imageView->setFrame(QRectF(x, (height() - s.height()) / 2.0, s.width(), s.height()));
        x += s.width() + 15;
    }
    const double right = contentWidth - (accessory ? 0 : 15);
    const bool hasDetail = m_detailLabel && !m_detailLabel->text().isEmpty();
    // Centres both lines as one block with a gap of 2. With heights 20 and 14 in a row of 56, the
    // text starts at 10 and the detail at 32, leaving 10 below.
    if (m_style == Style::Subtitle && hasDetail) {
        const double th = m_textLabel ? m_textLabel->sizeThatFits({right - x, 100}).height() : 0;
        const double dh = m_detailLabel->sizeThatFits({right - x, 100}).height();
        const double top = (height() - th - dh - 2) / 2.0;
        if (m_textLabel)
            m_textLabel->setFrame(QRectF(x, top, right - x, th));
        m_detailLabel->setFrame(QRectF(x, top + th + 2, right - x, dh));
        return;
    }
    if (m_style == Style::Value1 && hasDetail) {
        // The detail gets its natural width, but at most half the space, so a long value cannot
        // push the title out. Between 15 and 305, a detail 60 wide starts at 245 and the title
        // keeps 222, with 8 between them.
        const double dw = qMin(m_detailLabel->sizeThatFits({1e6, 100}).width(), (right - x) / 2.0);
        m_detailLabel->setFrame(QRectF(right - dw, 0, dw, height()));
        if (m_textLabel)
            m_textLabel->setFrame(QRectF(x, 0, right - dw - 8 - x, height()));
        return;
    }
    if (m_textLabel)
        m_textLabel->setFrame(QRectF(x, 0, right - x, height()));
    // Reached when the detail is empty or the style has no place for it; the empty frame keeps it
    // from covering the title.
    if (m_detailLabel)
        m_detailLabel->setFrame(QRectF(x, 0, 0, 0));
}

void TableViewCell::paintEvent(QPaintEvent *event)
{
    // The grey goes over the background just painted, while child views are drawn later and stay
    // on top. With selection style None the flags are still kept, just not shown.
    View::paintEvent(event);
    if (m_selectionStyle == SelectionStyle::None || !(m_selected || m_highlighted))
        return;
    QPainter p(this);
    p.fillRect(rect(), QColor(0xD1, 0xD1, 0xD6));
}

} // namespace platform
