/*
 * Drives a search bar through its editor widget and checks what it reports, in which order, and
 * how it is laid out. The fixture hooks a delegate and four blocks to one string list, so an
 * expected list also fixes the order between the two kinds of listener. Each step is followed by
 * take(), which empties the list, so a comparison covers only what came since the previous one.
 */
#include "../../Platform/QStringPrinter.h"
#include "TestSupport.h"

#include "KVLocalizedHelper.h"
#include "KVSearchBarView.h"

#include <platform/Device.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Keyboard.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QTest>

using namespace platform;

namespace {
// Writes the delegate's and the blocks' reports in the order they come.
class BarDelegate : public KVSearchBarViewDelegate {
public:
    // Borrows the list, which must outlive the delegate; the fixture declares log before delegate,
    // so it does.
    explicit BarDelegate(QStringList *log) : m_log(log) {}
    void kvSearchBarViewTextDidBeginEditing(KVSearchBarView *) override { *m_log << "delegate begin"; }
    void kvSearchBarViewTextDidEndEditing(KVSearchBarView *) override { *m_log << "delegate end"; }
    void textDidChange(KVSearchBarView *, const QString &text) override { *m_log << "delegate change " + text; }
    void kvSearchBarViewDidClickDone(KVSearchBarView *) override { *m_log << "delegate done"; }

private:
    QStringList *m_log;
};

struct SearchBar : ::testing::Test {
    Window window;
    ViewController *screen = new ViewController;
    KVSearchBarView *bar = nullptr;
    QStringList log;
    BarDelegate delegate{&log};

    void SetUp() override
    {
        // Language and bundle are shared by the whole process, so they are set before the bar is
        // built; the tests expect the Chinese placeholder.
        Device::current().setPreferredLanguages({QStringLiteral("zh-Hans-CN")});
        KVLocalizedHelper::shared().setBundle(nullptr);
        window.setRootViewController(screen);
        bar = new KVSearchBarView(screen->view());
        bar->setFrame(QRectF(0, 100, 375, 50));
        bar->setBarDelegate(&delegate);
        bar->textDidBeginEditingBlock = [this](const QString &t) { log << "block begin " + t; };
        bar->textDidEndEditingBlock = [this](const QString &t) { log << "block end " + t; };
        bar->textDidChangedBlock = [this](const QString &t) { log << "block change " + t; };
        bar->textDidClickDoneBlock = [this](const QString &t) { log << "block done " + t; };
        window.makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Fixture members are destroyed in reverse order, so the delegate goes before the window
        // holding the bar. Unhooking it here keeps the bar from calling a dead object.
        bar->setBarDelegate(nullptr);
        KVLocalizedHelper::shared().setBundle(nullptr);
    }

    // Simulated keys must go to the widget that really takes the focus, which is the field's focus
    // proxy, not the field itself.
    QWidget *editor() const { return bar->inputView()->focusProxy(); }
    void preedit(const QString &text) { testsupport::preedit(editor(), text); }
    QStringList take()
    {
        QStringList out = log;
        log.clear();
        return out;
    }
};
} // namespace

TEST_F(SearchBar, APreEditReportsNothingAndItsCommitOneChange)
{
    bar->inputViewBecomeFirstResponder();
    // The text is still empty, hence nothing after the space in "block begin ".
    EXPECT_EQ(take(), QStringList({"delegate begin", "block begin "}));
    preedit("b");
    preedit("bei");
    preedit("bei j");
    EXPECT_TRUE(take().isEmpty());
    // The commit replaces the composed "bei j", so three pre-edits and a commit give one change.
    testsupport::commitText(editor(), "北京");
    EXPECT_EQ(take(), QStringList({"delegate change 北京", "block change 北京"}));
    testsupport::typeText(editor(), "1");
    // A change carries the whole text, "北京1", not just the typed "1".
    EXPECT_EQ(take(), QStringList({"delegate change 北京1", "block change 北京1"}));
    bar->inputViewResignFirstResponder();
    EXPECT_EQ(take(), QStringList({"delegate end", "block end 北京1"}));
}

