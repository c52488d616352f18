// Text, file and location bubbles.
#include "KVLocalizedHelper.h"
#include "MessageCellFixture.h"

#include "KVAppSettings.h"
#include "KVChatCache.h"
#include "KVFileTypeHelper.h"
#include "QNMessageOfFileCell.h"
#include "QNMessageOfMapCell.h"
#include "QNMessageOfTextCell.h"
#include "Theme.h"

#include <platform/Application.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ProgressView.h>
#include <platform/ui/Style.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

// Binds text, file and location cells to messages made by hand and checks the texts, frames,
// colours and reported taps that result. Where a table of cases is used, SCOPED_TRACE names the
// failing row. bind() returns the row height, from which the bubble's place is worked out. Some
// tests bind one cell several times to see that nothing of the previous message stays. Language,
// link opener and settings are shared by the whole process, so a test that changes one of them
// puts it back itself.
TEST_F(MessageCellTest, TextBubblesCentreOneLineAndWrapLongerTexts)
{
    struct Case {
        const char *name;
        QString content;
        bool own;
        bool centred;
        double emojiTop;
    };
    // The third text is 60 full-width characters, about 960 points at font size 16, so it has to
    // wrap, and then it is set to the left with no emoji offset.
    const Case cases[] = {
        {"one line, own", QStringLiteral("好的"), true, true, 3},
        {"one line, received", QStringLiteral("OK"), false, true, 3},
        {"several lines", QString(60, QChar(0x8BF7)), false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QNMessageOfTextCell cell;
        auto m = message(KVMessageTypeText, c.own);
        m->content = c.content;
        const double height = bind(cell, m, 1);
        platform::AttributedLabel *label = cell.labelMessageContent();
        EXPECT_EQ(label->text(), c.content);
        EXPECT_EQ(label->textAlignment(), c.centred ? platform::TextAlignment::Center : platform::TextAlignment::Left);
        EXPECT_EQ(label->emojiTopOffset(), c.emojiTop);
        EXPECT_EQ(label->font().pointSizeF(), platform::systemFont(16).pointSizeF());
        EXPECT_FALSE(shown(cell.labelApplyMessageContent(), &cell));
        const QRectF bubble = cell.messageBackgroudView()->frame();
        if (c.centred) {
            EXPECT_EQ(bubble.height(), 40);
        }
        // The row keeps 8 points above the bubble and 12 below it, so a one-line bubble of 40
        // makes a row of 60.
        EXPECT_EQ(bubble.height(), height - 8 - 12);
        // 12 from the far side, 15 on the avatar's side; 6 from the top and bottom.
        const QRectF text = label->frame();
        EXPECT_EQ(text.left(), c.own ? 12 : 15);
        EXPECT_EQ(bubble.width() - text.right(), c.own ? 15 : 12);
        EXPECT_EQ(text.top(), 6);
        EXPECT_EQ(bubble.height() - text.bottom(), 6);
        // However long the text, the bubble stops at this width and grows in height instead.
        EXPECT_LE(bubble.width(), kWidth - 126);
        EXPECT_EQ(label->textColor(), c.own ? textBlackColor() : QColor(Qt::black));
        EXPECT_EQ(label->linkColor(), c.own ? QColor::fromRgbF(128 / 255.0, 233 / 255.0, 1.0)
                                            : QColor::fromRgbF(0, 121 / 255.0, 254 / 255.0));
    }
}

TEST_F(MessageCellTest, AReplyShowsItsQuoteAboveTheText)
{
    // Declared before the cell, so it is destroyed after it and the cell's delegate stays valid
    // throughout.
    CellEventSpy spy;
    QNMessageOfTextCell cell;
    cell.setGestureDelegate(&spy);
    auto m = message(KVMessageTypeText, false, QStringLiteral("r1"));
    // A reply is stored as one string: the quoted message as JSON, the separator ".^|", then the
    // new text.
    m->content = QStringLiteral(R"({"type":"9","uid":"20002","id":"77","time":"1700000000","msg":"几点见面？"}.^|三点，在大厅)");
    const double height = bind(cell, m, 1);
    const QString quote = KVChatCache::shared().applyContentStringWithContent(m->content, 0);
    // An empty quote would equal the text of an empty label and let the comparison below pass for
    // nothing, so the test stops here in that case.
    ASSERT_FALSE(quote.isEmpty());
    EXPECT_TRUE(shown(cell.labelApplyMessageContent(), &cell));
    EXPECT_EQ(cell.labelApplyMessageContent()->text(), quote);
    EXPECT_EQ(cell.labelApplyMessageContent()->alpha(), 0.5);
    EXPECT_TRUE(cell.labelApplyMessageContent()->links().isEmpty());
    // The content reaches the text label as it is stored.
    EXPECT_EQ(cell.labelMessageContent()->text(), m->content);
    const QRectF q = cell.labelApplyMessageContent()->frame();
    const QRectF t = cell.labelMessageContent()->frame();
    EXPECT_EQ(q.top(), 6);
    // From the top: 6 points, the quote, a gap of 2, the stored text and 6 points again.
    EXPECT_EQ(t.top(), q.bottom() + 2);
    EXPECT_EQ(cell.messageBackgroudView()->height() - t.bottom(), 6);
    EXPECT_EQ(cell.messageBackgroudView()->frame().bottom(), height - 12);

    cell.show();
    testsupport::drainEvents();
    testsupport::tap(cell.labelApplyMessageContent());
    // value(0) gives an empty string when no event came, so a lost tap fails the comparison
    // instead of reading past the end.
    EXPECT_EQ(spy.events.value(0), "quote:r1");

    // Rebound without a quote, the quote label hides.
    m = message(KVMessageTypeText, false);
    // The same cell is bound again without prepareForReuse(), so the bind itself has to hide the
    // old quote.
    bind(cell, m, 1);
    EXPECT_FALSE(shown(cell.labelApplyMessageContent(), &cell));
}

TEST_F(MessageCellTest, LinkTapsOpenOnlyWebPagesAndTheDialler)
{
    QList<QUrl> pages;
    // The opener is set for the class, not for one cell, and here it only collects the addresses.
    // It refers to the local list, which is why it is replaced at the end of the test.
    QNMessageOfTextCell::setWebLinkOpener([&pages](const QUrl &url) { pages << url; });
    QNMessageOfTextCell cell;
    bind(cell, message(KVMessageTypeText, false), 1);
    // The application's list of opened addresses only grows during the test and may hold earlier
    // entries, so the checks compare counts and do not expect it to start empty.
    const int before = int(platform::Application::shared().openedURLs().size());
    struct Case {
        QString link;
        platform::LinkType type;
        QString page;  // the web page opened, if any
        QString opened; // the address handed to the system, if any
    };
    const Case cases[] = {
        {"https://lumora.example/a?b=1", platform::LinkType::URL, "https://lumora.example/a?b=1", {}},
        {"www.lumora.example/x", platform::LinkType::URL, "http://www.lumora.example/x", {}},
        {"HTTP://LUMORA.EXAMPLE", platform::LinkType::URL, "http://lumora.example", {}},
        {"javascript:alert(1)", platform::LinkType::URL, {}, {}},
        {"file:///etc/passwd", platform::LinkType::URL, {}, {}},
        {"ftp://lumora.example/f", platform::LinkType::URL, {}, {}},
        {"someone@lumora.example", platform::LinkType::Email, {}, {}},
        {"138 1234 5678", platform::LinkType::PhoneNumber, {}, "tel:13812345678"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        pages.clear();
        const int opened = int(platform::Application::shared().openedURLs().size());
        // Calls the label's callback directly, so each row gives its own link type and no text has
        // to be detected or hit.
        cell.attributedLabelDidSelectLink(cell.labelMessageContent(), c.link, c.type);
        EXPECT_EQ(pages.isEmpty() ? QString() : pages.first().toString(), c.page);
        const QList<QUrl> now = platform::Application::shared().openedURLs();
        // The last entry belongs to this row only if the list grew; otherwise it is left from an
        // earlier one and counts as nothing opened.
        EXPECT_EQ(now.size() > opened ? now.last().toString() : QString(), c.opened);
    }
    // Over all rows just one address reached the system, the phone number.
    EXPECT_EQ(platform::Application::shared().openedURLs().size(), before + 1);
    // Must run before the local list goes out of scope, as the opener set above still refers to
    // it.
    QNMessageOfTextCell::setWebLinkOpener({});
}

TEST_F(MessageCellTest, FileBubblesShowIconNameSizeAndState)
{
    struct Case {
        const char *name;
        bool own;
        QString filename;
        quint64 status;
        QString state;
        bool progress;
        QString side;
    };
    // The status is given as a number: for an own file 0 reads as sent, 1 as failed, 2 as sending
    // and 3 as queued. A received file with 0 reads as not downloaded, unless it is a picture,
    // which has no state text. The queued row uses a longer text inside the bubble than beside it.
    const Case cases[] = {
        {"received document", false, "报告.pdf", 0, "未下载", false, {}},
        {"own sent", true, "合同.docx", 0, "发送成功", false, {}},
        {"own failed", true, "合同.docx", 1, "发送失败", false, {}},
        {"own sending", true, "合同.docx", 2, "发送中", true, "发送中"},
        {"own queued", true, "合同.docx", 3, "排队中", true, "排队"},
        {"received picture file", false, "照片.png", 0, "", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QNMessageOfFileCell cell;
        auto m = message(KVMessageTypeFile, c.own);
        m->filename = c.filename;
        m->filesize = 1536;
        m->status = KVMessageStatus(c.status);
        // An own file has no address here, so it counts as not uploaded yet; the received ones get
        // a local address.
        m->fileurl = c.own ? QString() : QStringLiteral("http://127.0.0.1:9/f/x.pdf");
        const double height = bind(cell, m, 1);
        EXPECT_EQ(height, 80);
        EXPECT_EQ(cell.titleLabel()->text(), c.filename);
        // 1536 / 1024 = 1.5, shown with two decimals.
        EXPECT_EQ(cell.sizeLabel()->text(), QStringLiteral("1.50KB"));
        EXPECT_EQ(cell.statusLabel()->text(), c.state);
        // Without progress the view does not exist at all, so the pointer is compared and not its
        // visibility.
        EXPECT_EQ(cell.uploadProgressView() != nullptr, c.progress);
        EXPECT_EQ(cell.sendStatusLabel() ? cell.sendStatusLabel()->text() : QString(), c.side);
        const QRectF bubble = cell.messageBackgroudView()->frame();
        EXPECT_EQ(bubble.size(), QSizeF(200, 60));
        const QRectF icon = cell.typeImageView()->frame();
        EXPECT_EQ(icon.size(), QSizeF(44, 44));
        EXPECT_EQ(icon.left(), c.own ? 9 : 12);
        // A queued or sending file that is not uploading lifts its icon by 3.
        EXPECT_DOUBLE_EQ(icon.center().y(), bubble.height() / 2 - (c.progress ? 3 : 0));
        // A picture file can show its own thumbnail in place of a type icon, so its image is not
        // compared.
        const KVFileType type = KVFileTypeHelper::matchFiletypeWithName(c.filename);
        if (type != KVFileTypePic) {
            EXPECT_TRUE(samePicture(cell.typeImageView()->image(), KVFileTypeHelper::matchImageWithFiletype(type)));
        }
        if (c.progress) {
            const QRectF bar = cell.uploadProgressView()->frame();
            EXPECT_EQ(bar.left(), icon.left());
            EXPECT_EQ(bar.right(), cell.statusLabel()->frame().right());
            // In the 60-point bubble the bar runs from 53 to 55. The lifted icon is centred at 27
            // and ends at 49, which leaves 4 points between them; unlifted it would end at 52.
            EXPECT_EQ(bar.bottom(), bubble.height() - 5);
            EXPECT_EQ(bar.height(), 2);
        }
    }
}

// An English state is longer than the Chinese ones the bubble was drawn for: it widens to the
// left, short of the size, and shows whole.
TEST_F(MessageCellTest, ALongerTranslatedFileStateShowsWhole)
{
    // The language has to change before the bind, because that is when the cell takes its texts.
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("en"));
    QNMessageOfFileCell cell;
    auto m = message(KVMessageTypeFile, false);
    m->filename = QStringLiteral("report.pdf");
    m->filesize = 1536;
    m->fileurl = QStringLiteral("http://127.0.0.1:9/f/x.pdf");
    bind(cell, m, 1);
    // Put back before the first ASSERT, so a failure below cannot leave English switched on for
    // later tests. The cell keeps the texts it already has.
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
    const platform::Label *state = cell.statusLabel();
    ASSERT_EQ(state->text(), QStringLiteral("Not downloaded"));
    // Given 1000 points of room, sizeThatFits() returns the full width of the text, so a narrower
    // frame would mean that the state is cut off.
    EXPECT_GE(state->frame().width(), state->sizeThatFits(QSizeF(1000, 20)).width());
    // Compares with the end of the size's text and not of its frame, so the two texts themselves
    // must not touch.
    EXPECT_GT(state->frame().left(), cell.sizeLabel()->frame().left() + cell.sizeLabel()->sizeThatFits(QSizeF(1000, 20)).width());
    EXPECT_EQ(state->frame().right(), cell.messageBackgroudView()->frame().width() - 12);
}

TEST_F(MessageCellTest, TheFileBarOnlyMovesForward)
{
    QNMessageOfFileCell cell;
    auto m = message(KVMessageTypeFile, true);
    m->filename = QStringLiteral("a.zip");
    m->status = KVMessageStatusSending;
    bind(cell, m, 1);
    ASSERT_TRUE(cell.uploadProgressView());
    EXPECT_EQ(cell.uploadProgressView()->progress(), 0);
    // Each pair is a report and what the bar shows after it. The rows build on one another: 0.2
    // after 0.3 leaves 0.3, and 0.5 after 0.75 leaves 0.75.
    for (const auto &[report, shown] : {std::pair{0.3, 0.3f}, {0.2, 0.3f}, {0.3, 0.3f}, {0.75, 0.75f}, {0.5, 0.75f}}) {
        cell.setProgress(report, false);
        EXPECT_FLOAT_EQ(cell.uploadProgressView()->progress(), shown);
    }
    // Sent: the bar and the side status go, the state reads sent.
    m->status = KVMessageStatusSuccess;
    // The cell reads the status when it is bound, so changing the shared message shows only after
    // another bind.
    bind(cell, m, 1);
    EXPECT_FALSE(cell.uploadProgressView());
    EXPECT_FALSE(cell.sendStatusLabel());
    EXPECT_EQ(cell.statusLabel()->text(), QStringLiteral("发送成功"));
    // A file already on the server shows 99 % while its message is sent.
    m->status = KVMessageStatusSending;
    m->fileurl = QStringLiteral("http://127.0.0.1:9/f/a.zip");
    bind(cell, m, 1);
    ASSERT_TRUE(cell.uploadProgressView());
    EXPECT_FLOAT_EQ(cell.uploadProgressView()->progress(), 0.99f);
    // The message is still sending at this point, so it is the reuse itself that removes the bar.
    cell.prepareForReuse();
    EXPECT_FALSE(cell.uploadProgressView());
}

TEST_F(MessageCellTest, LocationBubblesAndTheirMapAddress)
{
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own);
        QNMessageOfMapCell cell;
        auto m = message(KVMessageTypeLocation, own);
        // A location message carries the place in its content and the street address in its
        // filename.
        m->content = QStringLiteral("天安门广场");
        m->filename = QStringLiteral("北京市东城区东长安街");
        m->longitude = 116.404;
        m->latitude = 39.915;
        const double height = bind(cell, m, 2);
        // The bubble's 136 plus 8 and 12 makes 156. With 2 passed to bind(), a received row is 18
        // higher, which gives 174.
        EXPECT_EQ(height, own ? 156 : 174);
        const QRectF bubble = cell.messageBackgroudView()->frame();
        EXPECT_EQ(bubble.size(), QSizeF(227, 136));
        EXPECT_EQ(cell.locationLabel()->text(), m->content);
        EXPECT_EQ(cell.locationDetailLabel()->text(), m->filename);
        // The text starts 12 points from the edge on the far side and 15 on the avatar's side, so
        // both bubbles leave the same width, 227 - 30 = 197.
        EXPECT_EQ(cell.locationLabel()->frame(), own ? QRectF(12, 9, 227 - 30, 19) : QRectF(15, 9, 227 - 30, 19));
        EXPECT_EQ(cell.locationDetailLabel()->frame().top(), 31);
        const QRectF map = cell.contentImageView()->frame();
        // An own map spans 0 to 224 and a received one 4.5 to 227; the 3 or 4.5 points left over
        // are on the avatar's side.
        EXPECT_TRUE(nearRect(map, own ? QRectF(0, 56, 224, 80) : QRectF(4.5, 56, 222.5, 80)));
        // The marker sits in the middle of the map, in the map's own coordinates: (224 - 22) / 2 =
        // 101 across for an own one, and (80 - 36) / 2 = 22 down.
        EXPECT_TRUE(nearRect(cell.contentCenterView()->frame(), QRectF((map.width() - 22) / 2, 22, 22, 36)));
        // The map never shows beyond 223 points from its left edge.
        ASSERT_TRUE(cell.contentImageView()->maskPath());
        // An own map is 224 wide, so the mask has to cut its last point.
        EXPECT_LE(cell.contentImageView()->maskPath()->boundingRect().right(), 223);
        // Without a configured host the placeholder stays.
        EXPECT_TRUE(samePicture(cell.contentImageView()->image(), picture("icon_message_cell_map")));
    }
}

