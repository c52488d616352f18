// Messages made on this device: ids, fields, storage and the conversation row.
#include "StoreTestSupport.h"

#include "KVChatListDBHelper.h"
#include "KVFilePickerDataItem.h"
#include "KVMessageDBHelper.h"
#include "QNAsset.h"
#include "QNMessageUtility.h"

#include "TestSupport.h"

#include <QCryptographicHash>
#include <QTimeZone>

namespace {
// Gives the MD5 of the UTF-8 bytes as 32 lowercase hex digits, so a test can rebuild the id a
// factory should have made. That works only while the test holds every part of the id text still:
// the user through signIn and the milliseconds through ManualClock.
QString md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}
} // namespace

TEST_F(StoreTest, MessageWithAFileOnlyTakesItsNameAndIdFromThePath)
{
    // The signed-in user becomes both the sender (fromId 42) and the first part of the id text.
    signIn(42);
    testsupport::ManualClock clock(1700000000900); // 0.9 s after a whole second
    // 900 is the contact's own id and 7 the chat id; the checks below depend on the two being
    // different.
    auto c = contact(900, 7);
    const auto m = KVMessageItem::factoryAndInsertMessageWithMsgType(KVMessageTypePicture, c, QString(), QString(),
                                                                     QStringLiteral("/x/y/IMG_1.JPG"), 2048, 640,
                                                                     480, QStringLiteral("lib-id"), true, QString());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->filename, QStringLiteral("IMG_1.JPG"));
    // The id text joins user 42, contact 900, two numbers, the time in milliseconds and the file
    // path. The second of those numbers is 3 for this picture and 5 for the voice message further
    // down. The contact id goes in, not chat id 7, and with no content given the path takes the
    // last place.
    EXPECT_EQ(m->guid, md5(QStringLiteral("42_900_3_3_1700000000900_/x/y/IMG_1.JPG")));
    EXPECT_EQ(m->guid.size(), 32);
    // The id keeps the milliseconds but the record keeps whole seconds, cut and not rounded:
    // 1700000000900 ms becomes 1700000000, where rounding would give 1700000001.
    EXPECT_EQ(m->msgTime, 1700000000);
    EXPECT_EQ(m->chatId, 7);
    EXPECT_EQ(m->fromId, 42);
    EXPECT_TRUE(m->isMyMsg);
    EXPECT_TRUE(m->viewed);
    EXPECT_EQ(m->status, KVMessageStatusQueued);
    EXPECT_EQ(m->width, 640);
    EXPECT_TRUE(m->isOriginal);

    const auto stored = KVMessageDBHelper::selectMessageWithGuid(m->guid);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->filepath(), QStringLiteral("/x/y/IMG_1.JPG"));
    // The query is given chat id 7 although its name speaks of a contact id; the row it finds
    // carries 900 as contactId, as checked below.
    const auto row = KVChatListDBHelper::selectChatListItemWithContactId(7);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->guid, m->guid);
    // The row shows a fixed label for the type, because the message has no text of its own.
    EXPECT_EQ(row->content, QStringLiteral("[图片]"));
    EXPECT_EQ(row->msgStatus, KVMessageStatusQueued);
    EXPECT_EQ(row->contactId, 900);
}

TEST_F(StoreTest, SameTextInDifferentMillisecondsGetsDifferentIds)
{
    signIn(1);
    testsupport::ManualClock clock;
    auto c = contact(2, 3);
    const auto a = KVMessageItem::factoryAndInsertMessageWithMsgType(KVMessageTypeText, c, QStringLiteral("hi"), {}, {},
                                                                     0, 0, 0, {}, false, {});
    // The manual clock moves only when told to, so this single millisecond is the whole difference
    // between the two id texts.
    clock.advanceMs(1);
    const auto b = KVMessageItem::factoryAndInsertMessageWithMsgType(KVMessageTypeText, c, QStringLiteral("hi"), {}, {},
                                                                     0, 0, 0, {}, false, {});
    EXPECT_NE(a->guid, b->guid);
    EXPECT_EQ(KVMessageDBHelper::selectMessageListWithChatId(3, 0)->size(), 2);

    // The same text in the same millisecond: the insert fails, yet the record comes back and
    // the row shows it.
    const auto again = KVMessageItem::factoryAndInsertMessageWithMsgType(KVMessageTypeText, c, QStringLiteral("hi"),
                                                                         {}, {}, 0, 0, 0, {}, false, {});
    ASSERT_NE(again, nullptr);
    // The clock has not moved since b was made, so user, contact, type, time and text all agree
    // and the id must come out the same.
    EXPECT_EQ(again->guid, b->guid);
    EXPECT_EQ(KVMessageDBHelper::selectMessageListWithChatId(3, 0)->size(), 2);
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(3)->content, QStringLiteral("hi"));
}

