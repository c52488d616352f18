/*
 * Puts the text entry widgets on one phone-sized window, types into them and takes two
 * screenshots, with a few checks on the resulting text. The widgets are all placed first, then the
 * window is shown, then each input in turn takes the focus, since typing needs a focused editor.
 * The composing search bar comes last and keeps the focus, so its unfinished text is in the first
 * picture. The second picture is taken after the focus has moved to the empty code row.
 */
#include "TestSupport.h"

#include "DDCodeSplitInputView.h"
#include "KVLocalizedHelper.h"
#include "KVSearchBarView.h"
#include "PlaceholderTextView.h"

#include <platform/Device.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>


using namespace platform;

namespace {
// The sign-in screen's code row as it is set up there.
DDCodeSplitInputView *signInCode(QWidget *parent, const QRectF &frame)
{
    auto *code = new DDCodeSplitInputView(parent);
    code->setFrame(frame);
    code->setLength(4);
    code->setFont(systemFont(20));
    code->setTextColor(QColor("#121813"));
    code->setPlaceholderText(QStringLiteral("输入短信验证码"));
    code->setPlaceHolderTextColor(QColor("#cfd1cf"));
    code->setShowCursor(true);
    code->setCursorColor(QColor("#21D398"));
    // A third of a point is one device pixel at a pixel ratio of 3.
    code->setBottomLineHeight(1.0 / 3);
    code->setBottomLineMargin(0);
    code->setBottomLineColor(Qt::transparent);
    return code;
}

Label *sheetCaption(QWidget *parent, const QString &text, double y)
{
    auto *label = new Label(text, parent);
    label->setFont(systemFont(12));
    label->setTextColor(QColor("#767977"));
    // 343 is 375 less a margin of 16 on each side.
    label->setFrame(QRectF(16, y, 343, 18));
    return label;
}
} // namespace

// A phone screen of the text widgets: the code input empty, partly filled and secure, the
// search bar empty, with text and while an input method composes, the placeholder text view,
// and the stand-in keyboard under them.
TEST(TextInputSheet, CodeInputsSearchBarsAndTheKeyboard)
{
    Device::current().setPreferredLanguages({QStringLiteral("zh-Hans-CN")});
    KVLocalizedHelper::shared().setBundle(nullptr);
    Window window;
    auto *screen = new ViewController;
    window.setRootViewController(screen);
    QWidget *root = screen->view();
    // The cast is unchecked and relies on the controller's root widget being a View.
    static_cast<View *>(root)->setBackgroundColor(QColor("#F1F1F1"));

    sheetCaption(root, QStringLiteral("验证码：占位、输入两位、密文"), 52);
    // The rows are 66 high and start 70 apart, which leaves 4 between them; the last ends at 278,
    // above the caption at 290.
    auto *empty = signInCode(root, QRectF(16, 72, 240, 66));
    auto *partial = signInCode(root, QRectF(16, 142, 240, 66));
    auto *secure = signInCode(root, QRectF(16, 212, 240, 66));
    secure->setSecureTextEntry(true);
    // The shared setup makes the line transparent, so this row gives it a colour, a margin and a
    // thickness of its own to show the separate lines.
    secure->setBottomLineColor(QColor("#D8D8D8"));
    secure->setBottomLineMargin(12);
    secure->setBottomLineHeight(2);

    sheetCaption(root, QStringLiteral("搜索栏：空、已输入、拼音输入中"), 290);
    auto *searchEmpty = new KVSearchBarView(root);
    searchEmpty->setFrame(QRectF(0, 310, 375, 50));
    searchEmpty->setBorderColor(QColor("#E5E5E5"));
    auto *searchText = new KVSearchBarView(root);
    // The bars are 50 high but 48 apart, so neighbours overlap by 2. That strip lies in the
    // padding, as the 34-high box ends 8 above the bar's bottom.
    searchText->setFrame(QRectF(0, 358, 375, 50));
    searchText->setText(QStringLiteral("北京 Beijing"));
    auto *searchComposing = new KVSearchBarView(root);
    searchComposing->setFrame(QRectF(0, 406, 375, 50));
    searchComposing->setBarBackgroundColor(QColor("#FFFFFF"));
    searchComposing->setBarCornerRadius(8);

    auto *notes = new PlaceholderTextView(root);
    notes->setFrame(QRectF(16, 462, 343, 60));
    notes->setFont(systemFont(15));
    notes->setPlaceholder(QStringLiteral("请描述您遇到的问题"));
    notes->setBackgroundColor(Qt::white);
    notes->setCornerRadius(6);

    window.makeKeyAndVisible();
    partial->becomeResponder();
    testsupport::typeText(partial->textField()->focusProxy(), "38");
    // Gives up the focus so that the row is drawn at rest, with two of its four places filled.
    partial->resignResponder();
    secure->becomeResponder();
    testsupport::typeText(secure->textField()->focusProxy(), "507");
    secure->resignResponder();
    searchComposing->inputViewBecomeFirstResponder();
    testsupport::commitText(searchComposing->inputView()->focusProxy(), QStringLiteral("上海"));
    // Left uncommitted on purpose: the picture should show pinyin being composed after the
    // committed "上海".
    testsupport::preedit(searchComposing->inputView()->focusProxy(), QStringLiteral("hong qiao"));

    const QImage sheet = testsupport::screenshot(&window, QStringLiteral("text-inputs"));
    // The image is measured in device pixels; at a ratio of 2 it would be 750 by 1624, which
    // divides back to 375 by 812.
    EXPECT_EQ(sheet.size() / sheet.devicePixelRatio(), QSize(375, 812));
    EXPECT_EQ(partial->text(), "38");
    // Secure entry changes what is drawn, while text() still returns the digits.
    EXPECT_EQ(secure->text(), "507");
    // The composed "hong qiao" is not part of text() until it is committed.
    EXPECT_EQ(searchComposing->text(), "上海");
    EXPECT_TRUE(searchComposing->inputView()->hasMarkedText());

    // The code row the sign-in screen shows while the number pad is up.
    searchComposing->inputViewResignFirstResponder();
    // The composing bar has resigned first, so its input session is over before the code row asks
    // for the focus.
    empty->becomeResponder();
    testsupport::screenshot(&window, QStringLiteral("text-inputs-number-pad"));
    EXPECT_TRUE(empty->cursorIV()->isVisible());
}
