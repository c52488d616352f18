// The screenshot sheet of every message cell, both sides, one-to-one and group, in each state
// (LUMORA_SCREENSHOTS). It also checks that every row of a sheet is filled as bound.
#include "MessageCellFixture.h"

#include "KVChatCache.h"
#include "QNMessageOfFileCell.h"
#include "QNMessageOfGifImageCell.h"
#include "QNMessageOfImageCell.h"
#include "QNMessageOfVideoCell.h"
#include "QNMessageOfVoiceCell.h"
#include "QNMessageUtility.h"
#include "QNOtherMessageOfRedPacketCell.h"
#include "QNOtherMessageOfTimeCell.h"
#include "Theme.h"

#include <TestVideo.h>
#include <platform/Clock.h>
#include <platform/ui/AnimatedImage.h>
#include <platform/ui/ImageView.h>

#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>

namespace {

// One line of a sheet. The defaults let a row be written as just {message}, meaning one-to-one and
// not editing. The callback runs on the bound cell and only for ordinary messages; centred rows
// ignore it.
struct Row {
    KVMessageItemPtr message;
    qint64 chatType = 1;
    bool editing = false;
    std::function<void(QNBaseMessageCell &)> after = {};
};

// Draws a stand-alone test picture: a diagonal blend from a to b with a translucent white disc.
// All measures scale with the size, so at 900 x 600 the disc is centred at (630, 180) with a
// radius of 108.
QImage photo(const QSize &size, const QColor &a, const QColor &b)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(255, 255, 255, 150));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(size.width() * 0.7, size.height() * 0.3), size.width() * 0.12, size.width() * 0.12);
    return image;
}

} // namespace

// The tests build messages and hand them to sheet(), which picks a cell for each, binds it, lays
// it out and takes the picture. Rows share nothing but the page, so their order only decides where
// they appear.
class CellSheetTest : public MessageCellTest {
protected:
    // Stacks the rows as the chat table would, on the chat's background.
    QImage sheet(const QString &name, const QList<Row> &rows)
    {
        platform::View page;
        page.setBackgroundColor(chatBackgroundColor());
        double y = 0;
        for (const Row &row : rows) {
            // The height comes from the message alone, before there is a cell, and is then forced
            // on the cell. A height that does not fit the content therefore shows up in the
            // picture as cut off or loose rows.
            const double height = QNTableViewCellUtility::heightForRowWithMessage(row.message, row.chatType);
            const KVMessageCategoryType category = row.message->categoryType();
            // Dates get the time cell, and any other category that is not an ordinary message gets
            // the red packet cell. Those two classes are bound through configOtherMessage() and
            // share no base type here with the chat cells, hence the two branches.
            if (category != KVMessageCategoryTypeMessage) {
                QNOtherBaseMessageCell *cell = category == KVMessageCategoryTypeDate
                                                   ? static_cast<QNOtherBaseMessageCell *>(new QNOtherMessageOfTimeCell)
                                                   : new QNOtherMessageOfRedPacketCell;
                // The page becomes the owner: it lives on the stack and deletes its cells when the
                // function returns, so nothing is deleted by hand.
                cell->setParent(&page);
                cell->configOtherMessage(row.message, row.chatType, row.editing, false);
                cell->setFrame(QRectF(0, y, kWidth, height));
                cell->layoutIfNeeded();
            } else {
                QNBaseMessageCell *cell = QNTableViewCellUtility::dequeueReusableQNMessageCellWithMessage(row.message, {}, nullptr);
                cell->setParent(&page);
                cell->configChateMessageCell(row.message, {0, 0}, row.chatType, row.editing);
                cell->setFrame(QRectF(0, y, kWidth, height));
                // This first layout gives the views their frames before the callback changes
                // anything on them.
                cell->layoutIfNeeded();
                if (row.after)
                    row.after(*cell);
                // The callback may have changed what the cell shows, such as progress or a
                // translation view. The cell has to be marked first, since layoutIfNeeded() does
                // nothing on one that is already laid out.
                cell->setNeedsLayout();
                cell->layoutIfNeeded();
                // Compares pointers, not contents: the cell must still hold this very message.
                EXPECT_TRUE(cell->message() == row.message);
                // Only the presence of the variable counts, so setting it to an empty value turns
                // the printout on too.
                if (qEnvironmentVariableIsSet("SHEET_DEBUG"))
                    qWarning() << row.message->content.left(6) << height << cell->messageBackgroudView()->frame()
                               << cell->contentView()->geometry();
            }
            y += height;
        }
        // Heights may be fractional and are summed unrounded. Rounding up at the end keeps the
        // last row whole: a total of 700.2 gives a page of 701.
        page.resize(int(kWidth), int(std::ceil(y)));
        page.show();
        testsupport::drainEvents();
        return testsupport::screenshot(&page, name);
    }