// Uses no fixture, so the settings are written and put back by hand.
TEST(MessageCellMap, TheAddressKeepsTheKeysInOrderAndEncodesEveryValue)
{
    // Without a map host there is no address.
    EXPECT_TRUE(QNMessageOfMapCell::mapImageURL(116.404, 39.915).isEmpty());

    writeAppSettingsFile(QJsonObject{{"httpHosts", QJsonObject{{"map", "http://127.0.0.1:8123"}}}});
    const QUrl url = QNMessageOfMapCell::mapImageURL(116.404, 39.915);
    // Coordinates are written with six decimals, longitude before latitude. The settings name only
    // a host here, and the address still has an "ak" and an "mcode" value.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              "http://127.0.0.1:8123/staticimage/v2?ak=Tq9rWm2XaPz7LnB4cYs8KdF3hJ6uVe1G&mcode=60387259"
              "&center=116.404000,39.915000&width=669&height=240&zoom=18");

    // A key from the settings stays one value: it adds no parameter and changes no path.
    writeAppSettingsFile(QJsonObject{{"httpHosts", QJsonObject{{"map", "http://127.0.0.1:8123"}}},
                          {"keys", QJsonObject{{"mapAccessKey", "k&zoom=1#x"}, {"mapSecurityCode", "1/../2"}}}});
    const QUrl hostile = QNMessageOfMapCell::mapImageURL(-0.5, 0);
    const QUrlQuery query(hostile);
    EXPECT_EQ(hostile.path(), "/staticimage/v2");
    // The six are ak, mcode, center, width, height and zoom. An "&" left as it is in the key would
    // add a seventh, and a "#" would cut off what follows it.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 6);
    EXPECT_EQ(query.queryItemValue("ak", QUrl::FullyDecoded), "k&zoom=1#x");
    EXPECT_EQ(query.queryItemValue("mcode", QUrl::FullyDecoded), "1/../2");
    // queryItemValue() returns the first match and "ak" comes before "zoom", so a zoom slipped in
    // through the key would be read here as 1.
    EXPECT_EQ(query.queryItemValue("zoom"), "18");
    EXPECT_EQ(query.queryItemValue("center"), "-0.500000,0.000000");

    // A host that is not a web address loads nothing.
    writeAppSettingsFile(QJsonObject{{"httpHosts", QJsonObject{{"map", "file:///tmp"}}}});
    // The coordinates are valid, so it is the "file" scheme of the host that leaves the address
    // empty.
    EXPECT_TRUE(QNMessageOfMapCell::mapImageURL(1, 1).isEmpty());
    // There is no TearDown to do this, and the settings file would otherwise stay changed for the
    // tests that follow.
    writeAppSettingsFile(std::nullopt);
}
