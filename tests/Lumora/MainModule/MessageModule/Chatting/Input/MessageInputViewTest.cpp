#include "../../InterfaceLanguages.h"
#include "KVInputMenuView.h"
#include "KVLocalizedHelper.h"
#include "QNAttributedTextView.h"
#include "QNMessageInputView.h"
#include "QNReplayMessageLabel.h"
#include "Theme.h"

#include <TestSupport.h>
#include <platform/Pasteboard.h>
#include <platform/ui/Keyboard.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>
#include <platform/ui/MenuController.h>
#include <platform/ui/ViewController.h>
#include <platform/ui/Window.h>

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTest>
#include <QTextEdit>

#include <functional>

using platform::TextRange;
using testsupport::ManualClock;

namespace {

struct Recorder : QNMessageInputViewDelegate {
    QStringList calls;
    QStringList sent;
    QList<bool> fullScreen;
    void inputTextViewDidBeginEditing(platform::TextView *) override { calls << "didBegin"; }
    // What the chat screen does when told editing will begin (puts its menu items back).
    std::function<void()> onWillBegin;
    void inputTextViewWillBeginEditing(platform::TextView *) override
    {
        calls << "willBegin";
        if (onWillBegin)
            onWillBegin();
    }
    void inputTextViewDidFullScreenInputChanged(bool on) override { fullScreen << on; }
    void didSendTextAction(const platform::AttributedString &text) override { sent << text.string(); }
    void didSendATTextViewAction() override { calls << "at"; }
    void didTextViewRemoveReplyMessageState() override { calls << "removeReply"; }
    void didContentConstantlyChange(platform::TextView *) override { calls << "change"; }
    void didSendVoiceAction(bool on) override { calls << QStringLiteral("voice %1").arg(on); }
    void didSendFaceAction(bool on) override { calls << QStringLiteral("face %1").arg(on); }
    void didRecentEmotionViewShow(bool on) override { calls << QStringLiteral("recent %1").arg(on); }
    void didSelectedMultipleMediaAction(bool on) override { calls << QStringLiteral("more %1").arg(on); }
};

struct InputBar : ::testing::Test {
    // The interface language as the test found it, put back after it.
    const KVLanguageType foundLanguage = KVLocalizedHelper::currentLanguageType();
    platform::Window window;
    platform::ViewController *screen = new platform::ViewController;
    QNMessageInputView *bar = nullptr;
    Recorder recorder;

    void SetUp() override
    {
        window.setRootViewController(screen);
        bar = new QNMessageInputView;
        bar->setFrame(QRectF(0, 812 - 34 - 55, 375, 55));
        bar->setAllowsTopLineView(true);
        bar->setParent(screen->view());
        bar->show();
        bar->setDelegate(&recorder);
        window.makeKeyAndVisible();
        bar->layoutIfNeeded();
    }
    void TearDown() override
    {
        bar->setDelegate(nullptr);
        // Editing brings the app's one edit menu, which outlives the test.
        platform::MenuController::sharedMenuController().hideMenu(false);
        platform::MenuController::sharedMenuController().setMenuItems({});
        KVLocalizedHelper::shared().setCurrentLanguageType(foundLanguage, {});
    }

