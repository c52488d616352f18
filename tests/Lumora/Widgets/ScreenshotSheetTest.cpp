// Sheets of the widget kit as a phone shows them. With LUMORA_SCREENSHOTS naming a folder the
// pictures are written there to be looked at; the checks here only make sure each part drew.
#include "TestSupport.h"
#include "WidgetsTestSupport.h"

#include "CustomFont.h"
#include "KVBlackGradientButton.h"
#include "KVGradientButton.h"
#include "KVPlaceholderView.h"
#include "KVRoundAnimationView.h"
#include "QNCenterMixButton.h"
#include "QNSlider.h"
#include "QNpagecontrol.h"
#include "SBPieChartView.h"
#include "Theme.h"
#include "YFPlaceholderContainer.h"
#include "YLBadge.h"

#include <platform/Bundle.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Slider.h>
#include <platform/ui/Style.h>
#include <platform/ui/View.h>

#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>

using namespace platform;

namespace {
// Width of the sheet in logical units. Captions take 16 off each side, giving 343, and cards take
// 12, giving 351.
constexpr double kWidth = 375;

Label *caption(QWidget *parent, const QString &text, double y)
{
    auto *label = new Label(text, parent);
    label->setFont(systemFont(13));
    label->setTextColor(textDarkGrayColor());
    label->setFrame(QRectF(16, y, kWidth - 32, 18));
    return label;
}

// A card of the page's grey background with rounded corners, as the app's settings rows.
View *card(QWidget *parent, double y, double height)
{
    auto *view = new View(parent);
    view->setBackgroundColor(Qt::white);
    view->setCornerRadius(12);
    // Children are placed relative to the card, so something at x 16 in a card sits at x 28 on the
    // sheet.
    view->setFrame(QRectF(12, y, kWidth - 24, height));
    return view;
}

// Looks at every second pixel in both directions, about a quarter of the area. The area is in
// image pixels, so callers scale logical coordinates first, and it must lie within the image:
// pixelColor() outside it returns an invalid colour, which would count as non-white.
int countNonWhite(const QImage &image, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            n += image.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
    return n;
}
} // namespace