    // The status is a raw number cast to the enum. In the rows below, 2 goes with the text that
    // says it is being sent and 1 with the one that says it failed.
    KVMessageItemPtr text(bool own, const QString &content, quint64 status = 0)
    {
        auto m = message(KVMessageTypeText, own);
        m->content = content;
        m->status = KVMessageStatus(status);
        return m;
    }
};

TEST_F(CellSheetTest, TextAndCentredRows)
{
    // Built by hand rather than with message(), because a date row is recognised by its category
    // and needs only that and its date.
    auto time = std::make_shared<KVMessageItem>();
    time->setCategoryType(KVMessageCategoryTypeDate);
    time->date = platform::Clock::currentDateTime();
    auto recalled = message(KVMessageTypeSystemTip, false);
    auto recalledMine = message(KVMessageTypeSystemTip, true);
    recalledMine->fromId = kUid;
    auto selected = text(false, QStringLiteral("可以多选的消息"));
    selected->isSelectedWhenEditing = true;
    auto groupSender = text(false, QStringLiteral("讨论组里的通知"));
    // The chat id as sender makes the group itself the author, which gives the row the group's own
    // avatar and name instead of a member's.
    groupSender->fromId = groupSender->chatId;
    // The fifth row's content is a JSON object holding the earlier question, then the mark .^| and
    // the answer; the raw literal spares escaping its quotes. The last two rows are in
    // multi-select, one chosen and one not.
    const QImage image = sheet(QStringLiteral("cells-text"),
                               {{time},
                                {text(false, QStringLiteral("您好，我是您的翻译，请问需要什么帮助？[微笑]"))},
                                {text(true, QStringLiteral("好的"))},
                                {text(true, QStringLiteral("明天上午十点到大使馆，请记得带护照和两张照片。联系电话 138 0013 8000，网址 www.lumora.example"))},
                                {text(false, QStringLiteral(R"({"type":"9","uid":"20002","id":"7","time":"1700000000","msg":"几点见面？"}.^|三点，在大厅)"))},
                                {text(true, QStringLiteral("正在发送"), 2)},
                                {text(true, QStringLiteral("发送失败的消息"), 1)},
                                {recalled},
                                {recalledMine},
                                {text(false, QStringLiteral("群里的消息"), 0), 2},
                                {groupSender, 2},
                                {text(true, QStringLiteral("我在群里说"), 0), 2},
                                {selected, 1, true},
                                {text(true, QStringLiteral("没有选中"), 0), 1, true}});
    // The picture is not compared with a stored one, so a change in looks does not fail the test.
    // What is checked for each row happens inside sheet().
    EXPECT_FALSE(image.isNull());
}

