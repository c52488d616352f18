/*
 * Ties the notion of one first responder to Qt's keyboard focus. A registry maps widgets to their
 * inputs, and the shared Keyboard holds the current one. becomeFirstResponder and
 * resignFirstResponder move the focus and call the editing hooks, while editorFocusIn and
 * editorFocusOut turn focus changes made by Qt or the user into those same calls. m_resigning
 * keeps the two directions from setting each other off. The helpers at the end work out a single
 * edit from two texts and tell which characters a keyboard type offers.
 */
#include "TextInput.h"

#include "Keyboard.h"

#include <QApplication>
#include <QHash>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>

namespace platform {

namespace {
// Holds plain pointers on both sides, so an input must leave through detachInput before it is
// gone.
QHash<const QWidget *, TextInput *> &inputRegistry()
{
    static QHash<const QWidget *, TextInput *> map;
    return map;
}

// Tells a real input method which characters the soft keyboard of the type offers.
void applyKeyboardHints(QWidget *editor, KeyboardType type)
{
    if (!editor)
        return;
    constexpr Qt::InputMethodHints typeHints = Qt::ImhDigitsOnly | Qt::ImhFormattedNumbersOnly |
                                               Qt::ImhDialableCharactersOnly | Qt::ImhEmailCharactersOnly |
                                               Qt::ImhUrlCharactersOnly | Qt::ImhLatinOnly | Qt::ImhPreferNumbers;
    // Clears the hints of the previous type but keeps unrelated ones, such as those a password
    // field sets. Going from NumberPad to URL drops digits-only and adds the URL hint.
    Qt::InputMethodHints hints = editor->inputMethodHints() & ~typeHints;
    switch (type) {
    case KeyboardType::NumberPad:
    case KeyboardType::ASCIICapableNumberPad: hints |= Qt::ImhDigitsOnly; break;
    case KeyboardType::DecimalPad: hints |= Qt::ImhFormattedNumbersOnly; break;
    case KeyboardType::PhonePad: hints |= Qt::ImhDialableCharactersOnly; break;
    case KeyboardType::EmailAddress: hints |= Qt::ImhEmailCharactersOnly; break;
    case KeyboardType::URL: hints |= Qt::ImhUrlCharactersOnly; break;
    case KeyboardType::ASCIICapable: hints |= Qt::ImhLatinOnly; break;
    case KeyboardType::NumbersAndPunctuation: hints |= Qt::ImhPreferNumbers; break;
    default: break;
    }
    editor->setInputMethodHints(hints);
}

bool isTransientFocusChange(Qt::FocusReason reason)
{
    // The window lost or got back the machine's focus, or a popup came and went: the phone's
    // first responder does not change for these.
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
           reason == Qt::MenuBarFocusReason;
}
} // namespace

// The input owns its accessory view. The keyboard is updated before the view is deleted, and the
// QPointer covers a view that was destroyed elsewhere.
TextInput::~TextInput()
{
    detachInput();
    if (m_accessory)
        delete m_accessory.data();
}

TextInput *TextInput::forWidget(const QWidget *widget) { return widget ? inputRegistry().value(widget) : nullptr; }

// Registers the editor and inputWidget(), which differ in a text field, so forWidget finds the
// input from either. Called in a constructor, the virtual inputWidget() resolves to that
// constructor's class.
void TextInput::setEditor(QWidget *editor)
{
    m_editor = editor;
    applyKeyboardHints(editor, m_keyboardType);
    inputRegistry().insert(editor, this);
    inputRegistry().insert(inputWidget(), this);
}

// Drops the input without calling the editing hooks, as destructors use it. Entries are removed by
// value, which avoids the virtual inputWidget() during destruction. A second call does no harm.
void TextInput::detachInput()
{
    Keyboard &keyboard = Keyboard::shared();
    if (keyboard.m_first == this) {
        keyboard.m_first = nullptr;
        keyboard.update();
    }
    inputRegistry().removeIf([this](const auto &entry) { return entry.value() == this; });
    m_editor = nullptr;
}

bool TextInput::isFirstResponder() const { return Keyboard::shared().firstResponder() == this; }

bool TextInput::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder() || !shouldBeginEditing())
        return false;
    Keyboard &keyboard = Keyboard::shared();
    // Comes before the focus moves, so that the focus-in it causes finds this input current and
    // does not begin editing again.
    keyboard.setFirstResponder(this);
    if (m_editor && !m_editor->hasFocus())
        m_editor->setFocus(Qt::OtherFocusReason);
    didBeginEditing();
    // The delegate may have resigned again while hearing of the start.
    if (isFirstResponder())
        keyboard.update();
    return isFirstResponder();
}

