#pragma once

#include <platform/PlatformExport.h>

#include "AttributedString.h"
#include "Control.h"
#include "TextInput.h"

#include <optional>

namespace platform PLATFORM_EXPORT {

class Button;
class TextField;
class TextFieldEditor;

inline const QString TextFieldTextDidBeginEditingNotification = QStringLiteral("UITextFieldTextDidBeginEditingNotification");
inline const QString TextFieldTextDidEndEditingNotification = QStringLiteral("UITextFieldTextDidEndEditingNotification");
inline const QString TextFieldTextDidChangeNotification = QStringLiteral("UITextFieldTextDidChangeNotification");

// What a text field asks and tells its delegate; every method is optional and the defaults are
// the platform's own answers. Called on the main thread.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField *) { return true; }
    virtual void textFieldDidBeginEditing(TextField *) {}
    virtual void textFieldDidEndEditing(TextField *) {}
    // Asked before the user's change replaces the range (UTF-16) of the text with the string;
    // while it is asked, the field still holds the old text. Answering false drops the change;
    // the delegate may set the text itself meanwhile, which then stands.
    virtual bool shouldChangeCharactersInRange(TextField *, TextRange /*range*/, const QString & /*replacementString*/)
    {
        return true;
    }
    virtual bool textFieldShouldClear(TextField *) { return true; }
    virtual bool textFieldShouldReturn(TextField *) { return true; }
};

// A one-line text input. Sends the editing control events (begin, changed, end, end on exit)
// and posts the text field notifications with itself as the object. A change the user makes
// (typing, deleting, pasting, an input method's commit) is put to the delegate first; an
// input method's pre-edit is marked text, and each change of it sends editing-changed while
// the marked text is present, as on the phone. Main thread only.
class TextField : public Control, public TextInput {
    Q_OBJECT
public:
    enum class ClearButtonMode { Never, WhileEditing, UnlessEditing, Always };

    explicit TextField(QWidget *parent = nullptr);
    ~TextField() override;

    // The committed text. Setting it sends no events and drops any marked text.
    QString text() const { return m_text; }
    void setText(const QString &text);

    QString placeholder() const;
    void setPlaceholder(const QString &placeholder);
    // Drawn while the field is empty; unset attributes take the field's font and the
    // platform's placeholder grey.
    std::optional<AttributedString> attributedPlaceholder() const { return m_placeholder; }
    void setAttributedPlaceholder(const std::optional<AttributedString> &placeholder);

    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment);
    ClearButtonMode clearButtonMode() const { return m_clearMode; }
    void setClearButtonMode(ClearButtonMode mode);
    bool isSecureTextEntry() const { return m_secure; }
    void setSecureTextEntry(bool secure);

    // Not owned; clear it before the delegate goes away.
    TextFieldDelegate *delegate() const { return m_delegate; }
    void setDelegate(TextFieldDelegate *delegate) { m_delegate = delegate; }

    bool isEditing() const { return isFirstResponder(); }
    // The selection, or the cursor as an empty range, in UTF-16 offsets of the text.
    TextRange selectedRange() const;
    void setSelectedRange(TextRange range);

    QWidget *inputWidget() override { return this; }

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void layoutSubviews() override;
    void paintEvent(QPaintEvent *event) override;
    void stateChanged() override;

    bool canBecomeFirstResponder() override { return isEnabled(); }
    bool shouldBeginEditing() override;
    void didBeginEditing() override;
    void didEndEditing() override;

private:
    friend class TextFieldEditor;
    struct Snapshot {
        QString text;
        int cursor = 0;
        int selectionStart = -1;
        int selectionLength = 0;
    };
    Snapshot snapshot() const;
    void restore(const Snapshot &state);
    // The editor's text changed by the user during one event.
    void editorDidEdit(const Snapshot &before);
    void editorMarkedTextChanged(const QString &marked, bool reportChange);
    void returnKeyPressed();
    void clearButtonTapped();
    void textChangedByUser();
    void updateClearButton();
    void applyEditorStyle();

    TextFieldEditor *m_editor;
    Button *m_clearButton;
    QString m_text;
    std::optional<AttributedString> m_placeholder;
    QFont m_font;
    QColor m_textColor;
    TextAlignment m_alignment = TextAlignment::Natural;
    ClearButtonMode m_clearMode = ClearButtonMode::Never;
    bool m_secure = false;
    TextFieldDelegate *m_delegate = nullptr;
    // While the delegate is asked about a change: the state before it.
    std::optional<Snapshot> m_asking;
    quint64 m_generation = 0; // bumped by every change made through the field's own setters
};

} // namespace platform
