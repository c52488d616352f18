#pragma once

#include <platform/ui/TextField.h>
#include <platform/ui/View.h>

#include <QColor>
#include <QFont>

namespace platform {
class ImageView;
}

class DDCodeSplitInputView;

class DDCodeSplitInputViewDelegate {
public:
    virtual ~DDCodeSplitInputViewDelegate() = default;
    // After every change of the entered text made by typing (main thread).
    virtual void codeSplitInputViewTextChanged(DDCodeSplitInputView *) {}
};

// A verification-code entry: a row of equal boxes, each marked by a bottom line, the digits
// typed so far one per box, a blinking cursor in the next free box and a placeholder while
// nothing is entered. It draws everything itself; the typing goes into a text field it owns,
// kept out of sight. Typing beyond `length` characters (or pasting a longer code) keeps the
// first `length`, ends editing and tells the delegate once. Main thread only.
class DDCodeSplitInputView : public platform::View, public platform::TextFieldDelegate {
    Q_OBJECT
public:
    explicit DDCodeSplitInputView(QWidget *parent = nullptr);
    ~DDCodeSplitInputView() override;

    qint64 length() const { return m_length; }
    void setLength(qint64 length);
    bool secureTextEntry() const { return m_secureTextEntry; }
    void setSecureTextEntry(bool secure);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    QString placeholderText() const { return m_placeholderText; }
    void setPlaceholderText(const QString &text);
    QColor placeHolderTextColor() const { return m_placeHolderTextColor; }
    void setPlaceHolderTextColor(const QColor &color);
    double bottomLineHeight() const { return m_bottomLineHeight; }
    void setBottomLineHeight(double height);
    double bottomLineMargin() const { return m_bottomLineMargin; }
    void setBottomLineMargin(double margin);
    QColor bottomLineColor() const { return m_bottomLineColor; }
    void setBottomLineColor(const QColor &color);
    double bottomSpace() const { return m_bottomSpace; }
    void setBottomSpace(double space);
    bool showCursor() const { return m_showCursor; }
    void setShowCursor(bool show);
    double cursorHieght() const { return m_cursorHieght; }
    void setCursorHieght(double height);
    double cursorWidth() const { return m_cursorWidth; }
    void setCursorWidth(double width);
    QColor cursorColor() const { return m_cursorColor; }
    void setCursorColor(const QColor &color);
    qint64 keyboardType() const { return m_keyboardType; }
    void setKeyboardType(qint64 type);

    // Not owned; clear it before the delegate goes away.
    DDCodeSplitInputViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(DDCodeSplitInputViewDelegate *delegate) { m_delegate = delegate; }

    // The entered text.
    QString text() const { return m_inputStr; }
    QString inputStr() const { return m_inputStr; }
    void setInputStr(const QString &text);

    // Focus or unfocus the hidden field: the keyboard shows or hides.
    void becomeResponder();
    void resignResponder();
    // Empties the field and the entered text; the delegate is not told.
    void clearInput();

    platform::TextField *textField() const { return m_textField; }
    platform::ImageView *cursorIV() const { return m_cursorIV; }

    // The hidden field's delegate role.
    bool shouldChangeCharactersInRange(platform::TextField *field, platform::TextRange range,
                                       const QString &replacementString) override;
    void textFieldDidBeginEditing(platform::TextField *field) override;
    void textFieldDidEndEditing(platform::TextField *field) override;
    bool textFieldShouldReturn(platform::TextField *field) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void layoutSubviews() override;

private:
    double boxWidth() const;
    void placeCursor();
    void setCursorShown(bool shown);
    void tellDelegate();

    qint64 m_length = 6;
    bool m_secureTextEntry = false;
    QFont m_font;
    QColor m_textColor = Qt::black;
    QString m_placeholderText;
    QColor m_placeHolderTextColor;
    double m_bottomLineHeight = 2;
    double m_bottomLineMargin = 10;
    QColor m_bottomLineColor = Qt::black;
    double m_bottomSpace = 10;
    bool m_showCursor = false;
    double m_cursorHieght = 20;
    double m_cursorWidth = 2;
    QColor m_cursorColor = Qt::black;
    qint64 m_keyboardType = qint64(platform::KeyboardType::NumberPad);
    DDCodeSplitInputViewDelegate *m_delegate = nullptr;

    QString m_inputStr;
    platform::TextField *m_textField;
    platform::ImageView *m_cursorIV;
};
