// The file picker screen: ticking up to the limit, the send button, the placeholder, the rows,
// the title drop-down and the document pick, as the user meets them.
#include "FilePickerTestSupport.h"
#include "QStringPrinter.h"

#include "KVFilePickerCell.h"
#include "KVFilePickerMenuCell.h"
#include "KVFilePickerMenuView.h"

#include <platform/Clock.h>
#include <platform/Device.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ProgressHUD.h>

#include <QTimeZone>

#include <numbers>

namespace {

// Offers a fixed list and counts the requests. The list is returned by value, so ticks made in a
// picker do not change items, and a second picker over the same source starts with the ticks the
// test set.
class ListSource : public KVFilePickerDataSource {
public:
    QList<KVFilePickerDataItem> dataListWithFilePickerCtl(KVFilePickerController *) override
    {
        ++asked;
        return items;
    }
    QList<KVFilePickerDataItem> items;
    int asked = 0;
};

// Keeps one entry per report rather than one flat list, so a report with an empty list can be told
// from no report, and a double report would show as two entries.
class ChoiceLog : public KVFilePickerDelegate {
public:
    void filePickerDidChooseList(KVFilePickerController *, const QList<KVFilePickerDataItem> &list) override
    {
        calls.append(list);
    }
    QList<QList<KVFilePickerDataItem>> calls;
};

// Answers nothing: the picker must still close.
class SilentDelegate : public KVFilePickerDelegate {};

// Builds descriptions alone; nothing is written to disk. Names, paths and sizes all depend on the
// index, so a mixed-up row shows: index 3 gives file3.txt of 103 bytes.
QList<KVFilePickerDataItem> offeredFiles(int count)
{
    QList<KVFilePickerDataItem> items;
    for (int i = 0; i < count; ++i) {
        KVFilePickerDataItem item;
        item.fileName = QStringLiteral("file%1.txt").arg(i);
        item.filePath = QStringLiteral("/files/f%1/file%1.txt").arg(i);
        item.filesize = 100 + i;
        items.append(item);
    }
    return items;
}

// Gives an empty string both when there is no overlay and when the overlay has no text. Tests that
// must know the overlay is gone look it up themselves.
QString toastText(QWidget *view)
{
    platform::ProgressHUD *hud = platform::ProgressHUD::HUDForView(view);
    return hud ? hud->detailsLabel()->text() : QString();
}

// Puts a picker on screen over the fixture's root and works it by taps. The source and the log are
// passed as plain pointers to the fixture's members.
class PickerScreenTest : public FilePickerTest {
protected:
    // The picker as the chat presents it: root of a navigation controller, presented.
    KVFilePickerController *present(std::optional<KVFilePickerConfig> config, KVFilePickerDataSource *dataSource,
                                    KVFilePickerDelegate *delegate)
    {
        // Config, data source and delegate are set before presenting, because the list is asked
        // for once, when the view loads. Without a config the picker's own defaults stay in force.
        auto *picker = new KVFilePickerController;
        if (config)
            picker->setConfig(*config);
        picker->setDataSource(dataSource);
        picker->setDelegate(delegate);
        root->presentViewController(new KVNavigationController(picker), false);
        testsupport::drainEvents();
        picker->loadViewIfNeeded();
        return picker;
    }
    // The three colours are set because a config is taken whole: a colour left out would be
    // invalid, not the default.
    static KVFilePickerConfig limit(qint32 maxCount)
    {
        KVFilePickerConfig config;
        config.maxCount = maxCount;
        config.btnNormalColor = Qt::blue;
        config.btnHighColor = Qt::cyan;
        config.btnDisableColor = Qt::gray;
        return config;
    }
    // Lays the cells out first, since a row has a cell only once the table has placed it. The
    // result is null if the row has no cell or one of another type.
    KVFilePickerCell *row(KVFilePickerController *picker, qint64 index)
    {
        picker->tableView()->layoutCells();
        return qobject_cast<KVFilePickerCell *>(picker->tableView()->cellForRowAtIndexPath({0, index}));
    }
    // Scrolls the row into view first, as a long list may not fit on the screen. A failed ASSERT
    // here leaves this helper but not the calling test.
    void tapRow(KVFilePickerController *picker, qint64 index)
    {
        picker->tableView()->scrollToRowAtIndexPath({0, index}, platform::TableView::ScrollPosition::Middle, false);
        KVFilePickerCell *cell = row(picker, index);
        ASSERT_TRUE(cell);
        testsupport::tap(cell);
    }

