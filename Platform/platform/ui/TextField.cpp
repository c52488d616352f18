/*
 * Implements a one-line input field around an inner QLineEdit. The inner editor takes a snapshot
 * before an outermost Qt event and afterwards reports what the event did to its text or pre-edit.
 * The field turns a text change into a range and a replacement, asks the delegate, and then either
 * copies the editor's text into m_text or puts the old state back. During that question the editor
 * is therefore ahead of m_text, which holds the committed text. Delegates and actions may destroy
 * the field, so QPointer guards stand between the callbacks.
 */
#include "TextField.h"

#include "../NotificationCenter.h"
#include "Button.h"
#include "TextInputEditor.h"
#include "Style.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace platform {

namespace {
constexpr double kClearButtonSide = 28;

QImage clearButtonImage()
{
    // A grey disc with a white cross, as the phone draws it.
    const qreal scale = 3;
    // The image has 57 by 57 pixels for 19 by 19 points. The pixel ratio has to be set before the
    // painter opens, since the coordinates below are in points.
    QImage image(QSize(19, 19) * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xB3, 0xB3, 0xB8));
    p.drawEllipse(QRectF(0, 0, 19, 19));
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(6.5, 6.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 6.5), QPointF(6.5, 12.5));
    return image;
}

QColor placeholderGrey() { return QColor(0x3C, 0x3C, 0x43, 77); }

// Natural shares the result of Left, and the text is centred vertically whatever the alignment.
Qt::Alignment lineAlignment(TextAlignment a)
{
    switch (a) {
    case TextAlignment::Center: return Qt::AlignHCenter | Qt::AlignVCenter;
    case TextAlignment::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case TextAlignment::Left:
    case TextAlignment::Natural: break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}
} // namespace

// The Qt line editor inside a text field. It hands every user edit, the pre-edit of an input
// method and the return key to the field.
class TextFieldEditor : public detail::TextInputEditor<QLineEdit> {
public:
    explicit TextFieldEditor(TextField *owner) : TextInputEditor(owner, owner), m_owner(owner)
    {
        setFrame(false);
        setDragEnabled(false);
        // QLineEdit emits textEdited for user edits but not for setText, so text set by the
        // program or put back by restore() does not count as an edit.
        connect(this, &QLineEdit::textEdited, this, [this] { m_edited = true; });
    }

    // The field's destructor calls this because the editor, a child widget, lives on until QWidget
    // deletes its children. With no owner, event() and keyPressEvent() fall through to the base
    // class.
    void detach()
    {
        detachInput();
        m_owner = nullptr;
    }
    QRect caretRect() const { return cursorRect(); }

protected:
    // Compares the state around one outermost event, so that an event changing the text in several
    // steps reaches the field as a single edit. A nested call finds m_depth above zero and just
    // runs; its changes are picked up when the outer call finishes.
    bool event(QEvent *e) override
    {
        if (!m_owner || m_depth > 0) {
            // Nested events (a context menu's loop) are checked with the event around them.
            ++m_depth;
            const bool handled = QLineEdit::event(e);
            --m_depth;
            return handled;
        }
        const TextField::Snapshot before = m_owner->snapshot();
        m_edited = false;
        // The result is dropped on purpose: the answer fetched after the event decides whether a
        // pre-edit change is reported.
        takePreeditChange();
        QPointer<TextFieldEditor> self(this);
        ++m_depth;
        const bool handled = QLineEdit::event(e);
        // Handling the event can destroy the editor, for example when the delegate deletes the
        // field on the return key. From then on no member may be touched, not even m_depth.
        if (!self)
            return handled;
        --m_depth;
        const bool preeditChanged = takePreeditChange();
        if (m_edited && m_owner) {
            // A commit: the marked text is gone by the time the change is reported.
            m_edited = false;
            // Reported with false because editorDidEdit sends the change itself; with true, one
            // commit could send editing-changed twice.
            if (preeditChanged)
                m_owner->editorMarkedTextChanged(preedit(), false);
            // This call can run delegate code that destroys the field and this editor, so nothing
            // but the local result is used after it.
            if (m_owner)
                m_owner->editorDidEdit(before);
        } else if (preeditChanged && m_owner) {
            m_owner->editorMarkedTextChanged(preedit(), true);
        }
        return handled;
    }