bool TextInput::resignFirstResponder()
{
    if (!isFirstResponder() || m_resigning)
        return true;
    // Covers both the focus-out caused by clearFocus below and a delegate that resigns again from
    // within a callback.
    m_resigning = true;
    // Done while this input is still first responder, so the committed text is reported before
    // editing ends.
    commitMarkedText();
    Keyboard &keyboard = Keyboard::shared();
    if (keyboard.m_first == this)
        keyboard.m_first = nullptr;
    if (m_editor && m_editor->hasFocus())
        m_editor->clearFocus();
    didEndEditing();
    m_resigning = false;
    keyboard.update();
    return true;
}

// Like resignFirstResponder, but leaves the keyboard's first responder and its update to the
// caller.
void TextInput::endEditingForHandOver()
{
    m_resigning = true;
    commitMarkedText();
    if (m_editor && m_editor->hasFocus())
        m_editor->clearFocus();
    didEndEditing();
    m_resigning = false;
}

void TextInput::setKeyboardType(KeyboardType type)
{
    if (m_keyboardType == type)
        return;
    m_keyboardType = type;
    applyKeyboardHints(m_editor, type);
    if (isFirstResponder())
        Keyboard::shared().update();
}

void TextInput::setReturnKeyType(ReturnKeyType type)
{
    if (m_returnKeyType == type)
        return;
    m_returnKeyType = type;
    if (isFirstResponder())
        Keyboard::shared().update();
}

void TextInput::setInputAccessoryView(QWidget *view)
{
    if (m_accessory == view)
        return;
    // The old view is deleted last, after the keyboard has been updated to the new one. The
    // QPointer notices if it has gone in the meantime.
    QPointer<QWidget> old = m_accessory;
    m_accessory = view;
    if (view && !isFirstResponder())
        view->hide();
    if (isFirstResponder())
        Keyboard::shared().update();
    if (old)
        delete old.data();
}

// Answers whether the text differed, which lets callers skip repeated reports. It sends nothing
// itself.
bool TextInput::setMarkedText(const QString &text)
{
    if (m_markedText == text)
        return false;
    m_markedText = text;
    return true;
}

// Asks the platform's input method to commit first. If marked text is left after that, it is sent
// to the editor as a commit event and takes the same path as typed text, delegate included.
void TextInput::commitMarkedText()
{
    if (!hasMarkedText())
        return;
    QPointer<QWidget> editor = m_editor;
    QGuiApplication::inputMethod()->commit();
    // The editor is tested first: if a callback destroyed it along with the input, hasMarkedText()
    // must not be called.
    if (!editor || !hasMarkedText())
        return;
    QInputMethodEvent commit;
    commit.setCommitString(m_markedText);
    QCoreApplication::sendEvent(editor, &commit);
}

void TextInput::editorFocusIn(Qt::FocusReason reason)
{
    if (isFirstResponder())
        return;
    if (isTransientFocusChange(reason)) {
        // Qt hands a window it activates (or a closed popup's window) to the first input that
        // takes focus. On the phone only the first responder shows a caret and takes keys, so
        // an input that is not editing gives the focus back: no caret after its text, and no
        // typing that lands without its editing having begun.
        if (m_editor)
            m_editor->clearFocus();
        return;
    }
    // The user put the machine's focus here (a click, the tab key).
    if (!becomeFirstResponder() && m_editor)
        m_editor->clearFocus();
}

