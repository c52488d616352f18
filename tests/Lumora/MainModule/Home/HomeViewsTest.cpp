/*
 * Checks the home page's bottom panel, with its two language labels and round-trip call button,
 * and the table cell that lists past call records. The panel tests build a panel, force its
 * layout, then read frames, grab pixels or tap its buttons. The cell tests turn JSON into list
 * items, hand them to a cell and read back its labels and frames. The fixture fixes the language
 * and time zone first, since the expected texts and dates depend on both. State that a test
 * changes on shared objects, such as the language or the screen metrics, has to be put back for
 * the tests after it.
 */
#include "KVHomePageBottomView.h"
#include "KVHomePageListCell.h"
#include "KVHomePageListItem.h"

#include "CustomFont.h"
#include "KVLocalizedHelper.h"
#include "Theme.h"

#include <TestSupport.h>

#include <platform/Bundle.h>
#include <platform/Clock.h>
#include <platform/Device.h>
#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

using namespace platform;

namespace {
// Malformed JSON yields an empty object, not an error, so a typo in a literal shows up as missing
// fields in the item built from it.
QJsonObject record(const char *json) { return QJsonDocument::fromJson(json).object(); }

// The attributes of one character.
platform::TextAttributes attributesAt(const platform::AttributedString &text, qsizetype index)
{
    // A one-character substring has at most one run, so its first run holds everything that
    // applies to that character; an empty substring falls back to default attributes.
    const platform::AttributedString one = text.attributedSubstringFromRange(index, 1);
    return one.runs().isEmpty() ? platform::TextAttributes{} : one.runs().first().attributes;
}

struct HomeViews : ::testing::Test {
    void SetUp() override
    {
        // The helper is a shared instance, so the language is set before each test, whatever ran
        // earlier.
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        // The expected dates are written for UTC+8: 1765848600 is 01:30 UTC on 2025-12-16 and must
        // read 09:30.
        Clock::setTimeZone(QTimeZone("Asia/Shanghai"));
    }
    void TearDown() override
    {
        // One test switches to English; this puts the language back even when that test stops at a
        // failed assertion.
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        testsupport::drainEvents();
    }
};
} // namespace

TEST_F(HomeViews, ThePanelLaysOutItsRowAndASquareCallButtonForAnyWidth)
{
    // The panel's height is 0.8 of its width, so the widths give heights of 256, 300 and 331.2.
    for (const double w : {320.0, 375.0, 414.0}) {
        SCOPED_TRACE(w);
        KVHomePageBottomView panel(QRectF(0, 0, w, 0.8 * w));
        panel.layoutIfNeeded();
        const QRectF call = panel.callButton()->frame();
        // 127 is the fixed height around the button: 18 + 26 + 48 + 17 above it and 18 below. At a
        // width of 375 the panel is 300 high, which leaves a button of 173. The tolerance of 1
        // allows for rounding to whole units.
        EXPECT_NEAR(call.width(), 0.8 * w - 127, 1);
        EXPECT_NEAR(call.height(), call.width(), 1);
        EXPECT_NEAR(call.center().x(), w / 2, 1);
        EXPECT_NEAR(call.top(), 18 + 26 + 48 + 17, 1);
        EXPECT_NEAR(0.8 * w - call.bottom(), 18, 1);
        const QRectF first = panel.firstLanguageBtn()->frame(), second = panel.secondLanguageBtn()->frame();
        EXPECT_EQ(first.size(), QSizeF(99, 48));
        EXPECT_EQ(second.size(), QSizeF(99, 48));
        EXPECT_NEAR(first.top(), 18 + 26, 1);
        EXPECT_NEAR(second.top(), first.top(), 0.5);
        // 22 either side of the 20-wide bridge in the middle.
        EXPECT_NEAR(w / 2 - 10 - first.right(), 22, 1);
        // At a width of 375 the bridge spans 177.5 to 197.5, so the first label ends near 155.5
        // and the second starts near 219.5.
        EXPECT_NEAR(second.left() - (w / 2 + 10), 22, 1);
        // The text sits inside the button, centred.
        const QRectF text = panel.startLabel()->frame();
        // The label's frame is in the button's own coordinates, hence the comparison with half the
        // button's width and not half the panel's.
        EXPECT_NEAR(text.center().x(), call.width() / 2, 1);
        EXPECT_NEAR(text.center().y(), call.height() / 2, 1);
        EXPECT_LE(text.width(), call.width());
    }
}

