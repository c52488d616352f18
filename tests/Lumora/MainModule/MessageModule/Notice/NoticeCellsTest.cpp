#include "KVImageCache.h"
#include "KVImageViewWebCache.h"
#include "KVMessageTemplate1Cell.h"
#include "KVMessageTemplate2Cell.h"
#include "KVMessageTemplate3Cell.h"
#include "KVMessageTemplate4Cell.h"
#include "KVMessageTemplate5Cell.h"
#include "KVMessageTemplate6Cell.h"
#include "KVLocalizedHelper.h"
#include "KVNoticeCardFooter.h"
#include "Theme.h"

#include <TestSupport.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

constexpr double kWidth = 375;

QJsonObject value(const QString &text, const QString &color = "#333333")
{
    return QJsonObject{{"text", text}, {"color", color}};
}

KVNoticeMessageItemPtr notice(const QString &tplId, const QJsonObject &values, const QJsonObject &link = {},
                              const QJsonArray &links = {}, bool showTime = false)
{
    auto n = std::make_shared<KVNoticeMessageItem>();
    n->tplId = tplId;
    n->tplParamer = values;
    n->linkParamer = link;
    n->tplLinkList = links;
    n->time = 1700000000;
    n->messageId = 1;
    n->timeDisplayStatus = showTime;
    return n;
}

const QJsonObject kLink{{"page", "tkm://webview"}, {"key1", "https://lumora.example/n"}, {"link_title", value("查看详情", "#21D398")}};

// Lays the cell out at the row height it asks for at the phone's width.
template<typename Cell>
double layOut(Cell &cell)
{
    const double height = cell.sizeThatFits(QSizeF(kWidth, 0)).height();
    cell.resize(int(kWidth), qRound(height));
    // Shown, so that every view of the card lays itself out as in a table.
    cell.show();
    testsupport::drainEvents();
    cell.layoutIfNeeded();
    return height;
}

// The card's height: the row less what lies above the card.
template<typename Cell>
double cardHeight(Cell &cell)
{
    return layOut(cell) - cell.cardTop();
}

QColor colorOf(const platform::Label *label) { return label->textColor(); }

} // namespace

TEST(NoticeCells, TheTimePillShowsOrCollapsesAboveTheCard)
{
    KVMessageTemplate4Cell cell;
    cell.configMessageTypeItem(notice("4", {{"key_1", value("标题")}}, {}, {}, false));
    layOut(cell);
    EXPECT_FALSE(cell.timeContainer()->isVisibleTo(&cell));
    EXPECT_EQ(cell.container()->frame().top(), 12);
    EXPECT_EQ(cell.container()->frame().left(), 15);
    EXPECT_EQ(cell.container()->frame().width(), kWidth - 30);

    cell.configMessageTypeItem(notice("4", {{"key_1", value("标题")}}, {}, {}, true));
    layOut(cell);
    EXPECT_TRUE(cell.timeContainer()->isVisibleTo(&cell));
    EXPECT_EQ(cell.container()->frame().top(), 52);
    const QRectF pill = cell.timeContainer()->frame();
    EXPECT_EQ(pill.top(), 16);
    EXPECT_EQ(pill.height(), 24);
    EXPECT_NEAR(pill.center().x(), kWidth / 2, 1);
    EXPECT_EQ(cell.timeLabel()->text(), cell.messageItem()->displayTime());
    EXPECT_NEAR(pill.width(), cell.timeLabel()->sizeThatFits({kWidth, 24}).width() + 20, 1.5);

    // Pressed, the card shows its pressed picture and the pill keeps its grey.
    const QImage normal = cell.cardImageView()->image();
    cell.setHighlighted(true);
    EXPECT_NE(cell.cardImageView()->image().cacheKey(), normal.cacheKey());
    EXPECT_EQ(cell.timeContainer()->backgroundColor(), QColor(0xf1, 0xf2, 0xf7));
    cell.setHighlighted(false);
    cell.setSelected(true);
    EXPECT_EQ(cell.timeContainer()->backgroundColor(), QColor(0xf1, 0xf2, 0xf7));
}

