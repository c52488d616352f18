// Row heights, size and state texts, and rows that agree with what the cells lay out.
#include "MessageCellFixture.h"

#include "KVFileManagerHelper.h"
#include "QNMessageOfTextCell.h"
#include "QNMessageOfVoiceCell.h"
#include "QNMessageUtility.h"

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <QDir>
#include <QFile>

TEST_F(MessageCellTest, RowHeightsByKindSideAndChatType)
{
    struct Case {
        const char *name;
        KVMessageType type;
        bool own;
        qint64 chatType;
        double height;
        // Left empty where the message from message() needs no change.
        std::function<void(KVMessageItem &)> adjust;
    };
    // A received bubble in a group chat starts 18 points lower, so 60 becomes 78, 156 becomes 174
    // and 80 becomes 98; own messages in a group stay as in a one-to-one chat. A voice state box
    // adds 38: 60 becomes 98 and 78 becomes 116. Notices and time rows stay at 48 even when
    // received in a group, and the date category wins over the text type. A type without a cell
    // gets 0.01, not 0.
    const Case cases[] = {
        {"one-line text, one-to-one", KVMessageTypeText, false, 1, 60, {}},
        {"one-line text, group, received", KVMessageTypeText, false, 2, 78, {}},
        {"one-line text, group, own", KVMessageTypeText, true, 2, 60, {}},
        {"empty text", KVMessageTypeText, true, 1, 60, [](KVMessageItem &m) { m.content.clear(); }},
        {"location", KVMessageTypeLocation, true, 2, 156, {}},
        {"location, group, received", KVMessageTypeLocation, false, 2, 174, {}},
        {"voice", KVMessageTypeVoice, false, 1, 60, {}},
        {"voice, group, received", KVMessageTypeVoice, false, 2, 78, {}},
        {"voice converting", KVMessageTypeVoice, false, 1, 98,
         [](KVMessageItem &m) { m.voiceTranslateStatus = QNVoiceMessageTranslateStatusRunning; }},
        {"voice failed, group", KVMessageTypeVoice, false, 2, 116,
         [](KVMessageItem &m) { m.voiceTranslateStatus = QNVoiceMessageTranslateStatusEmpty; }},
        {"voice retry", KVMessageTypeVoice, true, 2, 98,
         [](KVMessageItem &m) { m.voiceTranslateStatus = QNVoiceMessageTranslateStatusFail; }},
        {"file", KVMessageTypeFile, false, 1, 80, {}},
        {"file, group, received", KVMessageTypeFile, false, 2, 98, {}},
        {"file, group, own", KVMessageTypeFile, true, 2, 80, {}},
        {"no bubble cell", KVMessageType(7), true, 1, 0.01, {}},
        {"recall notice", KVMessageTypeSystemTip, false, 2, 48, {}},
        {"time row", KVMessageTypeText, false, 2, 48,
         [](KVMessageItem &m) { m.setCategoryType(KVMessageCategoryTypeDate); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto m = message(c.type, c.own);
        // Calling an empty std::function throws, so it is tested first.
        if (c.adjust)
            c.adjust(*m);
        EXPECT_DOUBLE_EQ(QNTableViewCellUtility::heightForRowWithMessage(m, c.chatType), c.height);
    }

    // Pictures and videos take their height from the size rule.
    auto picture = message(KVMessageTypePicture, false);
    picture->width = 300;
    picture->height = 200;
    // Width and height come back as text, in that order.
    const QStringList size = QNMessageUtility::calculateCellVideoSizeWithMessage(picture);
    // 26 points lie above a received group bubble. The other 16 are the 12 under the bubble and 4
    // by which the bubble is higher than the picture.
    EXPECT_FLOAT_EQ(QNTableViewCellUtility::heightForRowWithMessage(picture, 2), 26 + size[1].toFloat() + 16);
    auto video = message(KVMessageTypeShortVideo, true);
    video->width = 300;
    video->height = 200;
    // The size worked out for the picture is reused, so a video of the same 300 × 200 must follow
    // the same rule. 8 above the bubble, a bubble of the height less 12, and 12 below add up to
    // the height plus 8. toInt() gives 0 for text with decimals, so this relies on the rule
    // returning whole numbers.
    EXPECT_DOUBLE_EQ(QNTableViewCellUtility::heightForRowWithMessage(video, 1), size[1].toInt() + 8);

    // Converted voice: the text's measured height at W - 145 plus 98.
    auto converted = message(KVMessageTypeVoice, true);
    converted->voiceTranslateStatus = QNVoiceMessageTranslateStatusSuccess;
    converted->voiceTranslateText = QStringLiteral("明天上午十点在会议室见，请带上护照复印件和两张照片，谢谢。");
    // Measured with the row's own font size and width, 230 points, because the height of a line
    // depends on the installed fonts and cannot be written down as a number.
    const double t = KVChatCache::shared().sizeCacheWithFont(16, converted->voiceTranslateText, 375 - 145).height();
    // Makes sure that the text really wraps; a single line would not show that the row grows with
    // it.
    EXPECT_GT(t, 25); // two lines at least
    // 8 above, the 40-point bubble, a gap of 4 and 12 below make 64, which leaves the text's box
    // the text's height plus 34.
    EXPECT_DOUBLE_EQ(QNTableViewCellUtility::heightForRowWithMessage(converted, 1), t + 98);

    // A long text grows with its lines; a quote adds its own height and 2.
    auto longText = message(KVMessageTypeText, true);
    // 80 full-width characters at 16 points need about 1280 points, so they wrap to several lines
    // at the 222 available.
    longText->content = QString(80, QChar(0x8BD1));
    const double lines = KVChatCache::shared().sizeCacheWithFont(16, longText->content, 375 - 153).height();
    // 12 is padding inside the bubble, 8 the space above it and 12 the space below.
    EXPECT_DOUBLE_EQ(QNTableViewCellUtility::heightForRowWithMessage(longText, 1), lines + 12 + 8 + 12);
}

// Pure formatting, so it runs without the fixture's account, screen and language.
TEST(MessageCellTexts, FileSizes)
{
    // The unit is chosen before rounding: 1048575 is one byte short of the next unit, so it stays
    // in KB and rounds to "1024.00KB". Negative values stay in plain bytes, and there is no unit
    // above M, so 10 × 1024 × 1048576 bytes read "10240.00M". Bytes carry no decimals, the larger
    // units two.
    const QPair<qint64, const char *> cases[] = {
        {-5, "-5B"},           {0, "0B"},         {512, "512B"},           {1023, "1023B"},
        {1024, "1.00KB"},      {1536, "1.50KB"},  {1048575, "1024.00KB"},  {1048576, "1.00M"},
        {5242880, "5.00M"},    {10737418240, "10240.00M"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(QNTableViewCellUtility::translateDisplayFileSize(c.first), QString::fromLatin1(c.second));
    }
}

TEST_F(MessageCellTest, FileStatesOfOwnAndReceivedFiles)
{
    // An own file's state comes from its send status, with no file on disk involved; a status
    // without a text, such as 9, gives an empty string.
    const QPair<quint64, QString> own[] = {
        {0, QStringLiteral("发送成功")}, {1, QStringLiteral("发送失败")}, {2, QStringLiteral("发送中")},
        {3, QStringLiteral("排队中")},   {9, QString()},
    };
    for (const auto &c : own) {
        SCOPED_TRACE(c.first);
        auto m = message(KVMessageTypeFile, true);
        m->status = KVMessageStatus(c.first);
        EXPECT_EQ(QNTableViewCellUtility::backtrackFileSendState(m), c.second);
    }

    auto received = message(KVMessageTypeFile, false);
    received->fileurl = QStringLiteral("http://files.example/f/abc.pdf");
    received->filename = QStringLiteral("报告.pdf");
    EXPECT_EQ(QNTableViewCellUtility::backtrackFileSendState(received), QStringLiteral("未下载"));
    // Downloaded to the per-user file path.
    const QString path = KVFileManagerHelper::filePathOfCurrentUserWithFileurl(received->fileurl, received->filename);
    // An empty path would make the following steps fail with a less telling message.
    ASSERT_FALSE(path.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("pdf");
    file.close();
    // Nothing on the message has changed since the first check, so the state must be read from the
    // disk at each call and not remembered.
    EXPECT_EQ(QNTableViewCellUtility::backtrackFileSendState(received), QStringLiteral("已下载"));
    // A stored path to a deleted file does not hide the per-user copy.
    received->setFilepath(QDir(testsupport::testHome()).filePath(QStringLiteral("gone.pdf")));
    // The stored path is tried without being final: when it leads nowhere, the path built from the
    // address and name still counts.
    EXPECT_EQ(QNTableViewCellUtility::backtrackFileSendState(received), QStringLiteral("已下载"));

    // A name from outside never leaves the user's folder: only its last component is used.
    auto hostile = message(KVMessageTypeFile, false);
    hostile->fileurl = received->fileurl;
    hostile->filename = QStringLiteral("../../../../报告.pdf");
    // With the same address and "报告.pdf" as the last component, this resolves to the very file
    // written above, hence "downloaded".
    EXPECT_EQ(QNTableViewCellUtility::backtrackFileSendState(hostile), QStringLiteral("已下载"));
    hostile->filename = QStringLiteral("..");
    // ".." names a folder that exists, so a bare existence test on it would wrongly report a
    // download.
    EXPECT_EQ(QNTableViewCellUtility::backtrackFileSendState(hostile), QStringLiteral("未下载"));

    // The states are looked up in the interface language.
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("en"));
    // Still the message named "..", so only the language differs from the check before. TearDown
    // drops the bundle again.
    EXPECT_EQ(QNTableViewCellUtility::backtrackFileSendState(hostile), QStringLiteral("Not downloaded"));
}

// Every kind of message in both chat types: the bubble lies at its insets inside the row, and
// nothing the cell shows leaves the row.
TEST_F(MessageCellTest, RowsAndCellsAgreeForMixedMessages)
{
    const auto make = [](KVMessageType type, bool own, const std::function<void(KVMessageItem &)> &adjust = {}) {
        auto m = message(type, own);
        // Every kind gets the same defaults, and adjust runs last so that its values win.
        m->width = 640;
        m->height = 480;
        m->duration = 12;
        // A location carries its address text in the filename field.
        m->filename = type == KVMessageTypeLocation ? QStringLiteral("北京市东城区长安街1号") : QStringLiteral("a.png");
        if (adjust)
            adjust(*m);
        return m;
    };
    QList<KVMessageItemPtr> messages;
    // 13 messages for each side, 26 in all. Each is bound in both chat types, so 52 layouts are
    // checked, and whatever is kept by guid from the first chat type must still fit the second.
    for (const bool own : {true, false}) {
        messages << make(KVMessageTypeText, own)
                 << make(KVMessageTypeText, own, [](KVMessageItem &m) { m.content = QString(120, QChar(0x597D)); })
                 << make(KVMessageTypeText, own, [](KVMessageItem &m) { m.content = QStringLiteral("打电话 138 1234 5678 或看 www.lumora.example[微笑]"); })
                 << make(KVMessageTypeText, own, [](KVMessageItem &m) { m.content = QStringLiteral("明天上午十点到大使馆，请记得带护照和两张照片。联系电话 138 0013 8000，网址 www.lumora.example"); })
                 << make(KVMessageTypePicture, own) << make(KVMessageTypePicture, own, [](KVMessageItem &m) {
                        m.filename = QStringLiteral("x.gif");
                        // The width and height fields still say 640 × 480 here; the bubble of an
                        // animated picture takes its width from this content instead.
                        m.content = QNMessageUtility::imageJsonDataSizeWithWight(120, 360);
                    })
                 << make(KVMessageTypeShortVideo, own) << make(KVMessageTypeLocation, own)
                 << make(KVMessageTypeFile, own, [](KVMessageItem &m) { m.filename = QStringLiteral("合同.docx"); })
                 << make(KVMessageTypeVoice, own)
                 << make(KVMessageTypeVoice, own, [](KVMessageItem &m) { m.voiceTranslateStatus = QNVoiceMessageTranslateStatusRunning; })
                 << make(KVMessageTypeVoice, own, [](KVMessageItem &m) { m.voiceTranslateStatus = QNVoiceMessageTranslateStatusFail; })
                 << make(KVMessageTypeVoice, own, [](KVMessageItem &m) {
                        m.voiceTranslateStatus = QNVoiceMessageTranslateStatusSuccess;
                        m.voiceTranslateText = QStringLiteral("请在周五之前把材料发给我，谢谢你的帮助，祝一切顺利。再联系。");
                    });
    }
    for (const qint64 chatType : {1, 2}) {
        for (const KVMessageItemPtr &m : messages) {
            SCOPED_TRACE(QStringLiteral("chat %1 type %2 own %3 content %4 translate %5")
                             .arg(chatType).arg(m->msgType).arg(m->isMyMsg).arg(m->content.left(12)).arg(m->voiceTranslateStatus)
                             .toStdString());
            // A cell for each message, deleted at the end of the turn, so no state passes from one
            // message to the next.
            std::unique_ptr<QNBaseMessageCell> cell(QNTableViewCellUtility::dequeueReusableQNMessageCellWithMessage(m, {}, nullptr));
            const double height = bind(*cell, m, chatType);
            // The same 18-point difference as in the height table: 26 for received messages in a
            // group, 8 otherwise.
            const double g = !m->isMyMsg && chatType == 2 ? 26 : 8;
            const QRectF bubble = cell->messageBackgroudView()->frame();
            EXPECT_DOUBLE_EQ(bubble.top(), g);
            // Any state other than 0 puts a box under the voice bubble, so the bubble is no longer
            // the lowest thing in the row and needs checks of its own.
            const bool translated = m->msgType == KVMessageTypeVoice && m->voiceTranslateStatus != 0;
            if (translated) {
                EXPECT_DOUBLE_EQ(bubble.height(), 40);
                // The cast is unchecked and holds only because the message type was tested just
                // above.
                auto *voice = static_cast<QNMessageOfVoiceCell *>(cell.get());
                ASSERT_TRUE(voice->translateContainerView());
                const QRectF box = voice->translateContainerView()->frame();
                EXPECT_DOUBLE_EQ(box.top(), bubble.bottom() + 4);
                if (m->voiceTranslateStatus == QNVoiceMessageTranslateStatusSuccess) {
                    EXPECT_NEAR(box.bottom(), height - 12, 0.5);
                } else {
                    // The one-line boxes are 37 high: 9 points stay under them.
                    EXPECT_DOUBLE_EQ(box.height(), 37);
                    // 8 + 40 + 4 + 37 = 89 in a one-to-one chat, and the row is 98 high. In a
                    // group, a received one gives 107 of 116.
                    EXPECT_NEAR(box.bottom(), height - 9, 0.5);
                }
            } else {
                // A plain voice row of 60 has its bubble from 8 to 48, which leaves 12 below.
                EXPECT_NEAR(bubble.bottom(), height - 12, 0.01);
            }
            EXPECT_GE(bubble.left(), 0);
            EXPECT_LE(bubble.right(), kWidth);
            // Text bubbles are never wider than W - 126, their texts inside them.
            if (m->msgType == KVMessageTypeText) {
                // 375 - 126 = 249 points at most, even for the text of 120 characters.
                EXPECT_LE(bubble.width(), kWidth - 126);
                // The label needs no more room than the row gave it.
                const auto *text = static_cast<QNMessageOfTextCell *>(cell.get())->labelMessageContent();
                // The label is asked what height it needs at the width it was really given. More
                // than its own height would mean cut-off text, because the row was measured
                // separately from the label; half a point is allowed for rounding.
                EXPECT_LE(text->sizeThatFits(QSizeF(text->width(), 0)).height(), text->height() + 0.5)
                    << text->width() << " measured " << KVChatCache::shared().sizeCacheWithFont(16, m->content, 375 - 153).width();
            }
            // Direct children only: their frames are in the bubble's coordinates, while deeper
            // views are placed relative to their own parents.
            for (QWidget *child : cell->messageBackgroudView()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                // Hidden views may keep a frame that has nothing to do with this message.
                if (!child->isVisibleTo(cell.get()))
                    continue;
                const QRectF f = platform::frameOf(child);
                EXPECT_GE(f.top(), -0.01) << child->metaObject()->className();
                // The limit is the bubble's height and not its bottom edge, since the child's
                // frame starts counting at the bubble's own top.
                EXPECT_LE(f.bottom(), bubble.height() + 0.01) << child->metaObject()->className();
                EXPECT_LE(f.right(), bubble.width() + 0.01) << child->metaObject()->className();
            }
        }
    }
}