// The first step makes a placeholder while recording runs and leaves the table alone. The second
// step completes that same object with path and duration, and only then stores it and updates the
// row.
TEST_F(StoreTest, VoiceMessageIsMadeInTwoSteps)
{
    signIn(5);
    testsupport::ManualClock clock;
    auto c = contact(6, 60);
    const auto placeholder = KVMessageItem::factoryRecordingAudioMessageWithContactItem(c);
    EXPECT_EQ(placeholder->audioStatus, KVAudioMessageStatusRecording);
    EXPECT_EQ(placeholder->msgType, KVMessageTypeVoice);
    // No file path is handed in at this step, so the id text ends in the word audio where the
    // picture's ended in its path.
    EXPECT_EQ(placeholder->guid, md5(QStringLiteral("5_6_3_5_%1_audio").arg(clock.nowMs())));
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(placeholder->guid), nullptr) << "not stored yet";
    // Id and time are copied out now because the second step returns the very same object;
    // comparing done with placeholder afterwards would compare the object with itself.
    const QString guid = placeholder->guid;
    const qint64 time = placeholder->msgTime;

    // Three seconds pass between the steps, so a second step that took a new time or built a new
    // id would fail the checks on guid and msgTime.
    clock.advance(3);
    const QString path = platform::Paths::home() + QStringLiteral("/Documents/5/VoiceRecord/rec.aac");
    const auto done = KVMessageItem::factorySendingAudioMessageWithAudioMsg(placeholder, c, path, 3);
    EXPECT_EQ(done.get(), placeholder.get());
    EXPECT_EQ(done->status, KVMessageStatusSending);
    EXPECT_EQ(done->audioStatus, KVAudioMessageStatusNormal);
    EXPECT_EQ(done->filename, QStringLiteral("rec.aac"));
    EXPECT_DOUBLE_EQ(done->duration, 3);
    EXPECT_EQ(done->guid, guid);
    EXPECT_EQ(done->msgTime, time);
    const auto stored = KVMessageDBHelper::selectMessageWithGuid(guid);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->filepath(), path);
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(60)->content, QStringLiteral("[语音]"));
}