TEST(NoticeCells, CardHeightsFollowTheirChains)
{
    KVMessageTemplate1Cell one;
    QJsonObject six;
    for (int i = 1; i <= 6; ++i)
        six.insert(QStringLiteral("key_%1").arg(i), value(i == 2 || i == 4 ? "¥128.00" : "说明"));
    one.configMessageTypeItem(notice("1", six));
    EXPECT_EQ(cardHeight(one), 145); // 15 + 22 + 18 + 21 + 2 + 18 + 16 + 18 + 15
    one.configMessageTypeItem(notice("1", six, kLink));
    EXPECT_EQ(cardHeight(one), 193);
    // The right column sits on the centre lines of the left one.
    EXPECT_NEAR(one.offAmountLabel()->frame().center().y(), one.orderAmountLabel()->frame().center().y(), 0.5);
    EXPECT_NEAR(one.tipLabel2()->frame().center().y(), one.tipLabel1()->frame().center().y(), 0.5);
    EXPECT_NEAR(one.offAmountLabel()->frame().right(), kWidth - 30 - 14, 0.5);

    KVMessageTemplate5Cell five;
    five.configMessageTypeItem(notice("5", {{"key_1", value("充值成功")}, {"key_2", value("100")}, {"key_3", value("余额")},
                                            {"key_4", value("时间")}}));
    const double fiveHeight = cardHeight(five);
    const double amount = five.amountLabel()->frame().height();
    EXPECT_GE(amount, 29); // 29, or the figure's own height when taller
    EXPECT_EQ(fiveHeight, 15 + 23 + 14 + amount + 2 + 17 + 21 + 17 + 15);

    // Template 2: a picture 670 wide is 290 high, top corners round, bottom ones square.
    KVMessageTemplate2Cell two;
    two.configMessageTypeItem(notice("2", {{"key_2", value("标题")}, {"key_3", value("副标题")}}));
    two.resize(704, 400);
    const double twoHeight = two.sizeThatFits(QSizeF(704, 0)).height();
    two.resize(704, qRound(twoHeight));
    two.show();
    testsupport::drainEvents();
    two.layoutIfNeeded();
    EXPECT_EQ(two.picView()->frame(), QRectF(2, 2, 670, 290));
    EXPECT_EQ(two.picView()->cornerRadius(), 5);
    EXPECT_TRUE(two.picView()->roundsTopCornersOnly());
    EXPECT_EQ(two.titleLabel()->frame().top(), 2 + 290 + 15);

    // Template 3 without a link ends 15 below the tip; a long subtitle wraps and grows the row.
    KVMessageTemplate3Cell three;
    three.configMessageTypeItem(notice("3", {{"key_1", value("标题")}, {"key_2", value("短")}, {"key_3", value("提示")}}));
    const double shortCard = cardHeight(three);
    EXPECT_EQ(shortCard, three.tipLabel()->frame().bottom() + 15);
    EXPECT_EQ(three.expendView()->frame().height(), 0);
    three.configMessageTypeItem(notice(
        "3", {{"key_1", value("标题")}, {"key_2", value(QString("很长的一段副标题文字。").repeated(8))}, {"key_3", value("提示")}}));
    EXPECT_GT(cardHeight(three), shortCard + 40);
    EXPECT_GT(three.subTitleLabel()->lineCount(), 2);
    ASSERT_TRUE(three.subTitleLabel()->attributedText().has_value());
    EXPECT_EQ(three.subTitleLabel()->attributedText()->paragraphStyle().lineSpacing, 3);
    // An empty subtitle is plain empty text and takes no room.
    KVMessageTemplate4Cell four;
    four.configMessageTypeItem(notice("4", {{"key_1", value("标题")}, {"key_2", value("")}}));
    EXPECT_FALSE(four.subTitleLabel()->attributedText().has_value());
    EXPECT_EQ(cardHeight(four), 15 + 23 + 12 + 0 + 15);
}