    // The return key is accepted and kept from QLineEdit. returnKeyPressed() may destroy the
    // editor, hence the immediate return.
    void keyPressEvent(QKeyEvent *e) override
    {
        if (m_owner && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
            e->accept();
            m_owner->returnKeyPressed();
            return;
        }
        TextInputEditor::keyPressEvent(e);
    }

private:
    TextField *m_owner;
    bool m_edited = false;
    // Number of event() calls now on the stack; zero means that the next one is outermost and
    // takes the snapshot.
    int m_depth = 0;
};

TextField::TextField(QWidget *parent)
    : Control(parent), m_editor(new TextFieldEditor(this)), m_clearButton(new Button(Button::Type::Custom, this)),
      m_font(systemFont(17)), m_textColor(SystemColor::label())
{
    setEditor(m_editor);
    // Focus given to the field goes on to the editor, which is the widget that takes the keys.
    setFocusProxy(m_editor);
    m_clearButton->setImage(clearButtonImage());
    m_clearButton->hide();
    QPointer<TextField> self(this);
    m_clearButton->addAction(ControlEvent::TouchUpInside, [self](Control *) {
        if (self)
            self->clearButtonTapped();
    });
    applyEditorStyle();
}

// Leaves the keyboard and the registry while the object is still a TextField. TextInput's
// destructor repeats detachInput, which then finds nothing to remove.
TextField::~TextField()
{
    detachInput();
    m_editor->detach();
}

// Pushes the stored look into the editor. The setters change their member first and then call
// this, so it can be repeated at will.
void TextField::applyEditorStyle()
{
    m_editor->setFont(m_font);
    QPalette palette = m_editor->palette();
    // The field paints the placeholder beneath the editor, and an opaque base would cover it.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, m_textColor);
    QColor highlight = SystemColor::tint();
    highlight.setAlpha(60);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, m_textColor);
    m_editor->setPalette(palette);
    m_editor->setAlignment(lineAlignment(m_alignment));
    m_editor->setEchoMode(m_secure ? QLineEdit::Password : QLineEdit::Normal);
}

void TextField::setText(const QString &text)
{
    // Bumped even if the text stays the same, since editorDidEdit compares this number to learn
    // that the delegate set the text while being asked.
    ++m_generation;
    if (hasMarkedText()) {
        setMarkedText({});
        m_editor->clearPreedit();
    }
    m_text = text;
    // Compared with the editor's text, not m_text, because the two differ while the delegate is
    // asked. Setting an equal text again would throw the cursor to the end.
    if (m_editor->text() != text)
        m_editor->setText(text);
    updateClearButton();
    update();
}

QString TextField::placeholder() const { return m_placeholder ? m_placeholder->string() : QString(); }

void TextField::setPlaceholder(const QString &placeholder)
{
    setAttributedPlaceholder(placeholder.isEmpty() ? std::nullopt : std::optional<AttributedString>(AttributedString(placeholder)));
}

void TextField::setAttributedPlaceholder(const std::optional<AttributedString> &placeholder)
{
    // An empty placeholder is stored as none, so painting needs to test just for presence.
    m_placeholder = placeholder && !placeholder->isEmpty() ? placeholder : std::nullopt;
    update();
}

void TextField::setFont(const QFont &font)
{
    m_font = font;
    applyEditorStyle();
    update();
}

void TextField::setTextColor(const QColor &color)
{
    m_textColor = color;
    applyEditorStyle();
}

void TextField::setTextAlignment(TextAlignment alignment)
{
    m_alignment = alignment;
    applyEditorStyle();
    update();
}

void TextField::setClearButtonMode(ClearButtonMode mode)
{
    m_clearMode = mode;
    updateClearButton();
}

void TextField::setSecureTextEntry(bool secure)
{
    m_secure = secure;
    applyEditorStyle();
}

// Without a selection, selectionStart stays at -1, which restore() and selectedRange() take as the
// sign to use the cursor.
TextField::Snapshot TextField::snapshot() const
{
    Snapshot s;
    s.text = m_editor->text();
    s.cursor = m_editor->cursorPosition();
    if (m_editor->hasSelectedText()) {
        s.selectionStart = m_editor->selectionStart();
        s.selectionLength = m_editor->selectionLength();
    }
    return s;
}

