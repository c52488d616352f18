#pragma once

// The chat screen against the in-process server: signed in over a live channel, on the manual
// clock. Tear-down closes the screen before the channel goes and leaves no queued send behind
// for the next test.
#include "../../../Pipeline/PipelineFixture.h"
#include "../../../Pipeline/StepWhileNoRequestWaits.h"

#include "ChatScreenFixture.h"
#include "QNMT_BaseChatController.h"
#include "QNSendMessageManager.h"

#include <TestSupport.h>
#include <platform/Clock.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QUrl>

#include <functional>

class ServerChatTest : public PipelineTest, public ChatScreenFixture {
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        ASSERT_TRUE(connect());
        clock.advance(0);
        now = qint64(platform::Clock::now());
    }
    void TearDown() override
    {
        closeScreen();
        QNSendMessageManager::shared().deleteAllSendMessage();
        PipelineTest::TearDown();
    }
    // Runs the clock by `step` (while no request waits for its reply) and the loop, with the
    // chat's background work, until the condition holds.
    bool until(const std::function<bool()> &condition, double step = 0.05, int boundMs = 15000)
    {
        return testsupport::waitUntil([&] {
            stepWhileNoRequestWaits(clock, step);
            QNMT_BaseChatController::waitForBackgroundWork();
            return condition();
        }, boundMs);
    }
    // The customer-service conversation opened from the conversation list; its row is made
    // unless the service's messages made it already.
    void openFromList(bool rowStored = false) { ChatScreenFixture::openFromList(chatId, now, rowStored); }

    // The server's stored file behind an address it gave out.
    QString serverFileOf(const QString &url)
    {
        const QString name = QUrl(url).fileName();
        QDirIterator it(server->config().filesFolder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFileInfo(path).fileName() == name)
                return path;
        }
        return {};
    }

    qint64 now = 0; // the clock at set-up, in seconds
};