TEST(NoticeCells, TheFooterShowsTheLinkAndCollapsesWithoutOne)
{
    // The footer's texts are checked in Chinese, the keys themselves, whatever ran before.
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
    struct Reset {
        ~Reset() { KVLocalizedHelper::shared().setBundle(nullptr); }
    } reset;
    KVMessageTemplate4Cell cell;
    EXPECT_EQ(cell.expendLabel()->text(), "立即查看");
    EXPECT_EQ(cell.expendView()->footerHeight(), 42);
    cell.configMessageTypeItem(notice("4", {{"key_1", value("标题")}}, kLink));
    const double withLink = cardHeight(cell);
    const QRectF footer = cell.expendView()->frame();
    EXPECT_EQ(footer.height(), 48);
    EXPECT_EQ(footer.bottom(), withLink);
    EXPECT_EQ(cell.expendView()->line()->frame().top(), 0);
    EXPECT_EQ(cell.expendView()->line()->frame().left(), 14);
    EXPECT_EQ(cell.expendLabel()->text(), "查看详情");
    EXPECT_EQ(colorOf(cell.expendLabel()), QColor(0x21, 0xD3, 0x98));
    EXPECT_NEAR(cell.expendLabel()->frame().center().y(), 48 / 2.0 - 2, 0.5);
    EXPECT_NEAR(cell.expendView()->arrow()->frame().right(), footer.width() - 14, 0.5);

    // Reused for a notice without a link: no footer, no old title.
    cell.configMessageTypeItem(notice("4", {{"key_1", value("标题")}}));
    EXPECT_EQ(cardHeight(cell), withLink - 48);
    EXPECT_TRUE(cell.expendLabel()->text().isEmpty());
    // A link without a title still shows the footer, with an empty label.
    cell.configMessageTypeItem(notice("4", {{"key_1", value("标题")}}, QJsonObject{{"page", "tkm://index"}}));
    EXPECT_EQ(cardHeight(cell), withLink);
    EXPECT_TRUE(cell.expendLabel()->text().isEmpty());
}

TEST(NoticeCells, ColoursComeFromTheValuesOrStayTheTables)
{
    KVMessageTemplate5Cell cell;
    struct Case {
        QJsonValue color;
        QColor expected;
    };
    const QList<Case> cases = {
        {"#F00", QColor(255, 0, 0)},
        {"00ff00", QColor(0, 255, 0)},
        {"800000FF", QColor(0, 0, 255, 0x80)},
        {"red", textDarkGrayColor()},
        {QJsonValue(), textDarkGrayColor()},
        {7, textDarkGrayColor()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{c.color}).toJson().toStdString());
        QJsonObject type{{"text", "余额"}};
        if (!c.color.isUndefined())
            type.insert("color", c.color);
        // A colour left by the notice before must not stay.
        cell.configMessageTypeItem(notice("5", {{"key_3", value("前一个", "#0000FF")}}));
        cell.configMessageTypeItem(notice("5", {{"key_3", type}}));
        EXPECT_EQ(colorOf(cell.typeLabel()), c.expected);
        EXPECT_EQ(cell.typeLabel()->text(), "余额");
    }
    // Values of other shapes count as absent: no text, the table's colour.
    cell.configMessageTypeItem(notice("5", {{"key_1", "只有文字"}, {"key_3", QJsonObject{{"text", 12}, {"color", "#F00"}}}}));
    EXPECT_TRUE(cell.titleLabel()->text().isEmpty());
    EXPECT_TRUE(cell.typeLabel()->text().isEmpty());
    EXPECT_EQ(colorOf(cell.typeLabel()), textDarkGrayColor());
}