    ListSource source;
    ChoiceLog log;
};

TEST_F(PickerScreenTest, TicksUpToTheLimitWithTitlesWidthsAndOneReusedToast)
{
    // The toast's 1.5 s run on this clock, so it goes away when the test advances time and not
    // while rows are being tapped.
    testsupport::ManualClock clock;
    source.items = offeredFiles(11);
    KVFilePickerController *picker = present(limit(10), &source, &log);
    platform::Button *send = picker->sendButton();
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(send->currentTitle(), QStringLiteral("发送"));
    EXPECT_EQ(send->width(), 49);
    for (int i = 0; i < 10; ++i) {
        tapRow(picker, i);
        SCOPED_TRACE(i);
        EXPECT_EQ(send->currentTitle(), QStringLiteral("发送(%1)").arg(i + 1));
        // One digit gives 65 and two give 72, so the width changes at the tenth tick, where i is
        // 9. With the right edge fixed at 80, the left edge moves from 15 to 8.
        EXPECT_EQ(send->width(), i < 9 ? 65 : 72);
        EXPECT_EQ(send->frame().right(), 80) << "right edge 10 inside its 90-wide holder";
        EXPECT_TRUE(send->isEnabled());
        EXPECT_TRUE(row(picker, i)->isTicked());
    }

    // The eleventh is refused with the toast; the row stays unticked.
    tapRow(picker, 10);
    testsupport::screenshot(&window, QStringLiteral("filepicker_limit_toast"));
    EXPECT_FALSE(row(picker, 10)->isTicked());
    EXPECT_EQ(picker->chosenList().size(), 10);
    EXPECT_EQ(toastText(picker->view()), QStringLiteral("文件最多可一次性选择10张"));
    // The address is kept to show that a second refusal reuses the same overlay and does not stack
    // another on it.
    platform::ProgressHUD *toast = platform::ProgressHUD::HUDForView(picker->view());
    // A second refusal 1 s later reuses the overlay and restarts its 1.5 s.
    clock.advance(1.0);
    tapRow(picker, 10);
    EXPECT_EQ(platform::ProgressHUD::HUDForView(picker->view()), toast);
    // Counting from the first refusal, the clock is now at 2.0. The first toast would have ended
    // at 1.5, but the second tap at 1.0 moved the end to 2.5. The next step, to 2.6, passes it.
    clock.advance(1.0);
    EXPECT_EQ(toastText(picker->view()), QStringLiteral("文件最多可一次性选择10张")) << "1 s after the latest tap";
    clock.advance(0.6);
    // Lets the removal finish before the overlay is looked up.
    testsupport::drainEvents();
    EXPECT_EQ(platform::ProgressHUD::HUDForView(picker->view()), nullptr) << "gone 1.5 s after the latest tap";

    // Untick one, then the eleventh goes in, last in the order.
    tapRow(picker, 3);
    tapRow(picker, 10);
    EXPECT_TRUE(row(picker, 10)->isTicked());
    ASSERT_EQ(picker->chosenList().size(), 10);
    EXPECT_EQ(picker->chosenList().last().fileName, QStringLiteral("file10.txt"));

    // Unticking all disables the button again.
    for (int i = 0; i < 11; ++i)
        if (picker->dataList().at(i).selected)
            tapRow(picker, i);
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(send->currentTitle(), QStringLiteral("发送"));
    EXPECT_EQ(send->width(), 49);
    // Ticking and unticking report nothing to the delegate; that is left to sending.
    EXPECT_TRUE(log.calls.isEmpty());
}

TEST_F(PickerScreenTest, ALimitOfZeroRefusesTheFirstTick)
{
    source.items = offeredFiles(2);
    KVFilePickerController *picker = present(limit(0), &source, &log);
    // Zero is a real limit and does not mean unlimited. The call returns false when the tick is
    // refused, and the toast names the limit of 0.
    EXPECT_FALSE(picker->toggleItemAtIndex(0));
    EXPECT_EQ(toastText(picker->view()), QStringLiteral("文件最多可一次性选择0张"));
    EXPECT_TRUE(picker->chosenList().isEmpty());
    EXPECT_FALSE(picker->sendButton()->isEnabled());
}

TEST_F(PickerScreenTest, TheDefaultConfigOrTheCallersTakenWhole)
{
    source.items = offeredFiles(1);
    KVFilePickerController *defaulted = present(std::nullopt, &source, &log);
    // A copy, so it does not depend on the picker, which is closed further down.
    const KVFilePickerConfig config = defaulted->config();
    EXPECT_EQ(config.maxCount, 1000000);
    EXPECT_EQ(config.btnNormalColor, QColor(0x18, 0xB4, 0xED));
    EXPECT_EQ(config.btnHighColor, QColor(0x8B, 0xD9, 0xF6));
    EXPECT_EQ(config.btnDisableColor, QColor(0xDE, 0xDE, 0xDE));
    EXPECT_FALSE(config.displayTintColor.isValid());
    // The button shows its colours as background images, so the configured colour is checked
    // through a pixel of the disabled state's image.
    EXPECT_EQ(defaulted->sendButton()->backgroundImageForState(platform::ControlState::Disabled).pixelColor(0, 0),
              QColor(0xDE, 0xDE, 0xDE));
    // The first picker has to be gone before the same root can present the next one.
    defaulted->cancel();
    testsupport::drainEvents();

    // Two fields are set and the rest left alone. The picker does not fill the gaps from its
    // defaults, so a caller who wants the default colours as well has to set them.
    KVFilePickerConfig partial;
    partial.maxCount = 3;
    partial.btnNormalColor = Qt::red;
    KVFilePickerController *custom = present(partial, &source, &log);
    EXPECT_EQ(custom->config().maxCount, 3);
    EXPECT_EQ(custom->config().btnNormalColor, QColor(Qt::red));
    EXPECT_FALSE(custom->config().btnDisableColor.isValid()) << "an unset colour stays unset";
}

TEST_F(PickerScreenTest, ThePlaceholderStandsInForAMissingOrEmptyList)
{
    struct Case {
        const char *what;
        bool withSource;
        int files;
    };
    const Case cases[] = {{"no data source", false, 0}, {"an empty list", true, 0}, {"two files", true, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        source.items = offeredFiles(c.files);
        // The count is reset for each case, so 1 means one request by this picker.
        source.asked = 0;
        KVFilePickerController *picker = present(std::nullopt, c.withSource ? &source : nullptr, &log);
        EXPECT_EQ(source.asked, c.withSource ? 1 : 0) << "asked once, at load";
        const bool empty = c.files == 0;
        // The placeholder exists exactly when there are no rows: a missing data source and an
        // empty list look alike, and a filled list gets no placeholder view at all.
        ASSERT_EQ(picker->displayNoDataView() != nullptr, empty);
        if (empty) {
            auto *label = picker->displayNoDataView()->findChild<platform::Label *>();
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), QStringLiteral("暂无聊天中的文件"));
            testsupport::screenshot(&window, QStringLiteral("filepicker_placeholder"));
            EXPECT_FALSE(picker->sendButton()->isEnabled());
        }
        EXPECT_EQ(picker->tableView()->numberOfRowsInSection(0), c.files);
        picker->cancel();
        testsupport::drainEvents();
    }
}