TEST(WidgetSheet, ButtonsBadgesProgressAndControls)
{
    useChineseInterface();
    // Precedes the vr...OfSize() lookups further down. Each of those returns an optional and falls
    // back to the system font of the same size when it is empty.
    registerCustomFonts();
    View sheet;
    sheet.setBackgroundColor(commonBackgroundColor());
    sheet.resize(int(kWidth), 812);

    // Gradient buttons in their three states, the dark variant, icon-over-title buttons.
    caption(&sheet, "按钮：常态 / 按下 / 不可用", 16);
    View *buttons = card(&sheet, 40, 200);
    const char *titles[] = {"立即呼叫", "确认支付", "提交反馈"};
    for (int i = 0; i < 3; ++i) {
        auto *b = new KVGradientButton(buttons);
        b->setTitle(QString::fromUtf8(titles[i]));
        b->setMCornerRadius(22);
        // Tops at 14, 68 and 122 leave gaps of 10, and the last button ends at 166 in the 200-high
        // card. The radius of 22 is half the height, which makes the ends round.
        b->setFrame(QRectF(16, 14 + i * 54, 210, 44));
        // Laid out before the state changes below, so highlighting and disabling act on a button
        // that already has its final size.
        b->layoutIfNeeded();
        if (i == 1)
            b->setHighlighted(true);
        if (i == 2)
            b->setEnabled(false);
    }
    auto *dark = new KVBlackGradientButton(buttons);
    dark->setTitle("挂断");
    dark->setFrame(QRectF(240, 14, 95, 44));
    dark->layoutIfNeeded();
    QImage speaker(QSize(28, 28) * 3, QImage::Format_ARGB32_Premultiplied);
    // The image has 84 x 84 pixels but is drawn on as 28 x 28. The ratio must be set before a
    // painter opens on it for these coordinates to hold.
    speaker.setDevicePixelRatio(3);
    // A new QImage has undefined contents, so it is cleared before drawing.
    speaker.fill(Qt::transparent);
    {
        // The block ends the painter before the image is handed to the button.
        QPainter p(&speaker);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(textBlackColor());
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(1, 1, 26, 26));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(9, 9, 4, 10), 1, 1);
        p.drawPolygon(QPolygonF({QPointF(13, 10), QPointF(19, 6), QPointF(19, 22), QPointF(13, 18)}));
    }
    auto *mix = new QNCenterMixButton(buttons);
    mix->setImage(speaker);
    mix->setTitle("免提");
    mix->setTitleColor(textBlackColor());
    mix->titleLabel()->setFont(systemFont(12));
    mix->setFrame(QRectF(250, 76, 70, 52));

    // Badges on a tab icon and alone.
    caption(&sheet, "角标", 256);
    View *badges = card(&sheet, 280, 70);
    // A tab bar's chat icon: a speech bubble outline.
    QImage tabIcon(QSize(28, 28) * 3, QImage::Format_ARGB32_Premultiplied);
    tabIcon.setDevicePixelRatio(3);
    tabIcon.fill(Qt::transparent);
    {
        QPainter p(&tabIcon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(textBlackColor(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3, 4, 22, 16), 6, 6);
        QPainterPath tail;
        tail.moveTo(8, 19);
        tail.lineTo(7, 25);
        tail.lineTo(14, 19.5);
        // The tail starts inside the bubble, at y 19 against a lower edge at 20. Uniting the paths
        // leaves one outline; drawn separately, their strokes would cross.
        p.drawPath(bubble.united(tail));
    }
    const char *texts[] = {"", "5", "99", "128", "新"};
    for (int i = 0; i < 5; ++i) {
        auto *icon = new ImageView(tabIcon, badges);
        // Icons start 66 apart, from 30 to 294, so the fifth ends at 322 within the 351-wide card.
        icon->setFrame(QRectF(30 + i * 66, 22, 28, 28));
        auto *badge = new YLBadge(badges);
        // Badge and icon share the same parent, so the icon's frame can be passed on without
        // conversion.
        badge->setRelativeRect(icon->frame());
        badge->setBorderWidth(1);
        badge->setBackgroundColor(redPointColor());
        badge->show();
        badge->layoutIfNeeded();
        badge->setText(QString::fromUtf8(texts[i]));
    }

    // The waiting ring over a thumbnail and the three pie styles.
    caption(&sheet, "等待圈与进度饼图", 366);
    View *progress = card(&sheet, 390, 90);
    // Makes a 64 x 64 tile for a progress view; a 40 x 40 child at 12, 12 is centred in it. The
    // tiles start at 16, 96, 176 and 256.
    auto thumbnail = [&](double x) {
        auto *thumb = new View(progress);
        thumb->setBackgroundColor(QColor(0x5b, 0x6b, 0x60));
        thumb->setCornerRadius(8);
        thumb->setFrame(QRectF(x, 13, 64, 64));
        return thumb;
    };
    auto *ring = new KVRoundAnimationView(thumbnail(16));
    ring->setFrame(QRectF(12, 12, 40, 40));
    ring->updateWithConfigure([](KVRoundAnimationViewConfigure &c) {
        c.outBackgroundColor = QColor(255, 255, 255, 70);
        c.inBackgroundColor = Qt::white;
        c.outLineWidth = 3;
        c.inLineWidth = 3;
        c.strokeEnd = 0.3;
        c.position = 1;
    });
    // The ring has no layers until it is started, so without this call the picture would lack it.
    ring->startAnimation();
    const double fractions[] = {0.35, 0.6, 0.8};
    // Starts at 1 because type 0 draws nothing. The fractions are indexed by type - 1, so types 1,
    // 2 and 3 show 35, 60 and 80 percent.
    for (int type = 1; type <= 3; ++type) {
        auto *pie = new SBPieChartView(thumbnail(16 + type * 80));
        pie->setFrame(QRectF(12, 12, 40, 40));
        pie->setPieChartType(type);
        if (type == 1)
            pie->setCircleBackgroundColor(QColor(255, 255, 255, 90));
        if (type == 3) {
            pie->setRadiusOffset(2);
            pie->setProgressColor(QColor(255, 255, 255, 204));
            pie->setProgressBackgroundColor(QColor(0, 0, 0, 51));
        }
        pie->updateDownloadedBytes(fractions[type - 1]);
    }

    // Page controls and sliders.
    caption(&sheet, "分页指示与滑块", 496);
    View *controls = card(&sheet, 520, 150);
    auto *pages = new QNpagecontrol(controls);
    pages->setFrame(QRectF(0, 10, kWidth - 24, 16));
    pages->setPageIndicatorTintColor(textPlaceholderColor());
    pages->setCurrentPageIndicatorTintColor(textBlackColor());
    pages->setNumberOfPages(4);
    pages->setCurrentPage(1);
    auto *system = new PageControl(controls);
    system->setFrame(QRectF(0, 30, kWidth - 24, 26));
    system->setPageIndicatorTintColor(QColor(0, 0, 0, 40));
    system->setCurrentPageIndicatorTintColor(mainColor());
    system->setNumberOfPages(5);
    system->setCurrentPage(3);
    auto *playing = new QNSlider(controls);
    playing->setSliderHeight(4);
    playing->setMinimumTrackTintColor(mainColor());
    playing->setMaximumTrackTintColor(tableViewSeparatorColor());
    // Leaves 56 free on each side for the time labels. The slider runs from 56 to 295, exactly
    // where the left label ends and the right one begins.
    playing->setFrame(QRectF(56, 62, kWidth - 24 - 112, 40));
    playing->setValue(0.42);
    auto timeLabel = [&](const QString &text, double x, TextAlignment alignment) {
        auto *label = new Label(text, controls);
        label->setFont(vrRegularOfSize(12).value_or(systemFont(12)));
        label->setTextColor(textDarkGrayColor());
        label->setTextAlignment(alignment);
        label->setFrame(QRectF(x, 72, 40, 20));
    };
    timeLabel("01:12", 16, TextAlignment::Left);
    timeLabel("02:48", kWidth - 24 - 56, TextAlignment::Right);
    auto *slider = new Slider(controls);
    slider->setFrame(QRectF(16, 104, kWidth - 24 - 32, 40));
    slider->setMinimumTrackTintColor(mainColor());
    slider->setValue(0.7);

    // The brand fonts beside the system font.
    caption(&sheet, "品牌字体", 686);
    View *fonts = card(&sheet, 710, 80);
    auto *amount = new Label("¥ 1,280.50", fonts);
    amount->setFont(vrBoldOfSize(30).value_or(systemFont(30)));
    amount->setTextColor(textBlackColor());
    amount->setFrame(QRectF(16, 8, 200, 40));
    auto *light = new Label("余额 Balance 0123456789", fonts);
    light->setFont(vrLightOfSize(15).value_or(systemFont(15)));
    light->setTextColor(textDarkGrayColor());
    light->setFrame(QRectF(16, 48, 300, 22));

    const QImage shot = testsupport::screenshot(&sheet, "widgets-controls");
    // Converts the logical coordinates below to pixels, since the picture may be denser than the
    // layout.
    const double s = shot.devicePixelRatio();
    // The first button: the card's origin 12, 40 plus the button's 16, 14 gives 28, 54, and its
    // size of 210 x 44 leads to 238, 98.
    EXPECT_GT(countNonWhite(shot, QRect(QPoint(28, 54) * s, QPoint(238, 98) * s)), 100);  // a button
    EXPECT_GT(countNonWhite(shot, QRect(QPoint(28, 300) * s, QPoint(360, 340) * s)), 50); // badges
    // The row of thumbnails, 13 below the card's top at 390 and 64 high. Their solid fill
    // justifies a higher limit than for the badges.
    EXPECT_GT(countNonWhite(shot, QRect(QPoint(28, 403) * s, QPoint(360, 467) * s)), 500);
}