TEST(NoticeCells, TemplateTwoLoadsOnlyWebPictures)
{
    const QUrl web("https://img.lumora.example/banner.png");
    QImage picture(67, 29, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    KVImageCache::sharedImageCache().storeImage(picture, {}, KVImageCache::cacheKeyForURL(web), false);

    KVMessageTemplate2Cell cell;
    cell.configMessageTypeItem(notice("2", {{"key_1", value(web.toString())}, {"key_2", value("标题")}}));
    EXPECT_EQ(kv_imageURL(cell.picView()), web);
    EXPECT_EQ(cell.picView()->image().size(), picture.size()); // from the memory cache at once
    for (const QString &other : {QString("file:///etc/hostname"), QString("javascript:alert(1)"), QString("not a url"), QString()}) {
        SCOPED_TRACE(other.toStdString());
        cell.configMessageTypeItem(notice("2", {{"key_1", value(web.toString())}}));
        cell.configMessageTypeItem(notice("2", {{"key_1", value(other)}}));
        EXPECT_TRUE(cell.picView()->image().isNull()); // the reused cell drops the old picture
        const double height = cardHeight(cell);
        EXPECT_NEAR(cell.picView()->frame().height(), (kWidth - 30 - 4) * 29 / 67, 0.5); // same size
        EXPECT_GT(height, 0);
    }
    KVImageCache::sharedImageCache().clearMemory();
}

TEST(NoticeCells, TemplateSixShowsOnlyItsParagraphsAndRebuildsItsLinkRows)
{
    KVMessageTemplate6Cell cell;
    EXPECT_EQ(cell.expendView()->footerHeight(), 44);
    cell.configMessageTypeItem(notice("8", {{"key_1", value("审核结果")}}));
    EXPECT_EQ(cardHeight(cell), 55); // 15 + 23 + 17 + 0

    cell.configMessageTypeItem(notice("8", {{"key_1", value("审核结果")}, {"key_3", value("信息")}}));
    layOut(cell);
    EXPECT_FALSE(cell.subTitleLabel()->isVisibleTo(&cell));
    EXPECT_EQ(cell.infoLabel()->frame().top(), 15 + 23 + 12);
    ASSERT_TRUE(cell.infoLabel()->attributedText().has_value());
    EXPECT_EQ(cell.infoLabel()->attributedText()->paragraphStyle().lineSpacing, 8);

    cell.configMessageTypeItem(notice("8", {{"key_1", value("审核结果")}, {"key_2", value("副标题")}, {"key_3", value("信息")}}));
    layOut(cell);
    EXPECT_EQ(cell.infoLabel()->frame().top(), cell.subTitleLabel()->frame().bottom() + 7);
    EXPECT_EQ(cell.subTitleLabel()->frame().top(), 15 + 23 + 12);

    cell.configMessageTypeItem(notice("8", {{"key_1", value("审核结果")}, {"key_4", value("原因")}}));
    layOut(cell);
    EXPECT_EQ(cell.reasonLabel()->frame().top(), 15 + 23 + 17);
    EXPECT_FALSE(cell.infoLabel()->isVisibleTo(&cell));

    // An empty information text: an empty attributed text at its least height.
    cell.configMessageTypeItem(notice("8", {{"key_1", value("审核结果")}, {"key_3", QJsonObject{}}}));
    layOut(cell);
    EXPECT_EQ(cell.infoLabel()->frame().height(), 17);
    EXPECT_TRUE(cell.infoLabel()->text().isEmpty());

    // Three links: rows tagged 1 to 3, 44 each, the first 17 below the lowest label.
    const QJsonArray three{QJsonObject{{"link_title", value("第一")}, {"page", "a"}},
                           QJsonObject{{"link_title", value("第二")}, {"page", "b"}},
                           QJsonObject{{"page", "no title"}}};
    cell.configMessageTypeItem(notice("8", {{"key_1", value("审核结果")}}, kLink, three));
    const double card = cardHeight(cell);
    const auto rows = cell.linkRows();
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i]->property("tag").toInt(), i + 1);
        EXPECT_EQ(rows[i]->frame().height(), 44);
        EXPECT_EQ(rows[i]->frame().top(), 15 + 23 + 17 + 44 * i);
    }
    EXPECT_EQ(cell.expendView()->frame().top(), rows.last()->frame().bottom());
    EXPECT_EQ(card, rows.last()->frame().bottom() + 48);

    QList<qint64> tapped;
    cell.setTapLinkListViewBlock([&](const KVNoticeMessageItemPtr &item, qint64 index) {
        EXPECT_EQ(item, cell.messageItem());
        tapped.append(index);
    });
    cell.show();
    testsupport::tap(rows[1]);
    testsupport::tap(rows[2]); // a row without a title is still tappable
    EXPECT_EQ(tapped, (QList<qint64>{1, 2}));

    // Reused: exactly the rows of the new notice; without a link the card ends at the last row.
    cell.configMessageTypeItem(notice("8", {{"key_1", value("审核结果")}}, {}, QJsonArray{three[0]}));
    EXPECT_EQ(cardHeight(cell), 15 + 23 + 17 + 44);
    EXPECT_EQ(cell.linkRows().size(), 1);
    int tagged = 0;
    for (QWidget *w : cell.container()->findChildren<QWidget *>())
        tagged += w->property("tag").toInt() > 0 ? 1 : 0;
    EXPECT_EQ(tagged, 1);
    cell.configMessageTypeItem(notice("8", {{"key_1", value("审核结果")}}));
    EXPECT_TRUE(cell.linkRows().isEmpty());
    cell.setTapLinkListViewBlock({});
}