TEST_F(PickerScreenTest, RowsShowSizeAndDateByTheirRules)
{
    // The unit is chosen from the byte count before rounding. So 1048575, one byte short of the
    // next unit, stays in KB and rounds from 1023.999 up to 1024.00. The last case is 5767168 /
    // 1048576 = 5.50. Below 1024 the plain count is shown without decimals.
    const struct {
        qint64 bytes;
        const char *text;
    } sizes[] = {{0, "0B"},           {1023, "1023B"},           {1024, "1.00KB"},         {1536, "1.50KB"},
                 {1048575, "1024.00KB"}, {1048576, "1.00M"}, {5 * 1048576 + 524288, "5.50M"}};
    for (const auto &s : sizes) {
        EXPECT_EQ(KVFilePickerCell::translateDisplayFileSize(s.bytes), QString::fromUtf8(s.text)) << s.bytes;
    }

    // 2026-12-14 20:30 UTC is already the 15th in Shanghai.
    platform::Clock::setTimeZone(QTimeZone("Asia/Shanghai"));
    source.items = offeredFiles(2);
    source.items[0].fileName = QStringLiteral("季度报告.pdf");
    source.items[0].filesize = 1048576;
    source.items[0].msgTime = QDateTime(QDate(2026, 12, 14), QTime(20, 30), QTimeZone::utc()).toSecsSinceEpoch();
    // Zero stands for no time and must leave the date empty rather than show a day in 1970.
    source.items[1].msgTime = 0;
    // Ticked by the data source and not by a tap; the picker has to count it from the start.
    source.items[1].selected = true;
    KVFilePickerController *picker = present(std::nullopt, &source, &log);
    KVFilePickerCell *first = row(picker, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->nameLabel()->text(), QStringLiteral("季度报告.pdf"));
    EXPECT_EQ(first->sizeLabel()->text(), QStringLiteral("1.00M"));
    EXPECT_EQ(first->dateLabel()->text(), QStringLiteral("2026-12-15"));
    EXPECT_FALSE(first->iconView()->image().isNull());
    EXPECT_FALSE(first->isTicked());
    KVFilePickerCell *second = row(picker, 1);
    EXPECT_TRUE(second->dateLabel()->text().isEmpty()) << "no time, no date";
    // A tick the data source set counts: shown, on the button and sent.
    EXPECT_TRUE(second->isTicked());
    EXPECT_EQ(picker->sendButton()->currentTitle(), QStringLiteral("发送(1)"));
    testsupport::screenshot(&window, QStringLiteral("filepicker_rows"));
    // The zone was set on the clock itself and the fixture's TearDown does not put it back, so it
    // is reset here.
    platform::Clock::resetTimeZone();
}

