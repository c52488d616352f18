#pragma once

#include <platform/ui/TextField.h>
#include <platform/ui/View.h>

#include <QString>

class KVTextField;

// What a KVTextField tells its owner. Main thread.
class KVTextFieldDelegate {
public:
    virtual ~KVTextFieldDelegate() = default;
    virtual void kv_textFieldDidBeginEditing(KVTextField *) {}
    // The user changed the text (typing, deleting, pasting, an input method's commit).
    virtual void kv_textFieldTextChange(KVTextField *) {}
};

// A one-line input inside a box: the text field sits between two empty margins (left and right
// views, 20 points by default), and the box draws the background, corners and border. Entry
// types limit what the user may put in; 0 takes anything, 3 an amount: digits and at most one
// decimal point, so a change that would leave anything else is dropped, whether typed, pasted or
// committed by an input method. Text set by code is taken as it is. Main thread.
class KVTextField : public platform::View, private platform::TextFieldDelegate {
    Q_OBJECT
public:
    enum Type : int { TypeAny = 0, TypeAmount = 3 };

    explicit KVTextField(QWidget *parent = nullptr);
    ~KVTextField() override;

    platform::TextField *textField() const { return m_field; }
    QString text() const { return m_field->text(); }
    void setText(const QString &text) { m_field->setText(text); }

    int textFieldType() const { return m_type; }
    void setTextFieldType(int type);
    // Whether the entry type takes the whole text.
    static bool typeAccepts(int type, const QString &text);

    KVTextFieldDelegate *kvDelegate() const { return m_kvDelegate; }
    void setKvDelegate(KVTextFieldDelegate *delegate) { m_kvDelegate = delegate; }

    // The empty margins left and right of the text.
    void setSideMargins(double left, double right);

    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;

protected:
    void layoutSubviews() override;

private:
    bool shouldChangeCharactersInRange(platform::TextField *field, platform::TextRange range,
                                       const QString &replacement) override;

    platform::TextField *m_field;
    KVTextFieldDelegate *m_kvDelegate = nullptr;
    int m_type = TypeAny;
    double m_left = 20;
    double m_right = 20;
};
