#pragma once

#include <platform/PlatformExport.h>

#include <QPointer>
#include <QString>
#include <QWidget>

class QKeyEvent;

namespace platform PLATFORM_EXPORT {

// The soft keyboard a text input asks for (values as the phone numbers them).
enum class KeyboardType : qint64 {
    Default = 0,
    ASCIICapable = 1,
    NumbersAndPunctuation = 2,
    URL = 3,
    NumberPad = 4,
    PhonePad = 5,
    NamePhonePad = 6,
    EmailAddress = 7,
    DecimalPad = 8,
    Twitter = 9,
    WebSearch = 10,
    ASCIICapableNumberPad = 11,
};

// What the keyboard's return key says (values as the phone numbers them).
enum class ReturnKeyType : qint64 {
    Default = 0,
    Go = 1,
    Google = 2,
    Join = 3,
    Next = 4,
    Route = 5,
    Search = 6,
    Send = 7,
    Yahoo = 8,
    Done = 9,
    EmergencyCall = 10,
    Continue = 11,
};

namespace detail {
template<class Editor>
class TextInputEditor;
}

// A range of a text in UTF-16 code units, as the phone counts text (QString indices).
struct TextRange {
    qint64 location = 0;
    qint64 length = 0;

    qint64 end() const { return location + length; }
    bool operator==(const TextRange &) const = default;
};

// A view that takes typing while it is first responder: a text field or a text view. One text
// input of the app is first responder at a time; it has the machine keyboard's focus and the
// stand-in soft keyboard (Keyboard) shows for it. Main thread only.
class TextInput {
public:
    TextInput() = default;
    virtual ~TextInput();
    TextInput(const TextInput &) = delete;
    TextInput &operator=(const TextInput &) = delete;

    bool isFirstResponder() const;
    // Asks the input's delegate, takes over from the current first responder and shows the
    // keyboard. Answers whether the input is first responder afterwards.
    bool becomeFirstResponder();
    // Commits marked text, ends editing and hides the keyboard (unless another input takes
    // over). Answers true.
    bool resignFirstResponder();

    KeyboardType keyboardType() const { return m_keyboardType; }
    void setKeyboardType(KeyboardType type);
    ReturnKeyType returnKeyType() const { return m_returnKeyType; }
    void setReturnKeyType(ReturnKeyType type);
    // Shown above the keyboard while this input is first responder; the input owns it.
    QWidget *inputAccessoryView() const { return m_accessory; }
    void setInputAccessoryView(QWidget *view);

    // Input-method text not yet committed (pre-edit), shown at the cursor; it is not part of
    // the text until committed.
    bool hasMarkedText() const { return !m_markedText.isEmpty(); }
    QString markedText() const { return m_markedText; }

    // The view that shows this input.
    virtual QWidget *inputWidget() = 0;
    // The text input whose editor (or view) is this widget, or none.
    static TextInput *forWidget(const QWidget *widget);

protected:
    // The Qt widget that takes the machine keyboard's focus. Subclasses call this once.
    void setEditor(QWidget *editor);
    QWidget *editor() const { return m_editor; }
    // Subclasses call this first in their destructors: the input leaves the keyboard without
    // telling its delegate.
    void detachInput();

    // Hooks of becoming and resigning first responder.
    virtual bool canBecomeFirstResponder() { return true; }
    virtual bool shouldBeginEditing() { return true; }
    virtual void didBeginEditing() {}
    virtual void didEndEditing() {}
    // Commits the marked text through the input's usual change checks: the input method is
    // asked to, and when none answers, the editor gets the commit the input method would send.
    void commitMarkedText();

    // The editor's events, forwarded by the subclass's editor.
    void editorFocusIn(Qt::FocusReason reason);
    void editorFocusOut(Qt::FocusReason reason);
    // Sets the marked text; answers whether it changed.
    bool setMarkedText(const QString &text);

private:
    friend class Keyboard;
    template<class Editor>
    friend class detail::TextInputEditor;
    void endEditingForHandOver();

    KeyboardType m_keyboardType = KeyboardType::Default;
    ReturnKeyType m_returnKeyType = ReturnKeyType::Default;
    QPointer<QWidget> m_accessory;
    QPointer<QWidget> m_editor;
    QString m_markedText;
    bool m_resigning = false;
};

// Resigns the first responder when it lies in the view (the view or any view inside it; with
// no view, wherever it is). Answers whether no first responder is left in the view.
bool endEditing(QWidget *view);

namespace detail {
// The edit that turned one text into another: the range replaced in the old text and the
// text put there. The cursor position after the edit decides between equal readings (typing
// "a" after "a" in "aa"): the replacement ends at the cursor when the texts allow it.
struct TextEdit {
    TextRange range;
    QString replacement;
};
TextEdit textEditBetween(const QString &before, const QString &after, qint64 cursorAfter);

// Whether a soft keyboard of that type has a key for every character of the text; typing on
// the machine keyboard is held to the soft keyboard's keys (a number pad takes digits only).
bool keyboardTypeAccepts(KeyboardType type, const QString &text);
// Whether the key press types a character the soft keyboard of that type has no key for.
bool keyboardLacksKey(KeyboardType type, const QKeyEvent *event);
} // namespace detail

} // namespace platform