TEST_F(PickerScreenTest, TheTitleDropDownSlidesOpenAndClosedOnTheClock)
{
    testsupport::ManualClock clock;
    // The fixture's TearDown switches animations off again. With them on, the slide follows the
    // manual clock and can be looked at halfway.
    platform::Animation::setAnimationsEnabled(true);
    source.items = offeredFiles(1);
    KVFilePickerController *picker = present(std::nullopt, &source, &log);
    EXPECT_EQ(picker->menuViewIfMade(), nullptr) << "made on the first title tap";
    ASSERT_TRUE(picker->navTitleView());
    testsupport::tap(picker->navTitleView());
    KVFilePickerMenuView *menu = picker->menuViewIfMade();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(picker->menuViewDisplayed());
    const platform::ScreenMetrics screen = platform::Device::current().screen();
    EXPECT_EQ(menu->frame(), QRectF(0, 0, screen.size.width(), screen.size.height() - screen.statusBarHeight - 44));
    EXPECT_FALSE(menu->isHidden());
    // After 0.1 s the list is still partly above the view, at a negative y; 0.2 s more brings it
    // to rest at 0.
    clock.advance(0.1);
    EXPECT_LT(menu->listTableView()->y(), 0) << "still sliding";
    clock.advance(0.2);
    EXPECT_EQ(menu->listTableView()->frame(), QRectF(0, 0, screen.size.width(), 92));
    EXPECT_DOUBLE_EQ(menu->backgroundView()->alpha(), 1);
    EXPECT_DOUBLE_EQ(picker->navTitleIndicatorRotation(), std::numbers::pi);
    testsupport::screenshot(&window, QStringLiteral("filepicker_drop_down"));

    // A second tap closes it; the arrow ends upright and touches pass through the hidden view.
    testsupport::tap(picker->navTitleView());
    EXPECT_FALSE(picker->menuViewDisplayed());
    EXPECT_FALSE(menu->isHidden()) << "hidden once the slide is over";
    clock.advance(0.3);
    EXPECT_TRUE(menu->isHidden());
    // Closed, the list sits its whole height of 92 above the view's top edge.
    EXPECT_EQ(menu->listTableView()->y(), -92);
    EXPECT_DOUBLE_EQ(menu->backgroundView()->alpha(), 0);
    // The arrow goes on from pi to 2 * pi instead of turning back to 0. It looks the same as at
    // the start, but the stored angle is a full turn.
    EXPECT_DOUBLE_EQ(picker->navTitleIndicatorRotation(), 2 * std::numbers::pi);
    EXPECT_EQ(picker->menuView(), menu) << "one drop-down for the screen's life";

    // Open again; a tap on the dimmed background closes it, and so does a tap on the first row.
    testsupport::tap(picker->navTitleView());
    clock.advance(0.3);
    // A y of 400 is well below the list, which ends at 92, so the tap reaches the background and
    // not a row.
    testsupport::tap(menu->backgroundView(), QPointF(100, 400));
    EXPECT_FALSE(picker->menuViewDisplayed());
    // Lets the closing slide end before the next tap, so that opening does not begin in the middle
    // of it.
    clock.advance(0.3);
    testsupport::tap(picker->navTitleView());
    clock.advance(0.3);
    // The menu's rows need to be laid out before a cell can be fetched and tapped.
    menu->listTableView()->layoutCells();
    auto *chatRow = qobject_cast<KVFilePickerMenuCell *>(menu->listTableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(chatRow);
    EXPECT_EQ(chatRow->nameLabel()->text(), QStringLiteral("聊天中的文件"));
    EXPECT_FALSE(chatRow->statusView()->isHidden()) << "the list on screen is ticked";
    testsupport::tap(chatRow);
    EXPECT_FALSE(picker->menuViewDisplayed());
    clock.advance(0.3);
    EXPECT_TRUE(menu->isHidden());
    EXPECT_EQ(platform::FileOpenPanel::timesOpened(), 0) << "the first row opens nothing";
}

TEST_F(PickerScreenTest, TheDropDownAloneReportsTapsOnlyToTheHandlersItHas)
{
    // The menu is placed in a bare view without a picker, so what it does by itself can be told
    // from what the picker adds through the handlers.
    auto *holder = new platform::View;
    holder->resize(375, 812);
    auto *menu = new KVFilePickerMenuView(QRectF(0, 0, 375, 724), holder);
    holder->show();
    // Passing false skips the slide, so the end position can be checked without a clock.
    menu->showListView(false);
    EXPECT_EQ(menu->listTableView()->y(), 0) << "at once without animation";
    menu->listTableView()->layoutCells();
    auto *icloud = qobject_cast<KVFilePickerMenuCell *>(menu->listTableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(icloud);
    EXPECT_EQ(icloud->nameLabel()->text(), QStringLiteral("iCloud"));
    EXPECT_TRUE(icloud->statusView()->isHidden());
    // Without handlers taps do nothing but deselect.
    testsupport::tap(menu->backgroundView(), QPointF(100, 400));
    testsupport::tap(icloud);
    // The row is deselected although nobody was told of the tap, so it does not stay highlighted.
    EXPECT_FALSE(menu->listTableView()->indexPathForSelectedRow());
    QList<qint64> rows;
    int hides = 0;
    menu->setClickMenuWithIndex([&](qint64 index) { rows.append(index); });
    menu->setClickHideHandler([&] { ++hides; });
    testsupport::tap(icloud);
    testsupport::tap(menu->backgroundView(), QPointF(100, 400));
    // The handler gets the row's index counted from 0, so the second row reports 1. The background
    // tap goes to the other handler and adds nothing here.
    EXPECT_EQ(rows, QList<qint64>{1});
    EXPECT_EQ(hides, 1);
    menu->hideListView(false);
    EXPECT_TRUE(menu->isHidden());
    EXPECT_EQ(menu->listTableView()->y(), -92);
    delete holder;
}

TEST_F(PickerScreenTest, SendReportsTheTicksInOrderAndCancelReportsNothing)
{
    source.items = offeredFiles(4);
    KVFilePickerController *picker = present(limit(10), &source, &log);
    // Ticked against the order of the list, so that the report can show which order it follows.
    tapRow(picker, 2);
    tapRow(picker, 0);
    picker->cancel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !root->presentedViewController(); }));
    EXPECT_TRUE(log.calls.isEmpty());

    // A new picker over the same source starts without the two ticks of the cancelled one, so
    // exactly two items are expected later.
    picker = present(limit(10), &source, &log);
    tapRow(picker, 2);
    tapRow(picker, 0);
    testsupport::tap(picker->sendButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !root->presentedViewController(); }));
    ASSERT_EQ(log.calls.size(), 1);
    ASSERT_EQ(log.calls.first().size(), 2);
    // The order is that of the ticks, file2 before file0, not that of the rows.
    EXPECT_EQ(log.calls.first().at(0).fileName, QStringLiteral("file2.txt"));
    EXPECT_EQ(log.calls.first().at(1).fileName, QStringLiteral("file0.txt"));

    // A delegate without the method: the screen still closes.
    SilentDelegate silent;
    picker = present(limit(10), &source, &silent);
    tapRow(picker, 1);
    picker->send();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !root->presentedViewController(); }));
    // The single entry is the earlier report: this picker was given the silent delegate, so the
    // log must not grow.
    EXPECT_EQ(log.calls.size(), 1);
}

