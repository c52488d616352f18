/*
 * Draws a row of code boxes while a zero-sized text field does the editing. A tap focuses the
 * field; each proposed edit reaches shouldChangeCharactersInRange, which copies the coming text
 * into m_inputStr, the string that painting and cursor placement read. An accepted edit then
 * reaches the delegate through the field's editing-changed action, a refused one directly. The
 * cursor is a child view, placed by the same box arithmetic as paintEvent, so the two must change
 * together.
 */
#include "DDCodeSplitInputView.h"

#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/RepeatingAnimation.h>
#include <platform/ui/Style.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>

#include <cmath>

using namespace platform;

namespace {
constexpr double kDotSide = 8;
constexpr double kPlaceholderFontSize = 17;
constexpr double kBlinkCycles = 999999;
} // namespace

DDCodeSplitInputView::DDCodeSplitInputView(QWidget *parent)
    : View(parent), m_font(systemFont(14)), m_placeHolderTextColor(QColor(0xAA, 0xAA, 0xAA)),
      m_textField(new TextField(this)), m_cursorIV(new ImageView(this))
{
    setBackgroundColor(Qt::white);
    m_textField->setKeyboardType(KeyboardType::NumberPad);
    m_textField->setDelegate(this);
    // The callbacks hold a guarded pointer, so one that runs after the view is gone does nothing.
    QPointer<DDCodeSplitInputView> self(this);
    m_textField->addAction(ControlEvent::EditingChanged, [self](Control *) {
        if (self)
            self->tellDelegate();
    });
    // Out of sight, yet able to take the machine keyboard's focus (a hidden widget cannot).
    m_textField->setFrame(QRectF(0, 0, 0, 0));
    m_textField->setUserInteractionEnabled(false);

    m_cursorIV->resize(2, 20);
    m_cursorIV->setBackgroundColor(Qt::black);
    m_cursorIV->setCornerRadius(1);
    m_cursorIV->hide();
    // The blink runs from now on, for good; the cursor shows it only while it is shown.
    QPointer<ImageView> cursor(m_cursorIV);
    RepeatingAnimation::add(m_cursorIV, QStringLiteral("ani"),
                            new RepeatingAnimation({1, 0, 0, 1, 1}, {0, 0.3, 0.6, 0.9, 1.0}, 1.0, kBlinkCycles),
                            [cursor](double opacity) {
                                // Ticks are skipped while the cursor is hidden; setCursorShown
                                // catches up with the current value.
                                if (cursor && cursor->isVisible())
                                    cursor->setAlpha(opacity);
                            });

    auto *tap = new TapGestureRecognizer([self](GestureRecognizer *) {
        if (self)
            self->becomeResponder();
    });
    addGestureRecognizer(this, tap);
}

// The field is a child widget, deleted only in the base destructor, after this class's part is
// gone; detaching first keeps it from calling back into a half-destroyed delegate.
DDCodeSplitInputView::~DDCodeSplitInputView() { m_textField->setDelegate(nullptr); }

void DDCodeSplitInputView::setLength(qint64 length)
{
    m_length = length;
    update();
}

void DDCodeSplitInputView::setSecureTextEntry(bool secure)
{
    m_secureTextEntry = secure;
    update();
}

void DDCodeSplitInputView::setFont(const QFont &font)
{
    m_font = font;
    update();
}

void DDCodeSplitInputView::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

void DDCodeSplitInputView::setPlaceholderText(const QString &text)
{
    m_placeholderText = text;
    update();
}

void DDCodeSplitInputView::setPlaceHolderTextColor(const QColor &color)
{
    m_placeHolderTextColor = color;
    update();
}

void DDCodeSplitInputView::setBottomLineHeight(double height)
{
    m_bottomLineHeight = height;
    update();
}

void DDCodeSplitInputView::setBottomLineMargin(double margin)
{
    m_bottomLineMargin = margin;
    update();
}

void DDCodeSplitInputView::setBottomLineColor(const QColor &color)
{
    m_bottomLineColor = color;
    update();
}

void DDCodeSplitInputView::setBottomSpace(double space)
{
    m_bottomSpace = space;
    update();
}

void DDCodeSplitInputView::setShowCursor(bool show)
{
    m_showCursor = show;
    update();
}

void DDCodeSplitInputView::setCursorHieght(double height)
{
    m_cursorHieght = height;
    // Resizing keeps the top-left corner; the next placeCursor centres the cursor again.
    m_cursorIV->setFrame(QRectF(m_cursorIV->pos(), QSizeF(m_cursorIV->width(), height)));
}

void DDCodeSplitInputView::setCursorWidth(double width)
{
    m_cursorWidth = width;
    m_cursorIV->setFrame(QRectF(m_cursorIV->pos(), QSizeF(width, m_cursorIV->height())));
    m_cursorIV->setCornerRadius(width / 2);
}

void DDCodeSplitInputView::setCursorColor(const QColor &color)
{
    m_cursorColor = color;
    m_cursorIV->setBackgroundColor(color);
}

void DDCodeSplitInputView::setKeyboardType(qint64 type)
{
    m_keyboardType = type;
    // The number is cast unchecked, so it must be the value of a KeyboardType enumerator.
    m_textField->setKeyboardType(static_cast<KeyboardType>(type));
}

// Changes only the displayed copy: the hidden field keeps its own text and the delegate is not
// told.
void DDCodeSplitInputView::setInputStr(const QString &text)
{
    m_inputStr = text;
    placeCursor();
    update();
}

void DDCodeSplitInputView::becomeResponder() { m_textField->becomeFirstResponder(); }

void DDCodeSplitInputView::resignResponder() { m_textField->resignFirstResponder(); }

