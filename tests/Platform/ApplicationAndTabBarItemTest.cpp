// What the app shell asks of the platform: URL questions and hand-overs, the exit hook, the
// device idiom, and the tab bar's item appearance (title offset, per-state title attributes,
// background and shadow pictures).
#include "TestSupport.h"

#include <platform/Application.h>
#include <platform/Device.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/Style.h>
#include <platform/ui/TabBar.h>

#include <gtest/gtest.h>

#include <QPainter>

using namespace platform;

namespace {

// The rows of the picture (in points) that hold a pixel close to the colour.
QList<int> rowsWithColour(const QImage &image, const QRect &columns, const QColor &colour)
{
    QList<int> rows;
    // Dropping to RGB32 takes alpha out of the comparison, so the test below looks at red, green
    // and blue alone.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const qreal scale = image.devicePixelRatio();
    for (int y = 0; y < rgb.height(); ++y) {
        // The columns come in points and the picture is in device pixels, so both bounds are
        // scaled. QRect::right() is left + width - 1, which leaves the last point column out: a
        // frame from 0 with width 188 is scanned up to, but not including, 187 points.
        for (int x = int(columns.left() * scale); x < int(columns.right() * scale) && x < rgb.width(); ++x) {
            const QColor c = rgb.pixelColor(x, y);
            // The margin lets softened glyph edges count as the colour. For a red of 224, values
            // from 185 upwards match.
            if (qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40
                && qAbs(c.blue() - colour.blue()) < 40) {
                // Several pixel rows can fall on one point row: at a scale of 2, rows 20 and 21
                // both give 10. As y only grows, comparing with the last entry is enough to keep
                // the list free of duplicates and in ascending order.
                if (rows.isEmpty() || rows.last() != int(y / scale))
                    rows << int(y / scale);
                break;
            }
        }
    }
    return rows;
}

// Two tabs with the first one selected, so a single picture shows a title in the Selected state
// beside one in the Normal state.
struct TabBarAppearance : ::testing::Test {
    TabBar bar;
    TabBarItem home, mine;
    void SetUp() override
    {
        home.setTitle("首页首页");
        mine.setTitle("我的我的");
        bar.setItems({&home, &mine});
        bar.setSelectedIndex(0);
        bar.resize(375, 83);
    }
    void TearDown() override
    {
        // The appearance is shared by the process: back to nothing set.
        auto *appearance = TabBarItem::appearance();
        appearance->setTitlePositionAdjustment(QPointF());
        appearance->setTitleTextAttributes({systemFont(10, QFont::Medium), QColor()}, ControlState::Normal);
        appearance->setTitleTextAttributes({systemFont(10, QFont::Medium), QColor()}, ControlState::Selected);
    }
};

} // namespace

TEST(ApplicationURLs, CanOpenAnswersForTheBrowserOrTheHandlerAndReceivedURLsGoToTheApp)
{
    auto &app = Application::shared();
    // The default answers have to be asked for before a handler is installed, because the handler
    // replaces them.
    EXPECT_TRUE(app.canOpenURL(QUrl("https://lumora.example")));
    EXPECT_FALSE(app.canOpenURL(QUrl("baidumap://map")));
    app.setCanOpenURLHandler([](const QUrl &url) { return url.scheme() == "baidumap"; });
    EXPECT_TRUE(app.canOpenURL(QUrl("baidumap://map")));
    // The handler decides alone once it is set: the https address accepted above is now refused,
    // since its scheme is not the one the lambda compares with.
    EXPECT_FALSE(app.canOpenURL(QUrl("https://lumora.example")));

    EXPECT_FALSE(app.receiveURL(QUrl("scheme://safepay"))) << "nobody takes it";
    QList<QUrl> received;
    app.setReceivedURLHandler([&](const QUrl &url) {
        received << url;
        return true;
    });
    EXPECT_TRUE(app.receiveURL(QUrl("scheme://safepay")));
    EXPECT_EQ(received, QList<QUrl>{QUrl("scheme://safepay")});
}