TEST_F(PickerScreenTest, APickedDocumentFollowsTheTicksAndClosesThePickerAtOnce)
{
    testsupport::ManualClock clock;
    const QByteArray bytes(2048, 'd');
    const QString source_path = writeOutside(QStringLiteral("contract.docx"), bytes);
    source.items = offeredFiles(5);
    KVFilePickerController *picker = present(limit(3), &source, &log);
    // Fills the limit of 3, so the document comes on top of a full selection. The order 4, 1, 2
    // differs from the list's and must survive in the report.
    for (int i : {4, 1, 2})
        tapRow(picker, i);
    // Queued before the row is tapped, because that tap leads to the panel that takes the answer.
    platform::FileOpenPanel::enqueueAnswer({source_path});
    testsupport::tap(picker->navTitleView());
    KVFilePickerMenuView *menu = picker->menuViewIfMade();
    ASSERT_TRUE(menu);
    menu->listTableView()->layoutCells();
    testsupport::tap(menu->listTableView()->cellForRowAtIndexPath({0, 1}));
    EXPECT_FALSE(picker->menuViewDisplayed()) << "the row closes the drop-down";
    // The copy and the report come after the tap has returned, so the test waits for the
    // delegate's call and not for a state of the screen.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !log.calls.isEmpty(); }));
    // Without animation: gone with the report, before the clock moves.
    platform::Animation::setAnimationsEnabled(true);
    testsupport::drainEvents();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    ASSERT_EQ(log.calls.size(), 1);
    const QList<KVFilePickerDataItem> chosen = log.calls.first();
    ASSERT_EQ(chosen.size(), 4) << "the document is not held to the limit of 3";
    EXPECT_EQ(chosen.at(0).fileName, QStringLiteral("file4.txt"));
    EXPECT_EQ(chosen.at(2).fileName, QStringLiteral("file2.txt"));
    EXPECT_EQ(chosen.at(3).fileName, QStringLiteral("contract.docx"));
    EXPECT_EQ(chosen.at(3).filesize, 2048);
    // A picked document comes from no message, so it has no message time.
    EXPECT_EQ(chosen.at(3).msgTime, 0);
    // What is sent is the copy in the user's files folder, not the path that was picked, so later
    // changes to the original do not affect it.
    EXPECT_TRUE(chosen.at(3).filePath.startsWith(filesFolder() + QLatin1Char('/')));
    EXPECT_EQ(readAll(chosen.at(3).filePath), bytes);
}