void DDCodeSplitInputView::clearInput()
{
    // The field has to be emptied too, because the next edit is built from its text and would
    // bring the old digits back.
    m_textField->setText({});
    setInputStr({});
}

bool DDCodeSplitInputView::shouldChangeCharactersInRange(TextField *field, TextRange range, const QString &replacementString)
{
    // The field still holds the old text here, so the result is worked out on a copy: "123" with
    // "4" inserted at 3 gives "1234".
    const QString proposed = QString(field->text()).replace(range.location, range.length, replacementString);
    if (proposed.size() > m_length) {
        // Too long (typed or pasted): keep the first `length`, end editing, and tell the
        // delegate here, since the refused change sends no editing-changed.
        QPointer<DDCodeSplitInputView> self(this);
        // Ending editing can run code that deletes this view, hence the check before a member is
        // used again.
        field->resignFirstResponder();
        if (!self)
            return false;
        // With a length of 6, "12345" and a pasted "6789" propose nine characters, and "123456" is
        // kept.
        field->setText(proposed.left(m_length));
        setInputStr(field->text());
        if (m_showCursor)
            setCursorShown(true);
        tellDelegate();
        return false;
    }
    // Set before the field takes the change, so text() is already current when the delegate hears
    // of it.
    setInputStr(proposed);
    if (m_showCursor)
        setCursorShown(true);
    return true;
}

void DDCodeSplitInputView::textFieldDidBeginEditing(TextField *)
{
    if (m_showCursor && m_inputStr.size() <= m_length)
        setCursorShown(true);
}

void DDCodeSplitInputView::textFieldDidEndEditing(TextField *)
{
    if (m_showCursor)
        setCursorShown(false);
}

bool DDCodeSplitInputView::textFieldShouldReturn(TextField *field)
{
    field->resignFirstResponder();
    return true;
}

void DDCodeSplitInputView::tellDelegate()
{
    if (m_delegate)
        m_delegate->codeSplitInputViewTextChanged(this);
}

void DDCodeSplitInputView::setCursorShown(bool shown)
{
    if (shown) {
        placeCursor();
        // The blink went on while the cursor was hidden; taking its present value avoids showing a
        // stale opacity until the next tick.
        if (RepeatingAnimation *blink = RepeatingAnimation::forKey(m_cursorIV, QStringLiteral("ani")))
            m_cursorIV->setAlpha(blink->value());
    }
    m_cursorIV->setVisible(shown);
}

double DDCodeSplitInputView::boxWidth() const
{
    // Guards the division below against a zero length.
    if (m_length <= 0)
        return 0;
    // Rounded down to whole units: width 355, margin 10 and length 6 give 305 / 6, so boxes of 50
    // with 5 units left over at the right.
    return std::floor((width() - m_bottomLineMargin * (m_length - 1)) / m_length);
}

void DDCodeSplitInputView::placeCursor()
{
    // Text longer than the row has no next box, so the cursor stays where it was.
    if (m_inputStr.size() > m_length)
        return;
    const double box = boxWidth();
    const double step = box + m_bottomLineMargin;
    // The entered text's measured height; nothing entered measures nothing.
    const double textHeight = m_inputStr.isEmpty() ? 0 : QFontMetricsF(m_font).height();
    const QPointF centre(box / 2 + step * m_inputStr.size(), height() - m_bottomLineHeight - m_bottomSpace - textHeight / 2);
    const QSizeF size = m_cursorIV->size();
    m_cursorIV->setFrame(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size));
}

// Box width follows the view's width, so a resize moves the cursor's place.
void DDCodeSplitInputView::layoutSubviews() { placeCursor(); }

void DDCodeSplitInputView::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    if (m_length <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double h = height();
    const double box = boxWidth();
    const double step = box + m_bottomLineMargin;
    // Digits, dots and placeholder all rest on this level, bottomSpace above the lines.
    const double textBottom = h - m_bottomLineHeight - m_bottomSpace;

    for (qint64 i = 0; i < m_length; ++i)
        p.fillRect(QRectF(i * step, h - m_bottomLineHeight, box, m_bottomLineHeight), m_bottomLineColor);

    const QFontMetricsF metrics(m_font);
    // One box per UTF-16 unit, the same count the length check uses.
    for (qsizetype i = 0; i < m_inputStr.size(); ++i) {
        if (m_secureTextEntry) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            // In a box of 50 the dot starts 21 in, so the second box's dot is at x = 81.
            p.drawEllipse(QRectF((box - kDotSide) / 2 + i * step, textBottom - kDotSide, kDotSide, kDotSide));
            continue;
        }
        const QString character(m_inputStr.at(i));
        const QSizeF size(metrics.horizontalAdvance(character), metrics.height());
        p.setPen(m_textColor);
        p.setFont(m_font);
        // Each character is centred by its own advance: one 10 wide starts at 20 in the first box
        // of 50 and at 80 in the second.
        p.drawText(QRectF(QPointF(i * step + (box - size.width()) / 2, textBottom - size.height()), size),
                   Qt::AlignLeft | Qt::AlignTop, character);
    }

    if (m_inputStr.isEmpty() && !m_placeholderText.isEmpty()) {
        // Drawn from the left edge, not in a box.
        const QFont font = systemFont(kPlaceholderFontSize);
        const QFontMetricsF fm(font);
        const QSizeF size(fm.horizontalAdvance(m_placeholderText), fm.height());
        p.setPen(m_placeHolderTextColor);
        p.setFont(font);
        p.drawText(QRectF(QPointF(0, textBottom - size.height()), size), Qt::AlignLeft | Qt::AlignTop, m_placeholderText);
    }
}