TEST(NoticeCells, Screenshots)
{
    QWidget sheet;
    sheet.resize(int(kWidth), 1400);
    sheet.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    sheet.setPalette(palette);
    double y = 0;
    auto add = [&](KVBaseMessageCell *cell, const KVNoticeMessageItemPtr &item) {
        cell->setParent(&sheet);
        cell->configMessageTypeItem(item);
        const double h = cell->sizeThatFits(QSizeF(kWidth, 0)).height();
        cell->setGeometry(0, int(y), int(kWidth), qRound(h));
        cell->layoutIfNeeded();
        y += h;
    };
    add(new KVMessageTemplate1Cell, notice("1",
                                           {{"key_1", value("订单支付成功", "#121813")},
                                            {"key_2", value("¥298.00", "#121813")},
                                            {"key_3", value("订单金额", "#767977")},
                                            {"key_4", value("-¥20.00", "#da4a4a")},
                                            {"key_5", value("优惠金额", "#767977")},
                                            {"key_6", value("订单号：2026121410000001", "#121813")}},
                                           kLink, {}, true));
    add(new KVMessageTemplate3Cell, notice("3",
                                           {{"key_1", value("翻译服务提醒", "#121813")},
                                            {"key_2", value("您预约的中泰翻译将在明天上午十点开始，请提前五分钟进入通话，保持网络通畅。", "#121813")},
                                            {"key_3", value("如需改期请联系客服", "#767977")}},
                                           kLink, {}, true));
    add(new KVMessageTemplate5Cell, notice("5",
                                           {{"key_1", value("充值到账", "#121813")},
                                            {"key_2", value("500.00", "#121813")},
                                            {"key_3", value("账户余额（元）", "#767977")},
                                            {"key_4", value("到账时间：2026-12-14 10:00", "#121813")}}));
    add(new KVMessageTemplate6Cell, notice("8",
                                           {{"key_1", value("投诉处理结果", "#121813")},
                                            {"key_2", value("您的投诉已处理", "#121813")},
                                            {"key_3", value("处理说明：经核实，本次通话存在延迟，已为您退还相应费用。", "#767977")},
                                            {"key_4", value("原因：网络不稳定", "#121813")}},
                                           kLink,
                                           QJsonArray{QJsonObject{{"link_title", value("查看通话记录", "#21D398")}},
                                                      QJsonObject{{"link_title", value("再次投诉", "#21D398")}}},
                                           true));
    sheet.resize(int(kWidth), int(y) + 10);
    const QImage shot = testsupport::screenshot(&sheet, "notice_cells");
    EXPECT_FALSE(shot.isNull());
}