TEST_F(HomeViews, TheCallButtonShowsItsPicturesDrawnAtItsSizeAndThePressedOneWhenPressed)
{
    KVHomePageBottomView panel(QRectF(0, 0, 375, 300));
    panel.resize(375, 300);
    panel.show();
    panel.layoutIfNeeded();
    Button *call = panel.callButton();

    // The look the button had with both pictures drawn at their own size and scaled to it.
    const Bundle bundle = Bundle::main();
    // This button gets the pictures at their natural size and scales them itself, giving a look to
    // compare with that does not depend on the panel's drawing.
    Button reference(Button::Type::Custom);
    reference.setBackgroundImage(bundle.imageNamed(QStringLiteral("icon_common_btn_backgroud_green")), ControlState::Normal);
    reference.setBackgroundImage(bundle.imageNamed(QStringLiteral("icon_common_btn_backgroud_green_high")),
                                 ControlState::Highlighted);
    // Both grabs must have the same size, because the comparison reads the two images at the same
    // coordinates.
    reference.resize(call->size());
    // The mean difference of a colour channel, over every pixel but those of the button's text.
    const QRect text = panel.startLabel()->geometry();
    // Sums the absolute differences of red, green and blue and divides by the channels counted. A
    // single pixel that is off by 3 in red alone gives 3 / 3 = 1. The text area is left out
    // because the reference button carries no label.
    auto difference = [&text](const QImage &a, const QImage &b) {
        qint64 sum = 0, n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                if (text.contains(x, y))
                    continue;
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
                n += 3;
            }
        return double(sum) / double(n);
    };
    const QImage normal = call->grab().toImage();
    EXPECT_LT(difference(normal, reference.grab().toImage()), 1.5);
    // Pictures are measured in device pixels and widgets in logical units, so the size is
    // multiplied by the pixel ratio.
    const QSize pixels = call->size() * call->devicePixelRatio();
    EXPECT_EQ(call->backgroundImageForState(ControlState::Normal).size(), pixels) << "drawn at the button's size";

    // The press is held, not tapped, so the highlighted state lasts while the button is grabbed.
    testsupport::press(call);
    ASSERT_TRUE(call->isHighlighted());
    reference.setHighlighted(true);
    const QImage pressed = call->grab().toImage();
    EXPECT_LT(difference(pressed, reference.grab().toImage()), 1.5);
    // Matching the reference would prove little if the two pictures looked alike, so they must
    // also differ clearly from each other.
    EXPECT_GT(difference(pressed, normal), 10.0) << "the pressed picture shows";
    testsupport::release(call);
    EXPECT_EQ(call->grab().toImage(), normal);
    EXPECT_EQ(call->backgroundImageForState(ControlState::Highlighted).size(), pixels);

    // A wider panel has a larger button: its pictures are drawn again at that size, never the
    // smaller ones stretched.
    panel.setFrame(QRectF(0, 0, 414, 0.8 * 414));
    panel.layoutIfNeeded();
    // The button grows from about 173 to about 204. Without real growth, the checks below would
    // pass with the old pictures still in place.
    ASSERT_GT(call->width(), pixels.width());
    EXPECT_EQ(call->backgroundImageForState(ControlState::Normal).size(), call->size() * call->devicePixelRatio());
    EXPECT_EQ(call->backgroundImageForState(ControlState::Highlighted).size(), call->size() * call->devicePixelRatio());
}