    QNAttributedTextView *input() const { return bar->inputTextView(); }
    QTextEdit *editor() const { return static_cast<QTextEdit *>(input()->focusProxy()); }
    // Starts from a text with the cursor at its end, as if typed and committed already.
    void start(const QString &text)
    {
        ASSERT_TRUE(input()->becomeFirstResponder());
        input()->setText(text);
        input()->setSelectedRange(TextRange{text.size(), 0});
        recorder.calls.clear();
    }
    void key(Qt::Key k) { QTest::keyClick(editor(), k); }
};

TEST_F(InputBar, KeysOnCommittedTextSendDeleteTokensAndKeepTheLimit)
{
    const QString a7999(7999, QLatin1Char('a'));
    const QString a7995(7995, QLatin1Char('a'));
    struct Case {
        const char *name;
        QString before;
        enum Kind { Return, Delete, Type, Commit } kind;
        QString typed;
        QString after;
        QStringList sent;
        QStringList calls; // of "at", "removeReply"
    };
    const QString smile = QStringLiteral("[微笑]");
    const Case cases[] = {
        {"return on an empty input sends nothing", "", Case::Return, {}, "", {}, {}},
        {"return sends and never breaks the line", "abc", Case::Return, {}, "abc", {"abc"}, {}},
        {"a face at the end goes as one", "ab" + smile, Case::Delete, {}, "ab", {}, {}},
        {"a bracket without a token goes alone", smile + "x]", Case::Delete, {}, smile + "x", {}, {}},
        {"a token not in the face list goes a character at a time", "ab[xyz]", Case::Delete, {}, "ab[xyz", {}, {}},
        {"an English face name is a face too", "[OK]", Case::Delete, {}, "", {}, {}},
        {"@ asks for a mention and is typed", "hi ", Case::Type, "@", "hi @", {}, {"at"}},
        {"the limit keeps exactly 8000 plain units", a7999, Case::Type, "bc", a7999 + "b", {}, {}},
        {"a surrogate pair across the limit goes whole", a7999, Case::Commit, QStringLiteral("😀"), a7999, {}, {}},
        // UTF-16 units, not characters: what fits of a joined emoji or a letter with its mark stays.
        {"a joined emoji is cut at the 8000th unit", a7995, Case::Commit, QStringLiteral("👨‍👩‍👧"),
         a7995 + QStringLiteral("👨‍👩"), {}, {}},
        {"a letter keeps its place without its mark", a7999, Case::Commit, QStringLiteral("e\u0301"), a7999 + "e", {}, {}},
        {"a composition committed within the limit stays whole", "x", Case::Commit, QStringLiteral("你好"), "x你好", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.sent.clear();
        start(c.before);
        switch (c.kind) {
        case Case::Return:
            key(Qt::Key_Return);
            break;
        case Case::Delete:
            key(Qt::Key_Backspace);
            break;
        case Case::Type:
            testsupport::typeText(editor(), c.typed);
            break;
        case Case::Commit:
            testsupport::commitText(editor(), c.typed);
            break;
        }
        EXPECT_EQ(input()->text(), c.after);
        EXPECT_EQ(recorder.sent, c.sent);
        QStringList events;
        for (const QString &call : recorder.calls)
            if (call == "at" || call == "removeReply")
                events << call;
        EXPECT_EQ(events, c.calls);
    }
}

TEST_F(InputBar, OverTheLimitTheTextKeepsItsFirst8000Units)
{
    // A full or nearly full text with the caret in its middle: what was put in stays, the end
    // of the text goes.
    const QString head(4000, QLatin1Char('a'));
    const QString tail = QString(3998, QLatin1Char('b')) + QStringLiteral("yz");
    start(head + tail);
    input()->setSelectedRange(TextRange{head.size(), 0});
    testsupport::typeText(editor(), QStringLiteral("x"));
    EXPECT_EQ(input()->text(), head + "x" + tail.chopped(1));
    EXPECT_EQ(input()->selectedRange().location, head.size() + 1);

    start(head + tail.mid(2));
    input()->setSelectedRange(TextRange{head.size(), 0});
    testsupport::commitText(editor(), QStringLiteral("12😀3"));
    EXPECT_EQ(input()->text(), (head + QStringLiteral("12😀3") + tail.mid(2)).left(8000));
    EXPECT_EQ(input()->selectedRange().location, head.size() + 5);

    // Filled from outside (a draft put back), too.
    input()->resignFirstResponder();
    input()->setText(QString(9000, QLatin1Char('c')));
    bar->textViewDidChange(input());
    EXPECT_EQ(input()->text(), QString(8000, QLatin1Char('c')));
}

TEST_F(InputBar, ATextPutInFromOutsideShowsItsEnd)
{
    input()->resignFirstResponder();
    QStringList lines;
    for (int i = 0; i < 30; ++i)
        lines << QStringLiteral("第%1行").arg(i);
    input()->setText(lines.join('\n'));
    ASSERT_GT(input()->contentSize().height(), input()->height() + 100);
    bar->textViewDidChange(input());
    EXPECT_DOUBLE_EQ(input()->contentOffset().y(), input()->contentSize().height() - input()->height());
}

TEST_F(InputBar, EditingBeginsWithTheEditMenuAtTheCaretOfferingTheChatsItems)
{
    auto &menu = platform::MenuController::sharedMenuController();
    input()->resignFirstResponder();
    menu.hideMenu(false);
    menu.setMenuItems(QNMessageInputView::editMenuItems());
    platform::Pasteboard::generalPasteboard().setString("clip");
    // Without the chat screen's items put back: the text view's own paste.
    ASSERT_TRUE(input()->becomeFirstResponder());
    EXPECT_TRUE(menu.menuItems().isEmpty());
    ASSERT_TRUE(menu.isMenuVisible());
    QStringList shown;
    for (const auto &item : menu.visibleItems())
        shown << item.action;
    EXPECT_EQ(shown, QStringList{"paste:"});

    // The chat screen puts its items back as it hears of it: the menu offers them.
    input()->resignFirstResponder();
    menu.hideMenu(false);
    recorder.onWillBegin = [&] { menu.setMenuItems(QNMessageInputView::editMenuItems()); };
    ASSERT_TRUE(input()->becomeFirstResponder());
    ASSERT_TRUE(menu.isMenuVisible());
    shown.clear();
    for (const auto &item : menu.visibleItems())
        shown << item.action;
    EXPECT_EQ(shown, (QStringList{"paste:", "operationLineFeed:", "operationFullScreenItem:"}));
    // Above the caret.
    const QRectF caret(input()->mapTo(&window, input()->selectionRect().topLeft().toPoint()), input()->selectionRect().size());
    EXPECT_LE(menu.menuFrame().bottom(), caret.top());
    EXPECT_LE(menu.menuFrame().left(), caret.center().x());
    EXPECT_GE(menu.menuFrame().right(), caret.center().x());
    menu.chooseItem(QNMessageInputView::kFullScreenAction);
    EXPECT_TRUE(bar->isFullScreenInput());
    recorder.onWillBegin = nullptr;
    menu.setMenuItems({});
}

TEST_F(InputBar, AChineseCompositionIsNeitherCutNorSentBeforeItIsCommitted)
{
    const QString a7999(7999, QLatin1Char('a'));
    start(a7999);
    testsupport::preedit(editor(), QStringLiteral("ni"));
    testsupport::preedit(editor(), QStringLiteral("nihao"));
    EXPECT_EQ(input()->text(), a7999); // the pre-edit is not text yet
    EXPECT_EQ(input()->markedText(), QStringLiteral("nihao"));
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_TRUE(recorder.sent.isEmpty());

    testsupport::commitText(editor(), QStringLiteral("你好"));
    EXPECT_EQ(input()->text(), a7999 + QStringLiteral("你")); // one change, then the cut
    EXPECT_EQ(recorder.calls, QStringList{"change"});
    key(Qt::Key_Return);
    ASSERT_EQ(recorder.sent.size(), 1);
    EXPECT_EQ(recorder.sent[0], a7999 + QStringLiteral("你"));
}

TEST_F(InputBar, TheDeleteKeyOnAnEmptyInputEndsOnlyAReply)
{
    start("");
    key(Qt::Key_Backspace);
    EXPECT_FALSE(recorder.calls.contains("removeReply"));
    bar->configComposeApplyMessageState(true, 55);
    key(Qt::Key_Backspace);
    EXPECT_TRUE(recorder.calls.contains("removeReply"));
}

TEST_F(InputBar, TheEmojiPanelsKeysWorkAtTheEnd)
{
    struct Case {
        const char *name;
        QString before;
        qsizetype cursor;
        QString after;
    };
    const Case cases[] = {
        {"a face at the end", QStringLiteral("ab[微笑]"), 5, "ab"},
        {"not a face", "ab[xyz]", 7, "ab[xyz"},
        {"the cursor moves to the end first", QStringLiteral("[微笑]abc"), 2, QStringLiteral("[微笑]ab")},
        {"one joined emoji as one character", QStringLiteral("x👨‍👩‍👧"), 9, "x"},
        {"empty stays empty", "", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(c.before);
        input()->setSelectedRange(TextRange{c.cursor, 0});
        bar->deleteLastText();
        EXPECT_EQ(input()->text(), c.after);
    }
    // A face goes in brackets at the cursor and replaces no selection.
    start("abcd");
    input()->setSelectedRange(TextRange{1, 2});
    bar->appenEmoji(QStringLiteral("微笑"), false);
    EXPECT_EQ(input()->text(), QStringLiteral("a[微笑]bcd"));
    EXPECT_EQ(input()->selectedRange(), (TextRange{5, 0}));
    bar->appenEmoji(QStringLiteral("😀"), true);
    EXPECT_EQ(input()->text(), QStringLiteral("a[微笑]😀bcd"));
}

TEST_F(InputBar, FullScreenInputShowsTheLineFeedHintForFiveSecondsOnTheClock)
{
    ManualClock clock;
    start("hello");
    EXPECT_TRUE(bar->fullScreenBtn()->isHidden());
    bar->operationFullScreenItem();
    bar->setFrame(QRectF(0, 44, 375, 812 - 44 - 34)); // the input-bar layer's full-screen height
    bar->layoutIfNeeded();
    EXPECT_TRUE(bar->isFullScreenInput());
    EXPECT_FALSE(bar->fullScreenBtn()->isHidden());
    EXPECT_TRUE(bar->topLineView()->isHidden());
    EXPECT_FALSE(bar->lineFeedBtn()->isHidden());
    EXPECT_FALSE(bar->lineFeedLabel()->isHidden());
    clock.advance(4.9);
    EXPECT_FALSE(bar->lineFeedLabel()->isHidden());
    clock.advance(0.2);
    EXPECT_TRUE(bar->lineFeedLabel()->isHidden());

    // The line-feed button breaks the line; leaving takes the line-feed button away.
    bar->messageStyleButtonClicked(bar->lineFeedBtn());
    EXPECT_EQ(input()->text(), "hello\n");
    EXPECT_EQ(input()->selectedRange(), (TextRange{6, 0}));
    bar->resetFullScreenInputStatus();
    EXPECT_FALSE(bar->isFullScreenInput());
    EXPECT_TRUE(bar->lineFeedBtn()->isHidden());
    EXPECT_FALSE(bar->topLineView()->isHidden());
    EXPECT_EQ(recorder.fullScreen, (QList<bool>{true, false}));
    bar->operationFullScreenItem();
    testsupport::screenshot(&window, "chatinput_bar_fullscreen");
}

TEST_F(InputBar, TheFullScreenButtonFollowsTheThirdLine)
{
    start("");
    testsupport::typeText(editor(), "one");
    EXPECT_TRUE(bar->fullScreenBtn()->isHidden());
    bar->operationLineFeed();
    testsupport::typeText(editor(), "two");
    EXPECT_TRUE(bar->fullScreenBtn()->isHidden());
    bar->operationLineFeed();
    testsupport::typeText(editor(), "three");
    EXPECT_EQ(bar->numberOfLinesForTextView(input()), 3);
    EXPECT_FALSE(bar->fullScreenBtn()->isHidden());
    key(Qt::Key_Backspace);
    for (int i = 0; i < 5; ++i)
        key(Qt::Key_Backspace);
    EXPECT_EQ(bar->numberOfLinesForTextView(input()), 2);
    EXPECT_TRUE(bar->fullScreenBtn()->isHidden());
}

TEST_F(InputBar, TheReplyStateRaisesTheLeastHeightOnce)
{
    const double base = 55;
    bar->configComposeApplyMessageState(true, base);
    EXPECT_EQ(bar->leastHeight(), base + 34);
    bar->configComposeApplyMessageState(true, base + 34);
    EXPECT_EQ(bar->leastHeight(), base + 34);
    EXPECT_TRUE(bar->isReplyMessageState());
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->replyMessageLabel()->height(), 28);
    // The quote: a hairline of its own grey round it.
    EXPECT_EQ(bar->replyMessageLabel()->borderColor(), QColor(247, 247, 247));
    EXPECT_DOUBLE_EQ(bar->replyMessageLabel()->borderWidth(), 0.5);
    EXPECT_DOUBLE_EQ(bar->replyMessageLabel()->cornerRadius(), 7);
    bar->configComposeApplyMessageState(false, base + 34);
    bar->configComposeApplyMessageState(false, base);
    EXPECT_EQ(bar->leastHeight(), base);
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->replyMessageLabel()->height(), 0);
}

TEST_F(InputBar, ButtonsSelectOneAtATimeAndEditingClearsThem)
{
    testsupport::tap(bar->faceBtn());
    EXPECT_TRUE(bar->faceBtn()->isSelected());
    testsupport::tap(bar->moreBtn());
    EXPECT_TRUE(bar->moreBtn()->isSelected());
    EXPECT_FALSE(bar->faceBtn()->isSelected());
    testsupport::tap(bar->audioBtn());
    EXPECT_EQ(recorder.calls, (QStringList{"recent 1", "face 1", "more 1", "voice 1"}));
    ASSERT_TRUE(input()->becomeFirstResponder());
    EXPECT_FALSE(bar->audioBtn()->isSelected());
    EXPECT_TRUE(recorder.calls.contains("willBegin"));
    EXPECT_TRUE(recorder.calls.contains("didBegin"));
}

TEST_F(InputBar, TheViewsOwnCopyTakesTheWholeTextAndPasteAppends)
{
    start("hello");
    input()->setSelectedRange(TextRange{0, 2});
    EXPECT_FALSE(bar->canPerformAction(QNMessageInputView::EditAction::Cut));
    ASSERT_TRUE(bar->canPerformAction(QNMessageInputView::EditAction::Copy));
    bar->copy();
    EXPECT_EQ(platform::Pasteboard::generalPasteboard().string(), "hello");
    platform::Pasteboard::generalPasteboard().setString(" world");
    bar->paste();
    EXPECT_EQ(input()->text(), "hello world");
}

TEST_F(InputBar, TheSharedEditMenuReachesTheLineFeedAndFullScreenThroughTheTextView)
{
    auto &menu = platform::MenuController::sharedMenuController();
    menu.setMenuItems(QNMessageInputView::editMenuItems());
    input()->resignFirstResponder();
    // Editing begins with the custom items cleared; the chat screen puts them back.
    start("hello");
    EXPECT_TRUE(menu.menuItems().isEmpty());
    menu.setMenuItems(QNMessageInputView::editMenuItems());
    platform::Pasteboard::generalPasteboard().setString("clip");
    input()->showEditMenu();
    QStringList shown;
    for (const auto &item : menu.visibleItems())
        shown << item.action;
    // The text view's own paste and select-all, then the bar's two items.
    EXPECT_EQ(shown, (QStringList{"paste:", "selectAll:", "operationLineFeed:", "operationFullScreenItem:"}));
    menu.chooseItem(QNMessageInputView::kLineFeedAction);
    EXPECT_EQ(input()->text(), "hello\n");
    EXPECT_FALSE(menu.isMenuVisible());
    input()->showEditMenu();
    menu.chooseItem(QNMessageInputView::kFullScreenAction);
    EXPECT_TRUE(bar->isFullScreenInput());
    // Cut and select are refused by the bar when they reach it.
    EXPECT_FALSE(bar->canPerformMenuAction(platform::MenuAction::Cut));
    EXPECT_FALSE(bar->canPerformMenuAction(platform::MenuAction::Select));
    menu.setMenuItems({});
}

TEST_F(InputBar, ReturnInFullScreenAfterALineFeedSendsAndLeavesFullScreen)
{
    start("hello");
    bar->operationFullScreenItem();
    bar->messageStyleButtonClicked(bar->lineFeedBtn());
    testsupport::typeText(editor(), "world");
    ASSERT_EQ(input()->text(), "hello\nworld");
    key(Qt::Key_Return);
    EXPECT_EQ(recorder.sent, QStringList{"hello\nworld"});
    EXPECT_FALSE(bar->isFullScreenInput());
    // Straight after a line feed, too; and full screen comes back at once.
    recorder.sent.clear();
    start("again");
    bar->operationFullScreenItem();
    bar->messageStyleButtonClicked(bar->lineFeedBtn());
    key(Qt::Key_Return);
    EXPECT_EQ(recorder.sent, QStringList{"again\n"});
    EXPECT_FALSE(bar->isFullScreenInput());
    bar->operationFullScreenItem();
    EXPECT_TRUE(bar->isFullScreenInput());
}

TEST_F(InputBar, TheStripShowsOnlyForAList)
{
    auto gift = std::make_shared<KVInputMenuItem>();
    gift->title = "gift";
    gift->status = 7;
    bar->configInputTopMenuList({gift});
    EXPECT_TRUE(bar->topMenuDisplay());
    EXPECT_EQ(bar->topMenuView()->dataList().size(), 1);
    EXPECT_EQ(KVInputMenuView::stateText(*gift), kvLocalized("已领"));
    EXPECT_EQ(KVInputMenuView::iconName(*gift), "icon_chat_input_menu_gift_get");
    KVInputMenuItem wide;
    wide.title = QString(80, QLatin1Char('W'));
    EXPECT_EQ(KVInputMenuView::chipSize(wide).width(), 141);
    // Words that would wrap are measured on one line too: a long title is 100 however it breaks.
    wide.title = QStringLiteral("gift gift gift gift gift gift gift gift gift gift gift gift");
    EXPECT_EQ(KVInputMenuView::chipSize(wide).width(), 141);
    bar->configInputTopMenuList({});
    EXPECT_FALSE(bar->topMenuDisplay());
}

// More chips than the bar is wide: they lie in a row that a drag moves sideways, each as wide
// as its title makes it (plus the icon's room) in every language, whatever its claim state's text.
TEST_F(InputBar, TheStripsChipsScrollSidewaysAndTakeTheirWidthFromTheTitleInEveryLanguage)
{
    const QFontMetricsF twelve(platform::systemFont(12));
    for (const InterfaceLanguage &language : kInterfaceLanguages) {
        SCOPED_TRACE(language.name);
        KVLocalizedHelper::shared().setCurrentLanguageType(language.type, {});
        QList<std::shared_ptr<KVInputMenuItem>> list;
        for (int i = 0; i < 9; ++i) {
            auto item = std::make_shared<KVInputMenuItem>();
            item->title = i % 2 ? QStringLiteral("a") : QStringLiteral("礼物礼物");
            item->type = quint64(i % 3);
            item->status = i % 2 ? 0 : 7;
            list << item;
        }
        bar->configInputTopMenuList(list);
        KVInputMenuView *strip = bar->topMenuView();
        strip->layoutIfNeeded();
        ASSERT_EQ(strip->chips().size(), 9);
        for (qsizetype i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(i);
            const QWidget *chip = strip->chips().at(i);
            EXPECT_NEAR(chip->width(), twelve.horizontalAdvance(list.at(i)->title) + 1 + 40, 1.0);
            EXPECT_EQ(chip->height(), 26);
            const auto *label = chip->findChild<platform::Label *>(QStringLiteral("state"));
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), kvLocalized(i % 2 ? "未领" : "已领"));
        }
        // The last chip lies beyond the strip's right edge until a sideways scroll (a drag, the
        // touchpad's stroke) brings it in.
        platform::ScrollView *row = strip->scrollView();
        const auto inStrip = [&](const QWidget *chip) { return QRectF(chip->mapTo(strip, QPoint(0, 0)), QSizeF(chip->size())); };
        EXPECT_GT(inStrip(strip->chips().last()).right(), strip->width());
        // (Chips lie on whole points; a title's width need not be one.)
        EXPECT_NEAR(row->contentSize().width(), inStrip(strip->chips().last()).right() + 10, 1.0);
        testsupport::wheel(row, QPointF(300, 20), {}, {}, Qt::ScrollBegin);
        testsupport::wheel(row, QPointF(300, 20), QPoint(-180, 0), QPoint(-60, 0), Qt::ScrollUpdate);
        testsupport::wheel(row, QPointF(300, 20), {}, {}, Qt::ScrollEnd);
        EXPECT_DOUBLE_EQ(row->contentOffset().x(), 60);
        // A mouse wheel turns only up and down: a notch down moves the row 40 on.
        testsupport::wheel(row, QPointF(300, 20), QPoint(0, -120));
        EXPECT_DOUBLE_EQ(row->contentOffset().x(), 100);
        EXPECT_DOUBLE_EQ(row->contentOffset().y(), 0);
        row->setContentOffset(row->maximumContentOffset());
        EXPECT_NEAR(inStrip(strip->chips().last()).right(), strip->width() - 10, 1.0);
        EXPECT_DOUBLE_EQ(row->contentOffset().y(), 0);
        testsupport::screenshot(&window, QStringLiteral("input-strip-%1").arg(QLatin1String(language.name)));
        bar->configInputTopMenuList({});
    }
}