TEST(WidgetSheet, EveryEmptyState)
{
    useChineseInterface();
    View sheet;
    sheet.setBackgroundColor(tableViewSeparatorColor());
    sheet.resize(int(kWidth), 812);
    // Two columns of 187 with a gap of 1 fill the width of 375, and three rows of 270 with two
    // gaps fill 812. The sheet's separator colour shows through the gaps as thin lines.
    const double cellW = (kWidth - 1) / 2, cellH = 270;
    for (int type = 0; type <= 5; ++type) {
        auto *host = new View(&sheet);
        host->setBackgroundColor(Qt::white);
        // The remainder picks the column and the quotient the row: type 5 lands in column 1, row
        // 2, at 188, 542.
        host->setFrame(QRectF((type % 2) * (cellW + 1), (type / 2) * (cellH + 1), cellW, cellH));
        // Only type 5 gets a callable action; the others get an empty function. The action does
        // nothing, so its presence is all that can matter to the picture.
        yf_showPlaceholderViewWithType(host, type, type == 5 ? std::function<void()>([] {}) : std::function<void()>());
    }
    // A list's own title in place of the type's.
    const QImage shot = testsupport::screenshot(&sheet, "widgets-empty-states");
    // This area lies within the first cell, so only type 0 is checked by counting pixels.
    EXPECT_GT(countNonWhite(shot, QRect(QPoint(40, 20), QPoint(140, 120)) ), 10);

    View list;
    list.setBackgroundColor(Qt::white);
    list.resize(int(kWidth), 500);
    yf_showPlaceholderViewWithType(&list, 3, "抱歉，您暂时还没有消息", {});
    testsupport::screenshot(&list, "widgets-empty-state-custom-title");
    // Asks only that the container can be found again from its host; the custom title itself is
    // not compared.
    ASSERT_NE(yf_placeholderContainer(&list), nullptr);
}