TEST_F(HomeViews, OnlyTheCallButtonReachesItsBlockAndALanguageChangeKeepsTheLook)
{
    KVHomePageBottomView panel(QRectF(0, 0, 375, 300));
    panel.resize(375, 300);
    panel.show();
    testsupport::tap(panel.callButton()); // no block: nothing happens
    int calls = 0, languages = 0;
    panel.setBeginCallBlock([&] { ++calls; });
    // Both language blocks are set, so a count of zero means the taps were ignored and not that
    // there was nothing to call.
    panel.setChangeFirstLanguageBlock([&] { ++languages; });
    panel.setChangeSecondLanguageBlock([&] { ++languages; });
    testsupport::tap(panel.callButton());
    testsupport::tap(panel.firstLanguageBtn());
    testsupport::tap(panel.secondLanguageBtn());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(languages, 0); // the labels take no touches

    EXPECT_EQ(panel.firstLanguageBtn()->titleForState(ControlState::Normal), "中文");
    EXPECT_EQ(panel.startLabel()->text(), "呼叫\n真人翻译");
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("en"));
    // The texts are read only after this call, which applies the new language to a panel that
    // already exists.
    panel.refreshLocalized();
    EXPECT_EQ(panel.firstLanguageBtn()->titleForState(ControlState::Normal), "Chinese");
    EXPECT_EQ(panel.secondLanguageBtn()->titleForState(ControlState::Normal), "Thai");
    EXPECT_EQ(panel.firstLanguageBtn()->titleColorForState(ControlState::Normal), textBlackColor());
    const auto text = panel.startLabel()->attributedText();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->string(), "Call\nLive interpreter");
    // The title is one string with two styles: its first character stands for the large first
    // line, its last for the small second line. A refresh has to rebuild the styles along with the
    // words.
    EXPECT_EQ(attributesAt(*text, 0).font, boldSystemFont(30));
    EXPECT_EQ(attributesAt(*text, text->length() - 1).font, systemFont(14));
    EXPECT_EQ(attributesAt(*text, text->length() - 1).foregroundColor, QColor(Qt::white));
}

TEST_F(HomeViews, RecordsMapTheirKeysAndRowsShowTheirTexts)
{
    struct Case {
        const char *name;
        const char *json;
        QString first, date, amount, time;
    };
    // The cases cover the time given as a string and as a number, and a trailing zero dropped from
    // the charge ("12.50" shows as -12.5). A missing time counts as 0, which is 08:00 on
    // 1970-01-01 in this zone, and a missing charge shows as -0.
    const Case cases[] = {
        {"a whole record",
         R"({"record_id": "9", "interpreter_id": "50002", "nickname": "阿南", "profile_photo": "http://127.0.0.1:1/a.png",
             "create_time": "1765848600", "total_charge": "12.50", "duration": "4分10秒"})",
         "与阿南通话", "2025-12-16 09:30", "-12.5元", "通话4分10秒"},
        {"whole yuan", R"({"nickname": "Somchai", "create_time": 1765848600, "total_charge": "3", "duration": "45秒"})",
         "与Somchai通话", "2025-12-16 09:30", "-3元", "通话45秒"},
        {"two decimals", R"({"nickname": "A", "create_time": "0", "total_charge": "1.25", "duration": "1分0秒"})",
         "与A通话", "1970-01-01 08:00", "-1.25元", "通话1分0秒"},
        {"no charge, no time", R"({"nickname": "B", "duration": "30秒"})", "与B通话", "1970-01-01 08:00", "-0元", "通话30秒"},
    };
    // One cell serves all the cases, as a reused table row would, so each configuration must
    // replace what the previous record left.
    KVHomePageListCell cell;
    cell.resize(375, 80);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const KVHomePageListItemPtr item = KVHomePageListItem::modelWithJSON(record(c.json));
        cell.configList(item);
        cell.layoutIfNeeded();
        EXPECT_EQ(cell.nameLabel()->text(), c.first);
        EXPECT_EQ(cell.dateLabel()->text(), c.date);
        EXPECT_EQ(cell.amountLabel()->text(), c.amount);
        EXPECT_EQ(cell.timeLabel()->text(), c.time);
        // The cost: the number in the brand font, the unit in the system font.
        const auto amount = cell.amountLabel()->attributedText();
        ASSERT_TRUE(amount.has_value());
        // Index 1 is the first digit, just after the minus sign, and the last character is the
        // unit. When the brand font is not available, the system font of the same size is
        // expected.
        EXPECT_EQ(attributesAt(*amount, 1).font, vrRegularOfSize(16).value_or(systemFont(16)));
        EXPECT_EQ(attributesAt(*amount, amount->length() - 1).font, systemFont(16));
        // Without a picture address the placeholder stays.
        EXPECT_FALSE(cell.avatarView()->image().isNull());
    }

    const auto full = KVHomePageListItem::modelWithJSON(record(cases[0].json));
    EXPECT_EQ(full->recordId, "9");
    EXPECT_EQ(full->interpreterId, "50002");
    EXPECT_EQ(full->avatarUrl, "http://127.0.0.1:1/a.png");
    // The item keeps the charge as it arrived; the trailing zero goes only in the cell's text.
    EXPECT_EQ(full->totalCharge, "12.50");
    const auto sparse = KVHomePageListItem::modelWithJSON(record(R"({"nickname": "B"})"));
    // A null string, unlike an empty one, tells that the key was absent.
    EXPECT_TRUE(sparse->recordId.isNull());
    EXPECT_TRUE(sparse->avatarUrl.isNull());
    // The 5 is not an object and is skipped, so "y" moves up to index 1 and the order is kept.
    const QJsonArray list{QJsonObject{{"nickname", "x"}}, 5, QJsonObject{{"nickname", "y"}}};
    const auto items = KVHomePageListItem::modelArrayWithJSON(list);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1]->nickname, "y");
    EXPECT_TRUE(KVHomePageListItem::modelArrayWithJSON(QJsonValue()).isEmpty());
}