TEST(ApplicationExit, TheHookTakesTheExitInPlaceOfTheEventLoop)
{
    QList<int> codes;
    // The hook must be in place before the first exit call. Both codes arriving in order shows
    // that the call returns and the test runs on.
    Application::shared().setExitHandler([&](int code) { codes << code; });
    Application::shared().exit(0);
    Application::shared().exit(3);
    EXPECT_EQ(codes, (QList<int>{0, 3}));
}

TEST(DeviceIdiom, APhoneUnlessSetAndBackAfterAReset)
{
    auto &device = Device::current();
    EXPECT_EQ(device.userInterfaceIdiom(), UserInterfaceIdiom::Phone);
    device.setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
    EXPECT_EQ(device.userInterfaceIdiom(), UserInterfaceIdiom::Pad);
    // The device object is shared, so the reset is checked here and also leaves the Phone idiom
    // for whatever runs next.
    device.reset();
    EXPECT_EQ(device.userInterfaceIdiom(), UserInterfaceIdiom::Phone);
}

TEST_F(TabBarAppearance, TitlesTakeTheAppearancesColourPerStateAndItsOffset)
{
    // The two colours must differ by far more than the margin of rowsWithColour, or one title
    // could pass for the other. Their reds are 18 and 224, so no pixel is within 40 of both.
    const QColor normal(0x12, 0x18, 0x13), selected(0xE0, 0x30, 0x30);
    auto *appearance = TabBarItem::appearance();
    appearance->setTitleTextAttributes({systemFont(10), normal}, ControlState::Normal);
    appearance->setTitleTextAttributes({systemFont(10), selected}, ControlState::Selected);
    const QImage before = testsupport::screenshot(&bar, "tab_bar_item_titles");
    const QRect homeColumns = bar.itemFrame(0).toRect();
    const QRect mineColumns = bar.itemFrame(1).toRect();
    const QList<int> selectedRows = rowsWithColour(before, homeColumns, selected);
    ASSERT_FALSE(selectedRows.isEmpty()) << "the selected title in its colour";
    EXPECT_FALSE(rowsWithColour(before, mineColumns, normal).isEmpty()) << "the other in the normal colour";
    EXPECT_TRUE(rowsWithColour(before, mineColumns, selected).isEmpty());

    appearance->setTitlePositionAdjustment(QPointF(0, -4));
    const QImage after = testsupport::screenshot(&bar, "tab_bar_item_titles_moved");
    const QList<int> movedRows = rowsWithColour(after, homeColumns, selected);
    ASSERT_FALSE(movedRows.isEmpty());
    // Rows are counted in points, so the shift is 4 whatever the device pixel ratio: a title that
    // began at row 60 begins at row 56. The selection and text must stay the same between the two
    // pictures for this to hold.
    EXPECT_EQ(movedRows.first(), selectedRows.first() - 4);

    // An item's own value wins over the appearance's.
    home.setTitlePositionAdjustment(QPointF(0, 0));
    // An explicit zero offset counts as a value of its own, not as unset, while the other item
    // still takes -4 from the appearance.
    EXPECT_EQ(home.effectiveTitlePositionAdjustment(), QPointF(0, 0));
    EXPECT_EQ(mine.effectiveTitlePositionAdjustment(), QPointF(0, -4));
}

TEST_F(TabBarAppearance, TheBackgroundAndShadowPicturesAreDrawn)
{
    QImage background(1, 1, QImage::Format_ARGB32);
    background.fill(QColor(0x20, 0x40, 0xF0));
    QImage shadow(2, 1, QImage::Format_ARGB32); // a whole point high: row 0 holds it unblended
    shadow.fill(QColor(0xF0, 0x20, 0x20));
    bar.setBackgroundImage(background);
    bar.setShadowImage(shadow);
    const QImage shot = testsupport::screenshot(&bar, "tab_bar_pictures").convertToFormat(QImage::Format_RGB32);
    const qreal scale = shot.devicePixelRatio();
    // Sampling 60 points down keeps clear of the shadow at the top edge. The picture is one solid
    // colour, so it can be compared exactly, without a margin.
    EXPECT_EQ(shot.pixelColor(int(5 * scale), int(60 * scale)), QColor(0x20, 0x40, 0xF0));
    EXPECT_EQ(shot.pixelColor(int(5 * scale), 0), QColor(0xF0, 0x20, 0x20));
}
