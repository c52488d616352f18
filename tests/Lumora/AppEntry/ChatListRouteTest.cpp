// The conversation list reached as the app reaches it: a tapped notification whose route names
// it, in the launched app against the in-process server.
#include "ShellFixture.h"

#include "KVChatListCell.h"
#include "KVChatListController.h"
#include "KVAccountManager.h"
#include "KVMessageDBHelper.h"
#include "QNBubbleButton.h"

#include <LumoraWire.h>
#include <TestSupport.h>

#include <platform/ui/Button.h>
#include <platform/ui/Label.h>

using testsupport::waitUntil;

TEST_F(ShellTest, ATappedNotificationOpensTheConversationListWhereASwipeReplies)
{
    ASSERT_TRUE(launchSignedIn());
    // The launch's refresh stores the service contact with its welcome message; waited for, so
    // that it cannot land after the tap below and count again.
    ASSERT_TRUE(waitUntil([] { return KVMessageDBHelper::selectMessageWithGuid(KVAccountWelcomeMessageGuid) != nullptr; }));
    service.serviceSend(uid, QJsonObject{{"type", "0"}, {"content", "您好，请问有什么可以帮您？"}});
    ASSERT_TRUE(waitUntil([] {
        const auto rows = KVChatListDBHelper::selectChatList();
        return rows && rows->size() == 1 && rows->first()->unReadCount == 2;
    }));

    push::Notification tapped;
    tapped.identifier = QStringLiteral("n");
    tapped.userInfo = {{"aps", QJsonObject{{"kvPush", QJsonObject{{"pushUrl", R"({"page":"KVChatListController"})"}}}}}};
    EXPECT_TRUE(push::LocalPushEngine::shared().open(tapped));
    auto *list = qobject_cast<KVChatListController *>(tab(0)->topViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(tab(0)->viewControllers().size(), 2);
    testsupport::drainEvents();
    platform::TableView *table = list->listTableView();
    table->layoutCells();
    auto *cell = qobject_cast<KVChatListCell *>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->contentLabel()->text().isEmpty());
    EXPECT_TRUE(cell->bombButton()->isVisibleTo(cell));

    // The row swiped open (the gesture itself is the table's), then its quick answer.
    table->showSwipeActionsForRowAtIndexPath({0, 0}, false);
    ASSERT_EQ(table->swipedIndexPath(), (platform::IndexPath{0, 0}));
    platform::Button *reply = nullptr;
    for (platform::Button *b : cell->swipeButtons())
        if (b->currentTitle() == QStringLiteral("回复:好的"))
            reply = b;
    ASSERT_NE(reply, nullptr);
    testsupport::tap(reply);
    // Cleared at the tap.
    EXPECT_EQ(KVChatListDBHelper::selectChatList()->first()->unReadCount, 0);

    auto sentReply = [&] {
        for (const auto &r : server->requestLog())
            if (r.method == QLatin1String(lumora::wire::method::kSendMessage) && r.uid == uid &&
                QJsonDocument::fromJson(r.body.value(QStringLiteral("content")).toString().toUtf8())
                        .object()
                        .value(QStringLiteral("content")) == QStringLiteral("好的"))
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(sentReply));
}