TEST_F(StoreTest, OtherFactories)
{
    signIn(1);
    auto c = contact(2, 20);

    const auto date = KVMessageItem::factoryDateMessageWithDate(0);
    EXPECT_EQ(date->categoryType(), KVMessageCategoryTypeDate);
    // QDateTime compares moments, so this holds whatever time zone the factory gives the date.
    EXPECT_EQ(date->date, QDateTime(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc()));
    // The type stays plain text; only the category tells a date line from a real text message.
    EXPECT_EQ(date->msgType, KVMessageTypeText);
    EXPECT_TRUE(date->guid.isEmpty());

    const auto map = KVMessageItem::factoryAndInsertMapMessageWithContactItem(
        c, QString(), QStringLiteral("某路1号"), 120.1, 30.2, QJsonObject{{QStringLiteral("zoom"), 15}});
    EXPECT_EQ(map->msgType, KVMessageTypeLocation);
    // The address travels in filename, since a location message has no file to name.
    EXPECT_EQ(map->filename, QStringLiteral("某路1号"));
    EXPECT_EQ(KVMessageDBHelper::selectMessageWithGuid(map->guid)->contentParamer.value(QStringLiteral("zoom")).toInt(), 15);

    KVFilePickerDataItem picked;
    picked.filePath = QStringLiteral("/files/report.pdf");
    picked.fileName = QStringLiteral("report.pdf");
    picked.filesize = 4096;
    const auto file = KVMessageItem::factoryFileMessage(picked, c);
    EXPECT_EQ(file->msgType, KVMessageTypeFile);
    EXPECT_EQ(file->filesize, 4096);
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(20)->content, QStringLiteral("[文件]"));

    // A copy keeps what describes the file but drops what ties it to a chat: chat id 0, empty
    // guid, status back to queued.
    const auto copy = KVMessageItem::factoryMessageWithCopyMessage(file);
    EXPECT_EQ(copy->filename, QStringLiteral("report.pdf"));
    EXPECT_EQ(copy->chatId, 0);
    EXPECT_TRUE(copy->guid.isEmpty());
    EXPECT_EQ(copy->status, KVMessageStatusQueued);
    // A second object is made so that clearing the name leaves file intact for the forward below.
    auto nameless = std::make_shared<KVMessageItem>(*file);
    nameless->filename.clear();
    // With the name gone, the expected result equals the last part of the path /files/report.pdf.
    EXPECT_EQ(KVMessageItem::factoryMessageWithCopyMessage(nameless)->filename, QStringLiteral("report.pdf"));

    // Unlike a plain copy, a forward belongs to a chat at once (30, from the contact) and is
    // already stored under its own guid.
    const auto forward = KVMessageItem::factoryForwardMessage(file, contact(3, 30));
    EXPECT_EQ(forward->chatId, 30);
    EXPECT_EQ(forward->filepath(), QStringLiteral("/files/report.pdf"));
    EXPECT_NE(KVMessageDBHelper::selectMessageWithGuid(forward->guid), nullptr);

    const auto gift = KVMessageItem::factoryAndInsertStoreGiftMessageWithMsgType(
        KVMessageType(11), c, QString(), QStringLiteral("u"), QStringLiteral("g1"), QStringLiteral("get"));
    EXPECT_EQ(gift->giftId, QStringLiteral("g1"));
    // Type 11 has no label of its own, so the row falls back to the general text. It is the same
    // row that showed the file label above: the newest message replaces the preview.
    EXPECT_EQ(KVChatListDBHelper::selectChatListItemWithContactId(20)->content, QStringLiteral("未解析的消息类型"));
}

TEST_F(StoreTest, AssetMessagesTakeTheirSizeFromTheResolutionOrTheImage)
{
    signIn(1);
    QNAsset video;
    video.type = QNAssetTypeVideo;
    video.assetURL = QUrl(QStringLiteral("https://v.example/clips/a.mp4"));
    // No resolution is set on this asset, so width and height must come from the image, 320 by
    // 240.
    video.originImage = QImage(320, 240, QImage::Format_RGB32);
    video.fileSize = QStringLiteral("123456");
    video.fileName = QStringLiteral("a.mp4");
    const auto m = KVMessageItem::messageModelFromQNAsset(video);
    EXPECT_EQ(m->msgType, KVMessageTypeShortVideo);
    EXPECT_EQ(m->width, 320);
    EXPECT_EQ(m->height, 240);
    EXPECT_EQ(m->filesize, 123456);
    EXPECT_EQ(m->fileurl, QStringLiteral("https://v.example/clips/a.mp4"));
    // Only the end is compared, because the home folder in front of it differs from machine to
    // machine; the 1 is the signed-in user.
    EXPECT_TRUE(m->filepath().endsWith(QStringLiteral("/Documents/1/VideoRecorder/a.mp4"))) << m->filepath().toStdString();
    EXPECT_TRUE(m->guid.isEmpty());

    QNAsset picture;
    // The resolution wins over the 10 by 10 image, and its fractions are cut: 1080.7 gives 1080,
    // where rounding would give 1081.
    picture.originResolution = QSizeF(1080.7, 1920.2);
    picture.originImage = QImage(10, 10, QImage::Format_RGB32);
    const auto p = KVMessageItem::messageModelFromQNAsset(picture);
    EXPECT_EQ(p->msgType, KVMessageTypePicture);
    EXPECT_EQ(p->width, 1080);
    EXPECT_EQ(p->height, 1920);
    EXPECT_TRUE(p->filepath().isNull()) << "no URL, no path";
    // A path set on the asset itself is taken unchanged, even though the asset still has no URL.
    picture.setLocalFilePath(QStringLiteral("/tmp/own.png"));
    EXPECT_EQ(KVMessageItem::messageModelFromQNAsset(picture)->filepath(), QStringLiteral("/tmp/own.png"));
}
