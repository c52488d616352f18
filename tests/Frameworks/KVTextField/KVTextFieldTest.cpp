/*
 * Checks which text a field lets in and where its inner text field lies. The first test asks the
 * static rule directly, then feeds a shown field by typing, by commit and by setText while a
 * delegate records what is reported. The second compares the inner frame under default and changed
 * margins.
 */
#include <KVTextField.h>
#include <TestSupport.h>

#include <platform/Pasteboard.h>

#include <gtest/gtest.h>

namespace {

struct Recorder : KVTextFieldDelegate {
    int began = 0;
    QStringList changes;
    void kv_textFieldDidBeginEditing(KVTextField *) override { ++began; }
    void kv_textFieldTextChange(KVTextField *field) override { changes << field->text(); }
};

TEST(KVTextField, AnAmountFieldTakesDigitsAndOnePointHoweverTheyCome)
{
    struct Case {
        const char *what;
        int type;
        QString text;
        bool taken;
    };
    const QList<Case> cases = {
        {"digits", KVTextField::TypeAmount, "1234", true},
        {"one point", KVTextField::TypeAmount, "12.34", true},
        {"a leading point", KVTextField::TypeAmount, ".5", true},
        {"two points", KVTextField::TypeAmount, "1.2.3", false},
        {"letters", KVTextField::TypeAmount, "12a", false},
        {"a sign", KVTextField::TypeAmount, "-1", false},
        {"a blank", KVTextField::TypeAmount, "1 2", false},
        {"full-width digits", KVTextField::TypeAmount, QStringLiteral("１２"), false},
        {"anything, type 0", KVTextField::TypeAny, "ab c", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KVTextField::typeAccepts(c.type, c.text), c.taken);
    }

    KVTextField field;
    field.resize(300, 66);
    field.setTextFieldType(KVTextField::TypeAmount);
    Recorder recorder;
    field.setKvDelegate(&recorder);
    field.show();
    ASSERT_TRUE(field.becomeFirstResponder());
    EXPECT_EQ(recorder.began, 1);
    // Input must go to the widget that really takes the focus, which is the proxy when the inner
    // field has one.
    QWidget *input = field.textField()->focusProxy() ? field.textField()->focusProxy() : field.textField();
    // Typed: what would break the amount is dropped key by key.
    testsupport::typeText(input, QStringLiteral("1a2.3.4"));
    EXPECT_EQ(field.text(), QStringLiteral("12.34"));
    EXPECT_EQ(recorder.changes.last(), QStringLiteral("12.34"));
    // Committed by an input method: the whole commit is taken or dropped.
    testsupport::commitText(input, QStringLiteral("5元"));
    // Dropping only the last character of the commit would have left 12.345 here.
    EXPECT_EQ(field.text(), QStringLiteral("12.34"));
    testsupport::commitText(input, QStringLiteral("56"));
    EXPECT_EQ(field.text(), QStringLiteral("12.3456"));
    // Set by code: taken as it is, without a change reported.
    const int reported = recorder.changes.size();
    field.setText(QStringLiteral("12abc"));
    EXPECT_EQ(field.text(), QStringLiteral("12abc"));
    EXPECT_EQ(recorder.changes.size(), reported);
    // The recorder is declared after the field and so destroyed before it; clearing the delegate
    // keeps the field from pointing at a dead object.
    field.setKvDelegate(nullptr);
}

TEST(KVTextField, TheTextSitsBetweenItsMargins)
{
    KVTextField field;
    field.resize(335, 66);
    field.show();
    testsupport::drainEvents();
    field.layoutIfNeeded();
    EXPECT_EQ(field.textField()->frame(), QRectF(20, 0, 295, 66));
    field.setSideMargins(10, 30);
    field.layoutIfNeeded();
    // Both pairs of margins add up to 40, so the width stays 335 - 40 = 295 and only the left edge
    // moves, from 20 to 10.
    EXPECT_EQ(field.textField()->frame(), QRectF(10, 0, 295, 66));
}

} // namespace