TEST_F(HomeViews, TheRowIsEightyHighWithItsViewsWhereTheLayoutPutsThem)
{
    KVHomePageListCell cell;
    EXPECT_EQ(cell.reuseIdentifier(), "KVHomePageListCell");
    EXPECT_EQ(cell.sizeThatFits(QSizeF(375, 1000)).height(), 80);
    cell.resize(375, 80);
    cell.configList(KVHomePageListItem::modelWithJSON(
        record(R"({"nickname": "阿南", "create_time": "1765848600", "total_charge": "12.5", "duration": "4分10秒"})")));
    cell.layoutIfNeeded();
    // The 44 high picture has 18 above and below it in the row of 80, and a corner radius of half
    // its side makes it a circle.
    EXPECT_EQ(cell.avatarView()->frame(), QRectF(16, 18, 44, 44));
    EXPECT_EQ(cell.avatarView()->cornerRadius(), 22);
    // The name is 192 wide and ends at 265, which keeps the last 110 of the row free for the
    // amount.
    EXPECT_EQ(cell.nameLabel()->frame(), QRectF(73, 20, 375 - 110 - 73, 20));
    EXPECT_EQ(cell.dateLabel()->frame().topLeft(), QPointF(73, 47));
    EXPECT_NEAR(cell.amountLabel()->frame().right(), 375 - 16, 1);
    // 30 is also the middle of the name, which runs from 20 to 40, so the two share a line.
    EXPECT_NEAR(cell.amountLabel()->frame().center().y(), 30, 1);
    EXPECT_NEAR(cell.timeLabel()->frame().right(), 375 - 16, 1);
    EXPECT_NEAR(cell.timeLabel()->frame().center().y(), 54, 1);
    EXPECT_EQ(cell.dateLabel()->textColor(), textDarkGrayColor());
    EXPECT_EQ(cell.nameLabel()->textColor(), textBlackColor());
    testsupport::screenshot(&cell, "home-record-cell");
}

TEST_F(HomeViews, TheRowsSeparatorIsOnePixelHighOnItsBottom)
{
    // The screen metrics belong to the shared device, so they are kept here to be restored after
    // the loop.
    const ScreenMetrics before = Device::current().screen();
    for (const double scale : {3.0, 2.0, 1.0}) {
        SCOPED_TRACE(scale);
        ScreenMetrics metrics = before;
        metrics.scale = scale;
        // The scale is set before the cell is made, so that the cell is built and laid out under
        // it.
        Device::current().setScreen(metrics);
        KVHomePageListCell cell;
        cell.resize(375, 80);
        cell.configList(KVHomePageListItem::modelWithJSON(record(R"({"nickname": "阿南", "duration": "4分10秒"})")));
        cell.layoutIfNeeded();
        EXPECT_DOUBLE_EQ(KVHomePageListCell::separatorHeight(), 1 / scale);
        // On the widget: the row's last whole pixel, under the text column.
        ASSERT_TRUE(cell.lineView());
        // The nominal height is 1/3, 1/2 or 1, yet the view is 1 high at every scale. It fills 79
        // to 80 and runs from the text column at 73 to the right edge.
        EXPECT_EQ(cell.lineView()->frame(), QRectF(73, 79, 375 - 73, 1));
        EXPECT_EQ(cell.lineView()->backgroundColor(), tableViewSeparatorColor());
    }
    Device::current().setScreen(before);
}
