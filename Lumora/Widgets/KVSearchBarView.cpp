/*
 * Shows a rounded box with a search icon and a text field, and passes the field's editing events
 * on to a delegate and then to a block. Appearance setters keep the value and push it to the child
 * views at once. Margins given by the caller are kept and read by layoutSubviews(), which places
 * the box in the bar and the icon and field inside the box. A callback may delete the bar, so the
 * event methods check a guarded pointer before they touch it again.
 */
#include "KVSearchBarView.h"

#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Style.h>

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

using namespace platform;

namespace {
constexpr double kBoxHeight = 34;
// Half the box height, which makes the ends full half circles.
constexpr double kBoxRadius = 17;
constexpr double kBorderWidth = 0.5;
constexpr double kIconSide = 16;
constexpr double kSearchBarPlaceholderFontSize = 17;

// The rounded box: its fill and a hairline border, drawn inside its bounds.
class SearchBox : public View {
public:
    explicit SearchBox(QWidget *parent) : View(parent) {}

    QColor borderColor() const { return m_borderColor; }
    void setBorder(double width, const QColor &color)
    {
        m_borderWidth = width;
        m_borderColor = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        View::paintEvent(event);
        // A fully transparent colour counts as no border, so the constructor's default draws
        // nothing.
        if (m_borderWidth <= 0 || !m_borderColor.isValid() || m_borderColor.alpha() == 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_borderColor, m_borderWidth));
        p.setBrush(Qt::NoBrush);
        // A pen paints half its width on each side of the path, so the path moves in by that half
        // to stay within bounds. A border of 0.5 moves it by 0.25, and a radius of 17 becomes
        // 16.75 to keep the curves parallel.
        const double inset = m_borderWidth / 2;
        const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        const double radius = qMax(0.0, cornerRadius() - inset);
        p.drawRoundedRect(r, radius, radius);
    }

private:
    double m_borderWidth = 0;
    QColor m_borderColor;
};

// The cast is unchecked and holds because the constructor makes the container as a SearchBox; any
// replacement must be one too.
SearchBox *box(View *view) { return static_cast<SearchBox *>(view); }
} // namespace

KVSearchBarView::KVSearchBarView(QWidget *parent)
    : View(parent), m_inputContainerView(new SearchBox(this)), m_searchIconView(new ImageView(m_inputContainerView)),
      m_inputView(new TextField(m_inputContainerView)), m_barFont(systemFont(16)),
      m_placeholder(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("搜索")))
{
    // The defaults are stored as they are; the box keeps its own first look until a setter
    // changes it.
    m_inputContainerView->setBackgroundColor(Qt::white);
    m_inputContainerView->setCornerRadius(kBoxRadius);
    box(m_inputContainerView)->setBorder(kBorderWidth, Qt::transparent);
    m_searchIconView->setImage(Bundle::main().imageNamed(QStringLiteral("icon_common_search")));
    m_searchIconView->setContentMode(ContentMode::AspectFit);

    m_inputView->setDelegate(this);
    m_inputView->setFont(m_barFont);
    m_inputView->setTextColor(m_barTextColor);
    m_inputView->setClearButtonMode(TextField::ClearButtonMode::Always);
    m_inputView->setReturnKeyType(ReturnKeyType::Search);
    applyPlaceholder();
    // The action may outlive the bar, so it holds a guarded pointer and not a plain this.
    QPointer<KVSearchBarView> self(this);
    m_inputView->addAction(ControlEvent::EditingChanged, [self](Control *) {
        if (self)
            self->editingChanged();
    });
}

// The field is a descendant widget and is deleted after this body, when the bar's own part is
// already gone; clearing the delegate keeps it from calling back into that.
KVSearchBarView::~KVSearchBarView() { m_inputView->setDelegate(nullptr); }

void KVSearchBarView::setBarBackgroundColor(const QColor &color)
{
    m_barBackgroundColor = color;
    m_inputContainerView->setBackgroundColor(color);
}

void KVSearchBarView::setBarTextColor(const QColor &color)
{
    m_barTextColor = color;
    m_inputView->setTextColor(color);
}

void KVSearchBarView::setBarFont(const QFont &font)
{
    m_barFont = font;
    m_inputView->setFont(font);
}

void KVSearchBarView::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    box(m_inputContainerView)->setBorder(kBorderWidth, color);
}

void KVSearchBarView::setBarCornerRadius(double radius)
{
    m_barCornerRadius = radius;
    m_inputContainerView->setCornerRadius(radius);
}

void KVSearchBarView::setPlaceholder(const QString &placeholder)
{
    m_placeholder = placeholder;
    applyPlaceholder();
}

