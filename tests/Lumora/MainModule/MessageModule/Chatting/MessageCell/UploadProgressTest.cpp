// An upload that the server holds back: the bound picture cell shows the send manager's
// percentage, and rebinding after the send removes the shade.
#include "../../../../Pipeline/PipelineFixture.h"

#include "KVContactItem.h"
#include "KVFileManagerHelper.h"
#include "QNMessageOfImageCell.h"
#include "QNSendMessageManager.h"
#include "QNTableViewCellUtility.h"

#include <platform/Device.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <QRandomGenerator>

// Sends a real picture through the shared send manager while the server is slowed down, and binds
// a picture cell once the upload is partly done. After the delay is lifted and the message is
// stored as sent, the same cell is bound again. Both binds use the message as read from the
// database, which is also where the test learns that the send has ended.
class UploadProgressTest : public PipelineTest {
protected:
    void TearDown() override
    {
        // An ASSERT may end the test halfway, so the delay and the unfinished send are cleared
        // here, before the base class takes the rest down.
        server->setDelay(0, 0);
        QNSendMessageManager::shared().deleteAllSendMessage();
        PipelineTest::TearDown();
    }
};

TEST_F(UploadProgressTest, TheBoundCellShowsTheRunningUploadAndLosesItsShadeWhenSent)
{
    ASSERT_TRUE(connect());
    // A picture large enough to take many chunks, each held back a little.
    QImage noise(900, 900, QImage::Format_RGB32);
    // The fixed seed gives the same picture on every run. Random pixels hardly compress, so the
    // PNG stays near 900 * 900 * 3 bytes, about 2.4 MB.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate());
    const QString path = KVFileManagerHelper::imageDirectoryPathOfCurrentUser() + QStringLiteral("/big.png");
    ASSERT_TRUE(noise.save(path, "PNG"));

    auto m = std::make_shared<KVMessageItem>();
    m->chatId = chatId;
    m->fromId = uid;
    m->isMyMsg = true;
    m->msgType = KVMessageTypePicture;
    m->guid = QStringLiteral("held-picture");
    m->status = KVMessageStatusQueued;
    m->fileurl = QStringLiteral("(null)");
    m->filename = QStringLiteral("big.png");
    m->setFilepath(path);
    m->width = 900;
    m->height = 900;
    m->msgTime = 1700000000;
    // The message must be stored before it is sent, because it is looked up by its guid later on.
    ASSERT_TRUE(KVMessageDBHelper::insertMessage(m));
    auto contact = std::make_shared<KVContactItem>();
    contact->contactId = 10000;
    contact->groupId = chatId;
    KVChatListDBHelper::insertOrUpdateChatList(contact, m);

    // Set before the send, or the upload could be over before the first poll sees it.
    server->setDelay(1.0, 15);
    QNSendMessageManager &sender = QNSendMessageManager::shared();
    sender.sendMessage(m, 1);
    // The manager is shared, so the guid is checked as well as the percentage. The upper limit of
    // 0.9 leaves part of the upload to run while the cell is bound.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return sender.uploadGuid() == m->guid && sender.uploadPercent() > 0.05 && sender.uploadPercent() < 0.9; },
        30000));

    QNMessageOfImageCell cell;
    const auto stored = KVMessageDBHelper::selectMessageWithGuid(m->guid);
    ASSERT_TRUE(stored);
    // The upload goes on during the bind, so the cell's number is held between a reading before
    // and one after. The cast cuts decimals off: 0.378 becomes 37.
    const int before = int(sender.uploadPercent() * 100);
    cell.configChateMessageCell(stored, {0, 0}, 1, false);
    const int after = int(sender.uploadPercent() * 100);
    ASSERT_TRUE(cell.progressLabel() && cell.progressShadowView());
    EXPECT_GE(cell.currentPercentCount(), before);
    EXPECT_LE(cell.currentPercentCount(), after);
    EXPECT_GT(cell.currentPercentCount(), 0);
    EXPECT_EQ(cell.progressLabel()->text(), QStringLiteral("%1%").arg(cell.currentPercentCount()));
    EXPECT_EQ(cell.sendStatusLabel()->text(), QStringLiteral("发送中"));

    server->setDelay(0, 0);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            // The lookup may find nothing, so the result is tested before its status is read.
            const auto now = KVMessageDBHelper::selectMessageWithGuid(m->guid);
            return now && now->status == KVMessageStatusSuccess;
        },
        30000));
    const auto sent = KVMessageDBHelper::selectMessageWithGuid(m->guid);
    EXPECT_FALSE(QNSendMessageManager::messageHasNoUrl(*sent));
    cell.configChateMessageCell(sent, {0, 0}, 1, false);
    // The views must be gone, not just hidden, so the pointers themselves are checked.
    EXPECT_FALSE(cell.progressShadowView());
    EXPECT_FALSE(cell.progressLabel());
    EXPECT_FALSE(cell.sendStatusLabel());
}