TEST_F(CellSheetTest, VoiceStates)
{
    // The translated text is set whatever the translation status is, so the status alone decides
    // how the rows differ in showing it.
    const auto voice = [this](bool own, double seconds, qint64 translate = 0, bool read = true) {
        auto m = message(KVMessageTypeVoice, own);
        m->duration = seconds;
        m->isRead = read;
        m->voiceTranslateStatus = QNVoiceMessageTranslateStatus(translate);
        m->voiceTranslateText = QStringLiteral("我已经到了酒店门口，请下来接我一下，谢谢。");
        return m;
    };
    auto notLoaded = voice(false, 9, 0, false);
    // The address points at the machine itself, so this row needs no outside network.
    notLoaded->fileurl = QStringLiteral("http://127.0.0.1:9/v.aac");
    // The callbacks cast without a check. That holds because a voice message is given a
    // QNMessageOfVoiceCell; the same callback on a row of another type would be undefined
    // behaviour. The rows cover translation statuses 0 to 4.
    const QImage image = sheet(QStringLiteral("cells-voice"),
                               {{voice(false, 3, 0, false), 1, false,
                                 [](QNBaseMessageCell &c) { static_cast<QNMessageOfVoiceCell &>(c).showTranslateStatusView(); }},
                                {voice(true, 12), 1, false,
                                 [](QNBaseMessageCell &c) { static_cast<QNMessageOfVoiceCell &>(c).startPlayAudio(); }},
                                {voice(false, 60)},
                                {notLoaded},
                                {voice(false, 8, 1), 2},
                                {voice(true, 8, 3)},
                                {voice(false, 8, 4)},
                                {voice(true, 20, 2)},
                                {voice(false, 20, 2), 2}});
    EXPECT_FALSE(image.isNull());
}