// Works on the editor directly and leaves m_generation alone, so a rollback is not mistaken for a
// setText by the delegate. The text goes first because setting it drops the selection.
void TextField::restore(const Snapshot &state)
{
    if (m_editor->text() != state.text)
        m_editor->setText(state.text);
    if (state.selectionStart >= 0)
        m_editor->setSelection(state.selectionStart, state.selectionLength);
    else
        m_editor->setCursorPosition(state.cursor);
}

// While the delegate is asked, the editor already holds the new text, so the answer comes from
// m_asking. After typing "d" behind "abc" the delegate still sees {3, 0}, not {4, 0}.
TextRange TextField::selectedRange() const
{
    const Snapshot s = m_asking ? *m_asking : snapshot();
    if (s.selectionStart >= 0)
        return TextRange{s.selectionStart, s.selectionLength};
    return TextRange{s.cursor, 0};
}

// Clamps to the committed text: with five characters, {3, 10} becomes {3, 2} and {9, 1} becomes
// the cursor position 5.
void TextField::setSelectedRange(TextRange range)
{
    const qint64 size = m_text.size();
    const int location = int(qBound<qint64>(0, range.location, size));
    const int length = int(qBound<qint64>(0, range.length, size - location));
    if (length > 0)
        m_editor->setSelection(location, length);
    else
        m_editor->setCursorPosition(location);
}

void TextField::editorDidEdit(const Snapshot &before)
{
    const QString after = m_editor->text();
    // An edit that leaves the text as it was, such as pasting a word over itself, is neither asked
    // about nor reported.
    if (after == m_text)
        return;
    Snapshot old = before;
    old.text = m_text;
    // Typing "r" into "cat" at offset 2 gives "cart" with the cursor at 3, which becomes range {2,
    // 0} and replacement "r".
    const detail::TextEdit edit = detail::textEditBetween(m_text, after, m_editor->cursorPosition());
    const quint64 generation = m_generation;
    bool accepted = true;
    if (m_delegate) {
        QPointer<TextField> self(this);
        m_asking = old;
        accepted = m_delegate->shouldChangeCharactersInRange(this, edit.range, edit.replacement);
        if (!self)
            return;
        m_asking.reset();
    }
    // The delegate set the text itself: that text stands, and no change is reported.
    if (m_generation != generation)
        return;
    if (!accepted) {
        restore(old);
        return;
    }
    m_text = after;
    textChangedByUser();
}

void TextField::editorMarkedTextChanged(const QString &marked, bool reportChange)
{
    if (!setMarkedText(marked))
        return;
    update();
    if (reportChange)
        textChangedByUser();
}

// Common end of accepted edits, pre-edit changes and clearing. The action goes out before the
// notification, and the latter is skipped if an action destroyed the field.
void TextField::textChangedByUser()
{
    updateClearButton();
    update();
    QPointer<TextField> self(this);
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    if (self)
        NotificationCenter::defaultCenter().post(TextFieldTextDidChangeNotification, QVariant::fromValue<QObject *>(this));
}

void TextField::returnKeyPressed()
{
    if (hasMarkedText()) {
        // The return key finishes the composition first, as the input method does.
        commitMarkedText();
        return;
    }
    QPointer<TextField> self(this);
    // A missing delegate counts as yes. This method does not resign first responder itself; it
    // just sends the event.
    const bool returns = !m_delegate || m_delegate->textFieldShouldReturn(this);
    if (self && returns)
        sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
}

// A tap outside editing starts editing first, and a refusal leaves the text alone. The removal is
// put to textFieldShouldClear, not to shouldChangeCharactersInRange.
void TextField::clearButtonTapped()
{
    QPointer<TextField> self(this);
    if (!isFirstResponder() && !becomeFirstResponder())
        return;
    if (!self || (m_delegate && !m_delegate->textFieldShouldClear(this)))
        return;
    if (!self)
        return;
    setText({});
    // setText sends no events, so the change has to be reported here.
    textChangedByUser();
}

bool TextField::shouldBeginEditing() { return !m_delegate || m_delegate->textFieldShouldBeginEditing(this); }

// becomeFirstResponder makes the field current before calling this, so isEditing() is already true
// for the clear button. The delegate hears first, then the actions, then the observers.
void TextField::didBeginEditing()
{
    updateClearButton();
    QPointer<TextField> self(this);
    if (m_delegate)
        m_delegate->textFieldDidBeginEditing(this);
    if (self)
        sendActionsForControlEvents(ControlEvent::EditingDidBegin);
    if (self)
        NotificationCenter::defaultCenter().post(TextFieldTextDidBeginEditingNotification, QVariant::fromValue<QObject *>(this));
}