TEST_F(SearchBar, TheSearchKeyReportsOnlyANonEmptyTextAndThenEndsEditing)
{
    bar->inputViewBecomeFirstResponder();
    // Drops the begin reports so that the next check sees only what the key causes.
    take();
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_TRUE(take().isEmpty());
    EXPECT_TRUE(Keyboard::shared().isVisible()); // the keyboard stays
    EXPECT_EQ(Keyboard::shared().frame().height(), Keyboard::heightForKeyboardType(KeyboardType::Default));

    bar->setText("上海");
    QTest::keyClick(editor(), Qt::Key_Return);
    // The list holds no change entry either: setText() from code reports nothing. Editing ends
    // before the search is reported, and the delegate comes before the block both times.
    EXPECT_EQ(take(), QStringList({"delegate end", "block end 上海", "delegate done", "block done 上海"}));
    EXPECT_FALSE(Keyboard::shared().isVisible());
}

TEST_F(SearchBar, LooksAndLayout)
{
    EXPECT_EQ(bar->placeholder(), "搜索");
    EXPECT_EQ(bar->inputView()->returnKeyType(), ReturnKeyType::Search);
    EXPECT_EQ(bar->inputView()->clearButtonMode(), TextField::ClearButtonMode::Always);
    // The placeholder is drawn at 17 points while the text uses the bar's font (16).
    ASSERT_TRUE(bar->inputView()->attributedPlaceholder().has_value());
    const auto run = bar->inputView()->attributedPlaceholder()->runs().value(0);
    EXPECT_EQ(run.text, "搜索");
    EXPECT_EQ(run.attributes.font->pixelSize(), 17);
    EXPECT_EQ(run.attributes.foregroundColor, QColor("#eaeaea"));
    EXPECT_EQ(bar->inputView()->font().pixelSize(), 16);
    // A null placeholder removes the styled one altogether instead of leaving an empty run.
    bar->setPlaceholder(QString());
    EXPECT_FALSE(bar->inputView()->attributedPlaceholder().has_value());
    EXPECT_FALSE(bar->searchIconView()->image().isNull());

    // The box 16 in from the left and 10 from the right, 34 high, centred; the icon 10 into
    // the box; the field 5 after the icon.
    EXPECT_EQ(bar->inputContainerView()->geometry(), QRect(16, 8, 375 - 26, 34));
    EXPECT_EQ(bar->searchIconView()->geometry(), QRect(10, 9, 16, 16));
    // 31 is 10 + 16 + 5: the icon's inset, its width and the gap. The field then takes the rest of
    // the box, 349 - 31 = 318.
    EXPECT_EQ(bar->inputView()->geometry(), QRect(31, 0, 375 - 26 - 31, 34));
    bar->updateInputContainerViewLeftMargin(40);
    // Only the left edge moves; the right margin stays 10, so the width falls to 375 - 40 - 10 =
    // 325.
    EXPECT_EQ(bar->inputContainerView()->geometry(), QRect(40, 8, 375 - 50, 34));
    bar->updateInputViewLeftMargin(60);
    // This margin counts from the bar's edge, not the box's: 60 less the box's 40 leaves 20 inside
    // the box.
    EXPECT_EQ(bar->inputView()->geometry().left(), 20);

    // A border colour alone shows the box's hairline.
    auto edgeRed = [&] {
        // Samples the top edge of the box, now at x 40 and y 8, 150 in from its left end and so
        // far from the corners. Green must be low as well, because white and light grey also have
        // a high red.
        const QImage image = bar->grab().toImage();
        const QColor c = image.pixelColor(40 + 150, 8);
        return c.red() > 200 && c.green() < 200;
    };
    EXPECT_FALSE(edgeRed());
    bar->setBorderColor(Qt::red);
    EXPECT_TRUE(edgeRed());
}