// What the bar draws, read back from pictures of the window: where each part sits and the
// pixels that show it (the bar's grey, the hairline over it, the white input box, the icons and
// the text's ink), empty, with a line of text on the keyboard, and grown to three lines.
TEST_F(InputBar, DrawsItsPartsWhereTheyBelong)
{
    // A part's frame in the bar's coordinates.
    const auto inBar = [&](const QWidget *w) { return QRectF(w->mapTo(bar, QPoint(0, 0)), QSizeF(w->size())); };
    // Pixels of a rectangle of the bar, in a picture of the window, that pass a test.
    const auto count = [&](const QImage &shot, const QRectF &r, const std::function<bool(const QColor &)> &pass) {
        const QRect area = QRect(bar->mapTo(&window, r.topLeft().toPoint()), r.size().toSize()).intersected(shot.rect());
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += pass(shot.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    const auto colourAt = [&](const QImage &shot, QPointF p) { return shot.pixelColor(bar->mapTo(&window, p.toPoint())); };
    const QColor grey = chatBackgroundColor();
    const auto notGrey = [grey](const QColor &c) {
        return qAbs(c.red() - grey.red()) + qAbs(c.green() - grey.green()) + qAbs(c.blue() - grey.blue()) > 60;
    };
    const auto ink = [](const QColor &c) { return c.lightness() < 110; };
    // The rows of a rectangle of the bar that hold ink, as runs of neighbouring rows.
    const auto inkedLines = [&](const QImage &shot, const QRectF &r) {
        int lines = 0;
        bool inLine = false;
        for (int y = int(r.top()); y < int(r.bottom()); ++y) {
            const bool inked = count(shot, QRectF(r.left(), y, r.width(), 1), ink) > 0;
            lines += inked && !inLine ? 1 : 0;
            inLine = inked;
        }
        return lines;
    };
    // The buttons sit on one line, the more button in the bar's bottom right corner, the input
    // box between the voice and face buttons over the bar's whole height; from the third line on
    // the full-screen button stands over the face button.
    const auto expectLayout = [&](double height, bool fullScreenButton) {
        const QRectF audio = inBar(bar->audioBtn()), face = inBar(bar->faceBtn()), more = inBar(bar->moreBtn());
        const QRectF box = inBar(input()->parentWidget());
        EXPECT_EQ(audio.left(), 4);
        EXPECT_EQ(more.right(), 375 - 4);
        EXPECT_EQ(more.bottom(), height);
        EXPECT_EQ(face.right(), more.left());
        for (const QRectF &button : {audio, face}) {
            EXPECT_NEAR(button.center().y(), more.center().y(), 1.0);
        }
        EXPECT_EQ(box.left(), audio.right() + 4);
        EXPECT_EQ(box.right(), face.left() - 4);
        EXPECT_EQ(box.top(), 0);
        EXPECT_EQ(box.height(), height);
        const QRectF text = inBar(input());
        EXPECT_TRUE(box.contains(text));
        EXPECT_NEAR(text.bottom(), box.bottom() - 6, 1.0);
        EXPECT_EQ(bar->fullScreenBtn()->isVisible(), fullScreenButton);
        if (fullScreenButton) {
            const QRectF fullScreen = inBar(bar->fullScreenBtn());
            EXPECT_NEAR(fullScreen.center().x(), face.center().x(), 1.0);
            EXPECT_NEAR(fullScreen.bottom(), face.top() - 6, 1.0);
        }
        EXPECT_FALSE(bar->lineFeedBtn()->isVisible());
        EXPECT_FALSE(bar->topMenuView()->isVisible());
        EXPECT_EQ(bar->replyMessageLabel()->height(), 0);
    };
    // The bar's grey at its left edge, the hairline over it, the white box, and the icons.
    const auto expectChrome = [&](const QImage &shot, double height, bool fullScreenButton) {
        EXPECT_EQ(colourAt(shot, QPointF(1, height / 2)), grey);
        const QColor line = colourAt(shot, QPointF(2, 0));
        EXPECT_LT(line.lightness(), grey.lightness()) << "the hairline over the bar";
        const QRectF box = inBar(input()->parentWidget());
        // Right of the text's last line, clear of the box's rounded corner.
        EXPECT_EQ(colourAt(shot, QPointF(box.right() - 30, box.bottom() - 14)), QColor(Qt::white));
        QList<platform::Button *> buttons{bar->audioBtn(), bar->faceBtn(), bar->moreBtn()};
        if (fullScreenButton)
            buttons << bar->fullScreenBtn();
        for (platform::Button *button : buttons) {
            EXPECT_GT(count(shot, inBar(button), notGrey), 20) << "the icon of button " << button->property("tag").toInt();
        }
    };

    const QImage empty = testsupport::screenshot(&window, "chatinput_bar_empty");
    EXPECT_EQ(bar->frame(), QRectF(0, 812 - 34 - 55, 375, 55));
    expectLayout(55, false);
    expectChrome(empty, 55, false);
    EXPECT_EQ(inkedLines(empty, inBar(input())), 0) << "no text yet";

    start(QStringLiteral("你好[微笑]，今天下午三点可以吗？"));
    // Where the input-bar layer puts it: on the keyboard.
    const double keyboardTop = platform::Keyboard::shared().frame().top();
    bar->setFrame(QRectF(0, keyboardTop - 55, 375, 55));
    const QImage typed = testsupport::screenshot(&window, "chatinput_bar_text_faces");
    EXPECT_EQ(bar->frame().bottom(), keyboardTop);
    expectLayout(55, false);
    expectChrome(typed, 55, false);
    // The text wraps once at the box's width, and both lines are drawn.
    EXPECT_EQ(bar->numberOfLinesForTextView(input()), 2);
    EXPECT_EQ(inkedLines(typed, inBar(input())), 2);
    EXPECT_GT(count(typed, inBar(input()), ink), 100) << "the text's ink";

    input()->setText(QStringLiteral("第一行\n第二行\n第三行"));
    bar->setFrame(QRectF(0, keyboardTop - 100, 375, 100));
    bar->textViewDidChange(input());
    const QImage threeLines = testsupport::screenshot(&window, "chatinput_bar_three_lines");
    EXPECT_EQ(bar->frame().bottom(), keyboardTop);
    expectLayout(100, true);
    expectChrome(threeLines, 100, true);
    EXPECT_EQ(bar->numberOfLinesForTextView(input()), 3);
    EXPECT_EQ(inkedLines(threeLines, inBar(input())), 3);
}

} // namespace