void KVSearchBarView::applyPlaceholder()
{
    if (m_placeholder.isEmpty()) {
        // An empty placeholder is removed altogether instead of being set as an empty styled
        // string.
        m_inputView->setAttributedPlaceholder(std::nullopt);
        return;
    }
    // The placeholder stands in size 17 whatever the field's own font.
    m_inputView->setAttributedPlaceholder(
        AttributedString(m_placeholder, TextAttributes{systemFont(kSearchBarPlaceholderFontSize), textPlaceholderColor(), {}}));
}

QString KVSearchBarView::text() const { return m_inputView->text(); }

void KVSearchBarView::setText(const QString &text) { m_inputView->setText(text); }

QWidget *KVSearchBarView::accessoryView() const { return m_inputView->inputAccessoryView(); }

void KVSearchBarView::setAccessoryView(QWidget *view) { m_inputView->setInputAccessoryView(view); }

void KVSearchBarView::inputViewBecomeFirstResponder() { m_inputView->becomeFirstResponder(); }

void KVSearchBarView::inputViewResignFirstResponder() { m_inputView->resignFirstResponder(); }

void KVSearchBarView::updateInputViewLeftMargin(double margin)
{
    // Measured from the bar's left edge, not the box's; layoutSubviews() converts it. The layout
    // runs at once, without waiting for the next pass.
    m_inputLeft = margin;
    layoutSubviews();
}

void KVSearchBarView::updateInputContainerViewLeftMargin(double margin)
{
    m_containerLeft = margin;
    layoutSubviews();
}

void KVSearchBarView::addInputContainerViewBorderWithColor(const QColor &color)
{
    // Unlike setBorderColor(), this leaves the stored border colour alone, and it also puts the
    // box's corner radius back to 17.
    m_inputContainerView->setCornerRadius(kBoxRadius);
    box(m_inputContainerView)->setBorder(kBorderWidth, color);
}

void KVSearchBarView::layoutSubviews()
{
    const double w = width();
    // The box is centred vertically and ends 10 short of the bar's right edge. A bar of 375 by 44
    // with a left margin of 10 gives a box 355 wide at y = 5. A bar too narrow gives width 0, not
    // a negative one.
    const QRectF container(m_containerLeft, (height() - kBoxHeight) / 2, qMax(0.0, w - 10 - m_containerLeft), kBoxHeight);
    m_inputContainerView->setFrame(container);
    const QRectF icon(10, (kBoxHeight - kIconSide) / 2, kIconSide, kIconSide);
    m_searchIconView->setFrame(icon);
    // The field's left edge, in the box's coordinates.
    const double left = m_inputLeft ? *m_inputLeft - container.left() : icon.right() + 5;
    m_inputView->setFrame(QRectF(left, 0, qMax(0.0, container.width() - left), kBoxHeight));
}

void KVSearchBarView::textFieldDidBeginEditing(TextField *)
{
    QPointer<KVSearchBarView> self(this);
    if (m_barDelegate)
        m_barDelegate->kvSearchBarViewTextDidBeginEditing(this);
    // The pointer is tested before the block member is read, since the delegate may have deleted
    // the bar.
    if (self && textDidBeginEditingBlock)
        textDidBeginEditingBlock(text());
}

void KVSearchBarView::textFieldDidEndEditing(TextField *)
{
    QPointer<KVSearchBarView> self(this);
    if (m_barDelegate)
        m_barDelegate->kvSearchBarViewTextDidEndEditing(this);
    if (self && textDidEndEditingBlock)
        textDidEndEditingBlock(text());
}

void KVSearchBarView::editingChanged()
{
    // Letters an input method has not committed yet are no search text.
    if (m_inputView->hasMarkedText())
        return;
    QPointer<KVSearchBarView> self(this);
    if (m_barDelegate)
        m_barDelegate->textDidChange(this, text());
    // The text is read again here, so the block sees any change the delegate has just made.
    if (self && textDidChangedBlock)
        textDidChangedBlock(text());
}

bool KVSearchBarView::textFieldShouldReturn(TextField *field)
{
    // Return on an empty field leaves the keyboard focus where it is and reports nothing.
    if (text().isEmpty())
        return true;
    QPointer<KVSearchBarView> self(this);
    // Giving up focus can run the end-of-editing callbacks first, and these may delete the bar;
    // that is why the pointer is tested before the delegate is even read.
    field->resignFirstResponder();
    if (self && m_barDelegate)
        m_barDelegate->kvSearchBarViewDidClickDone(this);
    if (self && textDidClickDoneBlock)
        textDidClickDoneBlock(text());
    return true;
}