TEST_F(CellSheetTest, PicturesVideosFilesAndLocations)
{
    const auto picture = [this](bool own, qint32 w, qint32 h, quint64 status, const QColor &a, const QColor &b) {
        auto m = message(KVMessageTypePicture, own);
        m->width = w;
        m->height = h;
        m->content = QNMessageUtility::imageJsonDataSizeWithWight(w, h);
        m->filename = QStringLiteral("p.jpg");
        m->status = KVMessageStatus(status);
        // The drawn photo goes into the shared cache under the message's guid, where the cell can
        // find it without a file or an address. This has to happen before sheet() binds the row.
        KVChatCache::shared().msgImageCache().setObject(photo(QSize(w, h), a, b), m->guid);
        return m;
    };
    // Nothing is cached for this one and its address names a file that does not exist. The size is
    // still given, so the bubble can be laid out without an image.
    auto failedLoad = message(KVMessageTypePicture, false);
    failedLoad->width = 300;
    failedLoad->height = 200;
    failedLoad->fileurl = QStringLiteral("file:///nowhere.png");

    // Just sent from the library: the file on the device, nothing cached, no address yet.
    const QString sentPath = QDir(testsupport::testHome()).filePath(QStringLiteral("sheet-sent.jpg"));
    photo(QSize(900, 600), QColor(250, 210, 90), QColor(200, 90, 150)).save(sentPath, "JPG");
    // Not made with picture(), since that would put the photo in the cache and the file on the
    // device would not be what the row depends on.
    auto sent = message(KVMessageTypePicture, true);
    sent->width = 900;
    sent->height = 600;
    sent->content = QNMessageUtility::imageJsonDataSizeWithWight(900, 600);
    sent->filename = QStringLiteral("sheet-sent.jpg");
    sent->setFilepath(sentPath);
    sent->status = KVMessageStatusSending;

    QList<QImage> frames;
    // The hues are 0, 80, 160 and 240, each blended into one 40 further on. The highest is 280,
    // within the limit of 359 that fromHsv() accepts, so a fifth frame at 320 would already exceed
    // it with its second colour.
    for (int i = 0; i < 4; ++i)
        frames << photo(QSize(120, 120), QColor::fromHsv(i * 80, 160, 230), QColor::fromHsv(i * 80 + 40, 200, 160));
    const QString gifPath = QDir(testsupport::testHome()).filePath(QStringLiteral("sheet.gif"));
    QFile gifFile(gifPath);
    gifFile.open(QIODevice::WriteOnly);
    gifFile.write(platform::AnimatedImage::animatedImageWithFrames(frames, {0.2}, 0)->gifData());
    // Closed before any cell reads the path, so that the buffered bytes are in the file by then.
    gifFile.close();
    // picture() names the file p.jpg and caches a plain white photo. The new name is what selects
    // the animated cell, and the first frame then replaces the white photo under the same guid.
    auto gif = picture(true, 120, 120, 0, Qt::white, Qt::white);
    gif->filename = QStringLiteral("sheet.gif");
    gif->setFilepath(gifPath);
    KVChatCache::shared().msgImageCache().setObject(frames.first(), gif->guid);

    const QString videoPath = QDir(testsupport::testHome()).filePath(QStringLiteral("sheet.mp4"));
    // The two kinds of video row below rely on this file, so the test stops here if it cannot be
    // written.
    ASSERT_TRUE(testsupport::writeTestVideo(videoPath, QSize(160, 120), 4, 10, 0,
                                            [](int i) { return testsupport::testVideoFrame(QSize(160, 120), i); }));
    const auto video = [&](bool own, quint64 status) {
        auto m = message(KVMessageTypeShortVideo, own);
        m->width = 160;
        m->height = 120;
        m->filename = QStringLiteral("sheet.mp4");
        m->setFilepath(videoPath);
        m->status = KVMessageStatus(status);
        return m;
    };
    // The sizes used below lie around the 1024 steps: 1023 is one byte short of the first, 1536 is
    // 1.5 x 1024, 245760 is 240 x 1024, and 3145728 and 5242880 are 3 and 5 x 1024 x 1024.
    const auto file = [this](bool own, const QString &name, qint64 size, quint64 status) {
        auto m = message(KVMessageTypeFile, own);
        m->filename = name;
        m->filesize = size;
        m->status = KVMessageStatus(status);
        return m;
    };
    const auto place = [this](bool own) {
        auto m = message(KVMessageTypeLocation, own);
        // A location has no fields of its own here: the content carries the name of the place and
        // the filename its street address.
        m->content = QStringLiteral("国家博物馆");
        m->filename = QStringLiteral("北京市东城区东长安街16号");
        return m;
    };
    const auto upload = [](double p) {
        // p is captured by value because the callback runs later, inside sheet(), when upload()
        // has long returned. A reference would dangle.
        return [p](QNBaseMessageCell &c) { c.setProgress(p, false); };
    };
    // Progress is set through the callback because it belongs to the cell, not to the message, and
    // the cell exists only once sheet() has made it.
    const QImage media = sheet(QStringLiteral("cells-pictures"),
                               {{picture(false, 640, 480, 0, QColor(90, 160, 220), QColor(30, 80, 140))},
                                {picture(true, 480, 640, 2, QColor(240, 170, 90), QColor(180, 70, 60)), 1, false, upload(0.45)},
                                {picture(true, 400, 400, 3, QColor(120, 200, 140), QColor(40, 120, 90))},
                                {failedLoad, 2},
                                {sent, 1, false, upload(0.2)},
                                {gif},
                                {video(false, 0), 2},
                                {video(true, 3)},
                                {video(true, 2), 1, false, upload(0.6)}});
    EXPECT_FALSE(media.isNull());
    const QImage files = sheet(QStringLiteral("cells-files-locations"),
                               {{file(false, QStringLiteral("签证材料清单.pdf"), 245760, 0)},
                                {file(true, QStringLiteral("合同.docx"), 1536, 0)},
                                {file(true, QStringLiteral("行程安排.xlsx"), 5242880, 2), 1, false, upload(0.4)},
                                {file(true, QStringLiteral("会议录音.mp3"), 3145728, 3)},
                                {file(false, QStringLiteral("报价单.zip"), 1023, 0), 2},
                                {place(false)},
                                {place(true)},
                                {place(false), 2}});
    EXPECT_FALSE(files.isNull());
}