void TextField::didEndEditing()
{
    updateClearButton();
    QPointer<TextField> self(this);
    if (m_delegate)
        m_delegate->textFieldDidEndEditing(this);
    if (self)
        sendActionsForControlEvents(ControlEvent::EditingDidEnd);
    if (self)
        NotificationCenter::defaultCenter().post(TextFieldTextDidEndEditingNotification, QVariant::fromValue<QObject *>(this));
}

void TextField::stateChanged()
{
    Control::stateChanged();
    m_editor->setEnabled(isEnabled());
    // Editing ends when the field is disabled, matching canBecomeFirstResponder, which refuses a
    // disabled field.
    if (!isEnabled() && isFirstResponder())
        resignFirstResponder();
}

void TextField::updateClearButton()
{
    bool shown = false;
    if (!m_text.isEmpty()) {
        switch (m_clearMode) {
        case ClearButtonMode::Never: break;
        case ClearButtonMode::WhileEditing: shown = isEditing(); break;
        case ClearButtonMode::UnlessEditing: shown = !isEditing(); break;
        case ClearButtonMode::Always: shown = true; break;
        }
    }
    // isVisibleTo gives the button's own state even while the window is hidden; isVisible would be
    // false then and defeat the comparison.
    if (shown == m_clearButton->isVisibleTo(this))
        return;
    m_clearButton->setVisible(shown);
    layoutSubviews();
}

void TextField::layoutSubviews()
{
    const bool clear = m_clearButton->isVisibleTo(this);
    const double w = width();
    const double h = height();
    // In a field of 200 by 44 the button stands at x 172, y 8, and the editor gets the remaining
    // 172. The qMax below keeps the editor's width from going negative in a field narrower than
    // the button.
    m_clearButton->setFrame(QRectF(w - kClearButtonSide, (h - kClearButtonSide) / 2, kClearButtonSide, kClearButtonSide));
    setFrameOf(m_editor, QRectF(0, 0, qMax(0.0, clear ? w - kClearButtonSide : w), h));
}

void TextField::paintEvent(QPaintEvent *event)
{
    Control::paintEvent(event);
    if (!m_text.isEmpty() || hasMarkedText() || !m_placeholder)
        return;
    // The placeholder, on one line where the text would stand.
    const QRectF area = QRectF(m_editor->geometry());
    // The first pass measures the runs before any is drawn, because centring needs the total width
    // and runs in different fonts share one baseline.
    double ascent = 0, descent = 0, total = 0;
    for (const auto &run : m_placeholder->runs()) {
        const QFontMetricsF fm(run.attributes.font.value_or(m_font));
        ascent = qMax(ascent, fm.ascent());
        descent = qMax(descent, fm.descent());
        total += fm.horizontalAdvance(run.text);
    }
    const double start = area.left() + m_editor->caretRect().center().x();
    double x = start;
    if (m_alignment == TextAlignment::Center)
        x = area.center().x() - total / 2;
    else if (m_alignment == TextAlignment::Right)
        x = area.right() - (start - area.left()) - total;
    // Centres the line on the area: with centre 22, ascent 16 and descent 4 the baseline is 28,
    // and the text spans 12 to 32.
    const double baseline = area.center().y() + (ascent - descent) / 2;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setClipRect(area);
    for (const auto &run : m_placeholder->runs()) {
        const QFont font = run.attributes.font.value_or(m_font);
        p.setFont(font);
        p.setPen(run.attributes.foregroundColor.value_or(placeholderGrey()));
        p.drawText(QPointF(x, baseline), run.text);
        x += QFontMetricsF(font).horizontalAdvance(run.text);
    }
}

// Ignores the offered size. An empty field is measured by its placeholder in the field's own font,
// and the clear button adds width just while it is shown.
QSizeF TextField::sizeThatFits(const QSizeF &) const
{
    const QFontMetricsF fm(m_font);
    const QString shown = m_text.isEmpty() ? placeholder() : m_text;
    const double clear = m_clearButton->isVisibleTo(this) ? kClearButtonSide : 0;
    return QSizeF(std::ceil(fm.horizontalAdvance(shown) + 4 + clear), std::ceil(fm.height() + 2));
}

} // namespace platform
