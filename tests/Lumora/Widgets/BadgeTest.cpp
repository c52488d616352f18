#include "../../Platform/QStringPrinter.h"
#include "TestSupport.h"

#include "YLBadge.h"

#include <platform/ui/Animation.h>
#include <platform/ui/BarItems.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <gtest/gtest.h>

using namespace platform;

namespace {
// A badge in a superview, laid out once (which lets it place itself).
YLBadge *placedBadge(QWidget *parent)
{
    auto *badge = new YLBadge(parent);
    badge->show();
    badge->layoutIfNeeded();
    return badge;
}
} // namespace

TEST(YLBadge, TextRuleAndSizes)
{
    QWidget host;
    host.resize(100, 50);
    YLBadge *badge = placedBadge(&host);
    struct Case {
        const char *text;
        double maxDigit;
        const char *shown;
    };
    const Case cases[] = {
        {"5", 2, "5"}, {"99", 2, "99"}, {"100", 2, "99+"}, {" 100", 2, "99+"}, {"+100", 2, "99+"},
        {"100 ", 2, "100 "}, {"100a", 2, "100a"}, {"new", 2, "new"}, {"12345", 3, "999+"}, {"999", 3, "999"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        badge->setMaxDigit(c.maxDigit);
        badge->setText(c.text);
        EXPECT_EQ(badge->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(badge->label()->text(), QString::fromUtf8(c.shown));
        EXPECT_GE(badge->width(), YLBadge::kMinimumSide);
        EXPECT_GE(badge->height(), YLBadge::kMinimumSide);
    }
    badge->setMaxDigit(2);
    badge->setText("5");
    EXPECT_EQ(badge->size(), QSize(14, 14));
    badge->setText("100");
    const int wide = badge->width();
    const QFontMetricsF metrics(systemFont(10));
    EXPECT_NEAR(wide, metrics.horizontalAdvance("99+") + 2 * 0.375 * 10, 1);
    badge->setText("7"); // a fixed minimum: narrows again
    EXPECT_EQ(badge->width(), 14);
    badge->setMaxWidth(20);
    badge->setText("a long text");
    EXPECT_EQ(badge->width(), 20); // the cap wins
    EXPECT_EQ(badge->label()->geometry(), QRect(0, 0, 20, badge->height()));

    // Without text the size stays (10 x 10 as made).
    YLBadge dot;
    dot.setNeedAjustFrame(true);
    dot.setText(QString());
    EXPECT_EQ(dot.size(), QSize(10, 10));
    EXPECT_EQ(dot.outlineRadius(), 5);
}

TEST(YLBadge, NineAlignmentsAgainstTheReferenceRectangle)
{
    QWidget host;
    host.resize(100, 60);
    YLBadge *badge = placedBadge(&host);
    badge->setText("8"); // 14 x 14
    badge->setOffset({2, 3});
    struct Case {
        qint64 alignment;
        QPoint origin;
    };
    const Case cases[] = {
        {0, {92, -3}},              // 8 left of the right edge, 3 above the top, no offset
        {1, {-7 + 2, -7 + 3}},      // top left corner
        {2, {43 + 2, -7 + 3}},
        {3, {93 + 2, -7 + 3}},
        {4, {-7 + 2, 23 + 3}},
        {5, {93 + 2, 23 + 3}},
        {6, {-7 + 2, 53 + 3}},
        {7, {43 + 2, 53 + 3}},
        {8, {93 + 2, 53 + 3}},
        {9, {93 + 2, 53 + 3}},      // unknown: stays where it was
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.alignment);
        badge->setAlignment(c.alignment);
        EXPECT_EQ(badge->geometry().topLeft(), c.origin);
    }
    // A reference rectangle of its own.
    badge->setAlignment(3);
    badge->setRelativeRect(QRectF(10, 10, 30, 30));
    EXPECT_EQ(badge->geometry().topLeft(), QPoint(40 - 7 + 2, 10 - 7 + 3));
    badge->setAlignment(0);
    badge->setOffset({50, 50});
    EXPECT_EQ(badge->geometry().topLeft(), QPoint(32, 7));
}

TEST(YLBadge, OutlineAnimatesOverItsDuration)
{
    testsupport::ManualClock clock;
    Animation::setAnimationsEnabled(true);
    QWidget host;
    host.resize(100, 60);
    YLBadge *badge = placedBadge(&host);
    badge->setText("1");
    clock.advance(0.3);
    EXPECT_EQ(badge->currentOutline().boundingRect(), QRectF(0, 0, 14, 14));
    badge->setText("100");
    const double wide = badge->width();
    clock.advance(0.1);
    const double mid = badge->currentOutline().boundingRect().width();
    EXPECT_GT(mid, 14.5);
    EXPECT_LT(mid, wide - 0.5);
    clock.advance(0.11);
    EXPECT_EQ(badge->currentOutline().boundingRect(), QRectF(0, 0, wide, 14));
    badge->setCornerRadius(2);
    clock.advance(0.3);
    EXPECT_EQ(badge->outlineRadius(), 2);
    badge->setCornerRadius(-1.0005); // within 0.001 of -1: half the height
    EXPECT_EQ(badge->outlineRadius(), 7);
    clock.advance(0.3);
    Animation::setAnimationsEnabled(false);

    // Painted: fill, and a border when it has a width.
    badge->setBackgroundColor(QColor(0, 0, 255));
    badge->setBorderColor(QColor(255, 255, 0));
    badge->setBorderWidth(2);
    QImage picture(badge->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    badge->render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(picture.pixelColor(badge->width() / 2, 7), QColor(0, 0, 255));
    EXPECT_EQ(picture.pixelColor(badge->width() / 2, 0), QColor(255, 255, 0));
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0);
}

TEST(YLBadge, BarItemsGetTheirBadgeOnTheIconView)
{
    QImage icon(QSize(24, 24), QImage::Format_ARGB32);
    icon.fill(Qt::darkGray);
    struct Case {
        const char *name;
        bool hasImage;
        bool clips;
    };
    for (const Case &c : {Case{"inside the picture", true, false}, Case{"over a clipping picture", true, true},
                          Case{"no picture", false, false}}) {
        SCOPED_TRACE(c.name);
        auto *itemView = new View;
        itemView->resize(44, 44);
        ImageView *image = nullptr;
        if (c.hasImage) {
            new Label("x", itemView); // the walk stops at the first picture, not the first view
            image = new ImageView(icon, itemView);
            image->move(10, 10);
            image->setClipsToBounds(c.clips);
        }
        BarButtonItem item(itemView);
        YLBadge *badge = yl_badge(&item);
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(yl_badge(&item), badge); // made once
        EXPECT_TRUE(badge->isHidden());
        if (!c.hasImage) {
            EXPECT_EQ(badge->parentWidget(), nullptr);
            continue;
        }
        if (c.clips) {
            EXPECT_EQ(badge->parentWidget(), itemView);
            EXPECT_EQ(badge->relativeRect(), QRectF(10, 10, 24, 24));
        } else {
            EXPECT_EQ(badge->parentWidget(), image);
        }
        itemView->show();
        yl_showBadgeNumber(&item, 120);
        badge->layoutIfNeeded();
        EXPECT_FALSE(badge->isHidden());
        EXPECT_EQ(badge->text(), "99+");
        // Alignment 0: over the picture's top right corner.
        const QPointF pictureTopRight = c.clips ? QPointF(34, 10) : QPointF(24, 0);
        EXPECT_EQ(badge->frame().topLeft(), pictureTopRight + QPointF(-8, -3));
        yl_showBadgeText(&item, "新");
        EXPECT_EQ(badge->text(), "新");
        yl_clearBadge(&item);
        EXPECT_TRUE(badge->text().isNull());
        EXPECT_TRUE(badge->isHidden());
        yl_showBadge(&item); // no text: a dot, at the size it has
        EXPECT_FALSE(badge->isHidden());
    }
}

TEST(BarItemBadge, PictureItemsOfBothBarsCarryTheBadgeOnTheirIconView)
{
    QImage icon(24, 24, QImage::Format_ARGB32);
    icon.fill(Qt::darkGray);
    // A navigation bar item with a picture: its icon view is a button whose image view holds it.
    BarButtonItem button(icon);
    YLBadge *onButton = yl_badge(&button);
    ASSERT_NE(onButton->parentWidget(), nullptr);
    EXPECT_EQ(onButton->parentWidget()->parentWidget(), button.iconView());
    EXPECT_NE(qobject_cast<ImageView *>(onButton->parentWidget()), nullptr);

    // A tab bar item: its icon view is the tab's cell, with the picture's image view first.
    TabBarItem tab;
    tab.setImage(icon);
    YLBadge *onTab = yl_badge(&tab);
    ASSERT_NE(onTab->parentWidget(), nullptr);
    EXPECT_EQ(onTab->parentWidget(), tab.iconView()->findChild<ImageView *>());
    EXPECT_EQ(yl_badge(&tab), onTab);
}
