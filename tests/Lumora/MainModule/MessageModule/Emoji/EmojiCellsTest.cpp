// The emoji panel's cells: the item cells' highlight background and the bar's group cell (its
// white pill when selected, its icon centred and never over 30 points a side).
#include "TestSupport.h"

#include "QNEmojiCells.h"
#include "QNEmojiGroup.h"
#include "Theme.h"

#include <platform/ui/ImageView.h>
#include <platform/ui/View.h>

#include <gtest/gtest.h>

#include <functional>

using namespace platform;

namespace {

QImage cellPicture(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

} // namespace

TEST(EmojiCells, TheHighlightPictureShowsUnderTheItemWhileTheHighlightIsOnAndGoesWhenOff)
{
    const QImage red = cellPicture(QSize(1, 1), Qt::red);
    // Both ways of turning the highlight on are covered, the direct setter and the pressed state,
    // and each is also turned off again. The last row checks that switching off a highlight that
    // was not on leaves it off.
    const struct {
        const char *name;
        std::function<void(QNEmojiBaseCell &)> act;
        bool showing;
    } rows[] = {
        {"on", [](QNEmojiBaseCell &c) { c.setShowHighlightImage(true); }, true},
        {"on, then off", [](QNEmojiBaseCell &c) { c.setShowHighlightImage(true); c.setShowHighlightImage(false); }, false},
        {"a finger down", [](QNEmojiBaseCell &c) { c.setHighlighted(true); }, true},
        {"a finger down and up", [](QNEmojiBaseCell &c) { c.setHighlighted(true); c.setHighlighted(false); }, false},
        {"off only", [](QNEmojiBaseCell &c) { c.setShowHighlightImage(false); }, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QNEmojiBaseCell cell(QStringLiteral("cell"));
        cell.resize(46, 46);
        cell.setHighlightImage(red);
        // Added before the highlight is switched on, so the order check below would catch a
        // background that is raised over existing content when it shows.
        auto *above = new ImageView(cellPicture(QSize(36, 36), Qt::blue), cell.contentView());
        row.act(cell);
        EXPECT_EQ(cell.showHighlightImage(), row.showing);
        // Hiding the highlight means taking the picture out of the background view, so a null
        // image stands for off.
        EXPECT_EQ(cell.bgView()->image().isNull(), !row.showing);
        if (row.showing) {
            EXPECT_EQ(cell.bgView()->image().pixelColor(0, 0), QColor(Qt::red));
        }
        cell.layoutIfNeeded();
        // The picture is a single pixel, so this frame comes from the cell's 46 by 46 bounds and
        // not from the image's size.
        EXPECT_EQ(cell.bgView()->frame(), QRectF(0, 0, 46, 46)) << "edge to edge";
        // Siblings are painted in child order, so a lower index lies underneath.
        EXPECT_LT(cell.contentView()->children().indexOf(cell.bgView()), cell.contentView()->children().indexOf(above))
            << "under what the cell shows";
    }
    // The picture item cell's highlight is the chat background's colour.
    QNEmojiImageItemCell item;
    // Stops here if there is no picture, since reading a pixel from a null image gives no usable
    // colour.
    ASSERT_FALSE(item.highlightImage().isNull());
    EXPECT_EQ(item.highlightImage().pixelColor(0, 0), chatBackgroundColor());
}

TEST(EmojiCells, ASelectedGroupSitsOnAWhitePillAndItsIconIsCentredAtMostThirtyASide)
{
    // The bar behind the cells, a colour of its own so that what shows through can be told.
    const QColor behind(30, 60, 200);
    View bar;
    bar.setBackgroundColor(behind);
    bar.resize(45, 30);
    // Made on the heap because the bar becomes its parent and deletes it when the test ends.
    auto *cell = new QNEmojiGroupCell;
    cell->setParent(&bar);
    cell->setFrame(QRectF(0, 0, 45, 30));
    cell->show();
    ASSERT_TRUE(cell->selectedBackgroundView());
    // Half the cell's 30 point height, which turns the short ends into half circles.
    EXPECT_EQ(cell->selectedBackgroundView()->cornerRadius(), 15);
    EXPECT_TRUE(cell->selectedBackgroundView()->clipsToBounds());

    // Unselected, the cell paints the chat background right into its corners; selected, the
    // rounded white view leaves the corners to the bar.
    const struct {
        bool selected;
        QColor middle, corner;
    } looks[] = {
        {false, chatBackgroundColor(), chatBackgroundColor()},
        {true, QColor(Qt::white), behind}, // a pill: round ends, the bar shows at the corners
    };
    for (const auto &look : looks) {
        SCOPED_TRACE(look.selected);
        cell->setSelected(look.selected);
        cell->layoutIfNeeded();
        const QImage shot = testsupport::screenshot(&bar, QString()).convertToFormat(QImage::Format_RGB32);
        // Pixels per point, so the sample places hold at any screen scale: a 90 pixel wide shot
        // gives 2, and the point (4, 15) is read at pixel (8, 30).
        const double s = shot.width() / 45.0;
        EXPECT_EQ(shot.pixelColor(int(4 * s), int(15 * s)), look.middle) << "inside the pill, beside the icon";
        EXPECT_EQ(shot.pixelColor(0, 0), look.corner);
        EXPECT_EQ(shot.pixelColor(shot.width() - 1, shot.height() - 1), look.corner);
    }

    // Width and height are limited to 30 separately, without keeping the proportions. For 60x20
    // the width is cut to 30 and the height stays 20, so x = (45 - 30) / 2 = 7.5 and y = (30 - 20)
    // / 2 = 5.
    const struct {
        QSize icon; // points
        QRectF frame;
    } icons[] = {
        {QSize(20, 16), QRectF(12.5, 7, 20, 16)}, // its own size below the limit
        {QSize(60, 60), QRectF(7.5, 0, 30, 30)},
        {QSize(60, 20), QRectF(7.5, 5, 30, 20)},
        {QSize(10, 44), QRectF(17.5, 0, 10, 30)},
    };
    for (const auto &row : icons) {
        SCOPED_TRACE(testing::Message() << row.icon.width() << "x" << row.icon.height());
        cell->groupIconView()->setImage(cellPicture(row.icon, Qt::black));
        // The icon's frame is worked out during layout, so a new pass is requested after the
        // picture changes, before the frame is read.
        cell->setNeedsLayout();
        cell->layoutIfNeeded();
        // Sizes exactly; places to the whole point the view stands on.
        const QRectF frame = cell->groupIconView()->frame();
        EXPECT_EQ(frame.size(), row.frame.size());
        // Half a point of slack lets an expected 12.5 settle on 12 or 13.
        EXPECT_NEAR(frame.x(), row.frame.x(), 0.5);
        EXPECT_NEAR(frame.y(), row.frame.y(), 0.5);
    }

    // The group's pictures from the bundle: the icon, and the highlighted one.
    auto group = std::make_shared<QNEmojiGroup>();
    group->groupIcon = QStringLiteral("icon_chat_input_emoji_bar_face");
    group->groupIconHigh = QStringLiteral("icon_chat_input_emoji_bar_fun");
    cell->setEmojiGroup(group);
    EXPECT_EQ(cell->emojiGroup(), group);
    EXPECT_FALSE(cell->groupIconView()->image().isNull());
    EXPECT_FALSE(cell->groupIconView()->highlightedImage().isNull());
    // The two names must lead to different pictures; otherwise the highlighted icon would look the
    // same as the normal one.
    EXPECT_NE(cell->groupIconView()->image(), cell->groupIconView()->highlightedImage());
    cell->layoutIfNeeded();
    EXPECT_LE(cell->groupIconView()->frame().width(), 30);
    EXPECT_LE(cell->groupIconView()->frame().height(), 30);
    // The centre of the 45 by 30 cell is (22.5, 15); checking it needs no knowledge of the bundle
    // picture's own size.
    EXPECT_NEAR(cell->groupIconView()->frame().center().x(), 22.5, 0.5);
    EXPECT_NEAR(cell->groupIconView()->frame().center().y(), 15, 0.5);
}