// Qt has already switched focusWidget() when the focus-out arrives, so the next input can be
// recognised. Resigning on the way to it would update the keyboard with no first responder in
// between.
void TextInput::editorFocusOut(Qt::FocusReason reason)
{
    if (!isFirstResponder() || m_resigning || isTransientFocusChange(reason))
        return;
    // Another text input takes over in its own focus-in; anything else ends editing here.
    if (TextInput *other = forWidget(QApplication::focusWidget()); other && other != this)
        return;
    resignFirstResponder();
}

// A null view stands for any input. The answer is true if nothing under the view was editing, and
// false if the input is first responder again after resigning.
bool endEditing(QWidget *view)
{
    TextInput *first = Keyboard::shared().firstResponder();
    if (!first)
        return true;
    QWidget *w = first->inputWidget();
    if (view && w != view && !view->isAncestorOf(w))
        return true;
    first->resignFirstResponder();
    return !first->isFirstResponder();
}

namespace detail {

namespace {
// Two emoji can share their first UTF-16 unit, as D83D DE00 and D83D DE01 do; the count of 1 then
// steps back to 0.
qint64 commonPrefix(QStringView a, QStringView b)
{
    const qint64 n = qMin(a.size(), b.size());
    qint64 i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    // Never split a surrogate pair.
    if (i > 0 && i < a.size() && a[i - 1].isHighSurrogate())
        --i;
    return i;
}

// The limit keeps the suffix from overlapping the prefix: for "aa" and "a" the prefix is 1, which
// leaves 0 for the suffix.
qint64 commonSuffix(QStringView a, QStringView b, qint64 limit)
{
    qint64 i = 0;
    while (i < limit && a[a.size() - 1 - i] == b[b.size() - 1 - i])
        ++i;
    if (i > 0 && i < a.size() && a[a.size() - i].isLowSurrogate())
        --i;
    return i;
}
} // namespace

// Uses the cursor to settle repeated characters. Typing "a" at offset 1 of "aaa" leaves the cursor
// at 2 and gives {1, 0}, where comparing the texts alone would report an insertion at 3.
TextEdit textEditBetween(const QString &before, const QString &after, qint64 cursorAfter)
{
    const qint64 nb = before.size();
    const qint64 na = after.size();
    cursorAfter = qBound<qint64>(0, cursorAfter, na);
    const qint64 tail = na - cursorAfter;
    if (tail <= nb && QStringView(before).right(tail) == QStringView(after).right(tail)) {
        // The two caps keep the replacement and the range from getting a negative length.
        // Backspace from offset 2 in "aaa" leaves the cursor at 1 and gives {1, 1} with an empty
        // replacement.
        const qint64 prefix = qMin(commonPrefix(before, after), qMin(cursorAfter, nb - tail));
        return {TextRange{prefix, nb - tail - prefix}, after.mid(prefix, cursorAfter - prefix)};
    }
    // Used when the text behind the cursor changed too: "abcd" to "abXd" with the cursor at 0
    // gives {2, 1} and "X".
    const qint64 prefix = commonPrefix(before, after);
    const qint64 suffix = commonSuffix(before, after, qMin(nb, na) - prefix);
    return {TextRange{prefix, nb - prefix - suffix}, after.mid(prefix, na - prefix - suffix)};
}

// Digits are just ASCII 0 to 9, so other scripts' digits fail on the pads. "1.5" passes DecimalPad
// but not NumberPad, and an empty text passes every type.
bool keyboardTypeAccepts(KeyboardType type, const QString &text)
{
    QString extra;
    switch (type) {
    case KeyboardType::NumberPad:
    case KeyboardType::ASCIICapableNumberPad:
        break;
    case KeyboardType::DecimalPad:
        extra = QStringLiteral(".,");
        break;
    case KeyboardType::PhonePad:
        extra = QStringLiteral("+*#,;");
        break;
    default:
        return true;
    }
    for (const QChar c : text) {
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && !extra.contains(c))
            return false;
    }
    return true;
}

// Typing "a" on a NumberPad field answers true. Shortcuts and keys without printable text, such as
// backspace, answer false.
bool keyboardLacksKey(KeyboardType type, const QKeyEvent *event)
{
    const QString typed = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    return !command && !typed.isEmpty() && typed.at(0).isPrint() && !keyboardTypeAccepts(type, typed);
}

} // namespace detail

} // namespace platform