TEST_F(PickerScreenTest, APickThatCannotBeSentLeavesThePickerUpWithItsReason)
{
    testsupport::ManualClock clock;
    // The file called tooBig has 101 bytes, one over this limit, and the other has 10. The
    // fixture's TearDown restores the default limit.
    KVDocumentManager::shared().setMaxDocumentBytes(100);
    source.items = offeredFiles(2);
    KVFilePickerController *picker = present(limit(10), &source, &log);
    // This one tick is made before the cases start, and every case checks that it is still there.
    tapRow(picker, 0);
    struct Case {
        const char *what;
        QString answer;
        QString shown; // empty: nothing shown
    };
    const QString tooBig = writeOutside(QStringLiteral("movie.mp4"), QByteArray(101, 'm'));
    const QString fine = writeOutside(QStringLiteral("memo.txt"), QByteArray(10, 'm'));
    const Case cases[] = {
        {"cancelled", QString(), QString()},
        {"unreadable", testsupport::testHome() + QStringLiteral("/nothing.txt"), QString()},
        {"too large", tooBig, QStringLiteral("文件过大，无法发送")},
        {"save failed", fine, QStringLiteral("文件保存失败")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The copy's path depends on the time, so each case gets a time of its own. The clock then
        // stands still, so the folder made below has the very path that the copy will want.
        clock.advance(1);
        if (QString(c.what) == QLatin1String("save failed")) {
            ASSERT_TRUE(QDir().mkpath(
                KVDocumentManager::copyPathForFileName(filesFolder(), QStringLiteral("memo.txt"), platform::Clock::now())));
        }
        // All cases share one picker, and moving the clock by 1 s does not outlast a toast's 1.5
        // s. One left from the case before would be read as this case's.
        platform::ProgressHUD::hideHUDForView(picker->view(), false);
        const int opens = platform::FileOpenPanel::timesOpened();
        platform::FileOpenPanel::enqueueAnswer(c.answer.isEmpty() ? QStringList() : QStringList{c.answer});
        int failures = 0;
        picker->pickDocument();
        // Count the manager's failure reports alongside the picker's own handling.
        KVDocumentPickFailure last{};
        // pickDocument() has just stored the picker's own block. It is fetched now and wrapped, so
        // it has to be read after that call and before events run and the pick can fail.
        auto shown = KVDocumentManager::shared().documentPickerFailureBlock();
        // The picker's block is captured by value because the wrapper takes its place in the
        // manager. It is still called, since it is what shows the toast. The counters are captured
        // by reference and belong to this pass.
        KVDocumentManager::shared().setDocumentPickerFailureBlock([&, shown](KVDocumentPickFailure f) {
            ++failures;
            last = f;
            shown(f);
        });
        // Three things must hold: the panel has opened since the count was taken, the picker is
        // still presented by the root, and the sheet over the picker has gone.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return platform::FileOpenPanel::timesOpened() > opens && root->presentedViewController() &&
                         !root->presentedViewController()->presentedViewController(); }));
        // A cancel reports no failure, so waiting for one would run out. An unreadable file does
        // report one, though the picker shows nothing for it.
        if (!c.answer.isEmpty()) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return failures == 1; }));
        }
        EXPECT_EQ(toastText(picker->view()), c.shown);
        EXPECT_TRUE(log.calls.isEmpty());
        EXPECT_TRUE(root->presentedViewController()) << "the picker stays";
        EXPECT_EQ(picker->chosenList().size(), 1) << "and keeps its ticks";
    }
}

} // namespace
