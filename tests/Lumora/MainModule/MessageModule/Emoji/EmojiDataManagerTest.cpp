// The emoji groups: the bundle's face and character lists, the recent rule over the store, the
// order of requests and updates, and the offered groups.
#include "../../../Store/StoreTestSupport.h"

#include "EmojiPanelTestSupport.h"
#include "KVEmojiDBHelper.h"
#include "QNEmojiDataManager.h"

#include <TestSupport.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

// A bundle folder of our own with the lists the test asks for (a null list: no file).
struct TestLists {
    QTemporaryDir dir;
    explicit TestLists(const std::optional<QStringList> &faces, const std::optional<QList<std::pair<QString, QString>>> &chars = {})
    {
        if (faces) {
            QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n");
            for (const QString &f : *faces)
                xml += QStringLiteral("<string>%1</string>\n").arg(f);
            write(QStringLiteral("FaceList.plist"), xml + QStringLiteral("</array>\n</plist>\n"));
        }
        if (chars) {
            QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n");
            for (const auto &[key, value] : *chars)
                xml += QStringLiteral("<key>%1</key><string>%2</string>\n").arg(key, value);
            write(QStringLiteral("EmojisList.plist"), xml + QStringLiteral("</dict>\n</plist>\n"));
        }
    }
    void write(const QString &name, const QString &text)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    platform::Bundle bundle() const { return platform::Bundle(dir.path()); }
};

QStringList faceTexts(int n)
{
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out << QStringLiteral("[f%1]").arg(i);
    return out;
}

QStringList names(const std::optional<QNEmojiList> &list)
{
    QStringList out;
    if (list)
        for (const QNEmojiPtr &e : *list)
            out << e->emojiName;
    return out;
}

QNEmojiPtr used(const QString &name, QNEmojiType type = QNEmojiTypeFace, const QString &path = {})
{
    auto e = std::make_shared<QNEmoji>();
    e->emojiName = name;
    e->type = type;
    e->setEmojiPath(path);
    return e;
}

struct EmojiData : StoreTest {
    testsupport::ManualClock clock;
    void SetUp() override
    {
        StoreTest::SetUp();
        signIn(7);
        ASSERT_TRUE(KVEmojiDBHelper::clearAllEmojis());
    }
    // Each name used once more than the one after it, so the list reads back in this order.
    void useInOrder(const QList<QNEmojiPtr> &emojis)
    {
        for (qsizetype i = 0; i < emojis.size(); ++i)
            for (qsizetype n = 0; n < emojis.size() - i; ++n) {
                clock.advance(1);
                ASSERT_TRUE(KVEmojiDBHelper::insertOneEmoji(emojis.at(i)));
            }
    }
    // Runs what the manager queued and what it handed to the main thread.
    static void settle(QNEmojiDataManager &manager)
    {
        manager.waitForQueue();
        testsupport::drainEvents();
    }
};

TEST_F(EmojiData, TheRecentListIsTheStoredRowsToppedUpWithFacesToSeven)
{
    struct Case {
        const char *name;
        int faces;
        QList<QNEmojiPtr> rows;
        QStringList recent;
    };
    const Case cases[] = {
        {"nothing used: the first seven faces", 9, {}, {"f1", "f2", "f3", "f4", "f5", "f6", "f7"}},
        {"nothing used, few faces: all of them", 3, {}, {"f1", "f2", "f3"}},
        {"three used, one the first face: the rows, then faces not among them",
         9,
         {used("f4"), used("f1"), used("x")},
         {"f4", "f1", "x", "f2", "f3", "f5", "f6"}},
        {"seven used: no face added",
         9,
         {used("a"), used("b"), used("c"), used("d"), used("e"), used("g"), used("h")},
         {"a", "b", "c", "d", "e", "g", "h"}},
        {"no faces at all: only the rows", 0, {used("a")}, {"a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(KVEmojiDBHelper::clearAllEmojis());
        useInOrder(c.rows);
        TestLists lists(faceTexts(c.faces), QList<std::pair<QString, QString>>{});
        QNEmojiDataManager manager(lists.bundle());
        QNEmojiGroupList delivered;
        manager.emojiGroupDataByUserID(QStringLiteral("7"), 1, [&](const QNEmojiGroupList &g) { delivered = g; });
        settle(manager);
        ASSERT_EQ(delivered.size(), 1);
        EXPECT_EQ(names(delivered.first()->recentData), c.recent);
        // A topped-up face is the face group's own entry.
        if (c.faces > 0 && c.rows.isEmpty()) {
            EXPECT_EQ(delivered.first()->recentData->first(), delivered.first()->data->first());
        }
    }
}

TEST_F(EmojiData, TheFaceGroupHoldsTheListsInOrderAndACharacterShowsTodaysCharacter)
{
    TestLists lists(QStringList{"[微笑]", "[OK]", "[x]"},
                    QList<std::pair<QString, QString>>{{"10", "🎉"}, {"2", "😂"}, {"1", "😀"}});
    // A character used when its key held another character.
    useInOrder({used("2", QNEmojiTypeImage, QStringLiteral("☹")), used("OK")});
    QNEmojiDataManager manager(lists.bundle());
    QNEmojiGroupList delivered;
    manager.emojiGroupDataByUserID(QStringLiteral("7"), 2, [&](const QNEmojiGroupList &g) { delivered = g; });
    EXPECT_TRUE(delivered.isEmpty()) << "delivered on the main queue, not at once";
    EXPECT_EQ(manager.userID(), "7");
    EXPECT_EQ(manager.chatType(), 2);
    settle(manager);
    ASSERT_EQ(delivered.size(), 1);
    const QNEmojiGroupPtr face = delivered.first();
    EXPECT_EQ(face->type, 0);
    EXPECT_EQ(face->groupID, "0");
    EXPECT_EQ(face->groupIcon, "icon_chat_input_emoji_bar_face");
    EXPECT_EQ(face->groupIconHigh, "icon_chat_input_emoji_bar_face");
    // Faces: their names without the brackets, type 0, group "1".
    EXPECT_EQ(names(face->data), (QStringList{"微笑", "OK", "x"}));
    for (const QNEmojiPtr &e : *face->data) {
        EXPECT_EQ(e->type, QNEmojiTypeFace);
        EXPECT_EQ(e->groupID, "1");
    }
    // Characters by the number of their key.
    EXPECT_EQ(names(face->emojiData), (QStringList{"1", "2", "10"}));
    QStringList shown;
    for (const QNEmojiPtr &e : *face->emojiData) {
        EXPECT_EQ(e->type, QNEmojiTypeImage);
        shown << e->emojiPath();
    }
    EXPECT_EQ(shown, (QStringList{"😀", "😂", "🎉"}));
    EXPECT_EQ(manager.emojiCache().value("10"), "🎉");
    // The stored character row shows the list's character for its key.
    ASSERT_EQ(names(face->recentData), (QStringList{"2", "OK", "微笑", "x"}));
    EXPECT_EQ(face->recentData->first()->emojiPath(), "😂");
}

TEST_F(EmojiData, ManagersOfOneBundleAskingAtOnceShareItsLists)
{
    TestLists lists(faceTexts(9), QList<std::pair<QString, QString>>{{"2", "😂"}, {"1", "😀"}});
    QNEmojiDataManager first(lists.bundle()), second(lists.bundle());
    QNEmojiGroupList fromFirst, fromSecond;
    // Both queues read at the same time.
    first.emojiGroupDataByUserID("7", 1, [&](const QNEmojiGroupList &g) { fromFirst = g; });
    second.emojiGroupDataByUserID("7", 1, [&](const QNEmojiGroupList &g) { fromSecond = g; });
    settle(first);
    settle(second);
    ASSERT_EQ(fromFirst.size(), 1);
    ASSERT_EQ(fromSecond.size(), 1);
    EXPECT_NE(fromFirst.first(), fromSecond.first()) << "each manager has its own group";
    EXPECT_EQ(names(fromFirst.first()->data), names(fromSecond.first()->data));
    EXPECT_EQ(names(fromSecond.first()->emojiData), (QStringList{"1", "2"}));
    // One reading of the bundle: the same entries.
    ASSERT_EQ(fromFirst.first()->data->size(), 9);
    for (qsizetype i = 0; i < 9; ++i) {
        EXPECT_EQ(fromFirst.first()->data->at(i), fromSecond.first()->data->at(i)) << i;
    }
}

TEST_F(EmojiData, MissingListsGiveEmptyListsAndTheGroupIsStillHandedOut)
{
    struct Case {
        const char *name;
        bool faces;
        bool chars;
    };
    for (const Case &c : {Case{"no lists", false, false}, Case{"no characters", true, false}, Case{"no faces", false, true}}) {
        SCOPED_TRACE(c.name);
        TestLists lists(c.faces ? std::optional<QStringList>(faceTexts(2)) : std::nullopt,
                        c.chars ? std::optional<QList<std::pair<QString, QString>>>(QList<std::pair<QString, QString>>{{QStringLiteral("1"), QStringLiteral("😀")}}) : std::nullopt);
        QNEmojiDataManager manager(lists.bundle());
        QNEmojiGroupList delivered;
        manager.emojiGroupDataByUserID({}, 0, [&](const QNEmojiGroupList &g) { delivered = g; });
        settle(manager);
        ASSERT_EQ(delivered.size(), 1);
        ASSERT_TRUE(delivered.first()->data && delivered.first()->emojiData && delivered.first()->recentData);
        EXPECT_EQ(delivered.first()->data->size(), c.faces ? 2 : 0);
        EXPECT_EQ(delivered.first()->emojiData->size(), c.chars ? 1 : 0);
        EXPECT_EQ(delivered.first()->recentData->size(), c.faces ? 2 : 0);
    }
}

TEST_F(EmojiData, UpdatesRunInTheOrderAskedAndReportToTheLastRequestsCompletion)
{
    TestLists lists(faceTexts(9), QList<std::pair<QString, QString>>{});
    QNEmojiDataManager manager(lists.bundle());
    QStringList log;

    // Before any request: the face group takes the list, the array stays empty, no one is told.
    useInOrder({used("f9")});
    manager.updateRecentEmoji();
    settle(manager);
    EXPECT_TRUE(manager.emojiGroupArray().isEmpty());
    const QNEmojiGroupPtr face = manager.defaultFaceGroup();
    EXPECT_EQ(names(face->recentData).value(0), "f9");

    // Two screens ask; a use is recorded between a request and an update asked at once, and
    // the update (asked after) reads it, reporting to the second screen.
    manager.emojiGroupDataByUserID("7", 1, [&](const QNEmojiGroupList &g) { log << "first:" + names(g.first()->recentData).first(); });
    manager.emojiGroupDataByUserID("7", 1, [&](const QNEmojiGroupList &g) { log << "second:" + names(g.first()->recentData).first(); });
    settle(manager);
    useInOrder({used("f5")});
    useInOrder({used("f5")}); // now used more often than f9
    manager.updateRecentEmoji();
    manager.updateRecentEmoji();
    settle(manager);
    EXPECT_EQ(log, (QStringList{"first:f9", "second:f9", "second:f5", "second:f5"}));
    // The same shared group throughout, first in the array; each update gave it a new list.
    ASSERT_EQ(manager.emojiGroupArray().size(), 1);
    EXPECT_EQ(manager.emojiGroupArray().first(), face);
    EXPECT_EQ(manager.defaultFaceGroup(), face);
}

TEST_F(EmojiData, AListHandedOutIsNeverChangedByALaterUpdate)
{
    TestLists lists(faceTexts(9), QList<std::pair<QString, QString>>{});
    QNEmojiDataManager manager(lists.bundle());
    QNEmojiGroupList delivered;
    manager.emojiGroupDataByUserID("7", 1, [&](const QNEmojiGroupList &g) { delivered = g; });
    settle(manager);
    const QNEmojiList before = *delivered.first()->recentData;
    useInOrder({used("f3")});
    manager.updateRecentEmoji();
    settle(manager);
    EXPECT_EQ(names(before), (QStringList{"f1", "f2", "f3", "f4", "f5", "f6", "f7"}));
    EXPECT_EQ(names(delivered.first()->recentData), (QStringList{"f3", "f1", "f2", "f4", "f5", "f6", "f7"}));
}

TEST_F(EmojiData, TheOfferedGroupsAndTheMorePanelItems)
{
    TestLists lists(faceTexts(3), QList<std::pair<QString, QString>>{});
    QImage game(8, 8, QImage::Format_ARGB32);
    game.fill(Qt::red);
    ASSERT_TRUE(game.save(lists.dir.filePath(QStringLiteral("周末活动.png"))));
    QNEmojiDataManager manager(lists.bundle());

    const QNEmojiGroupPtr fun = manager.defaultFunGroup();
    EXPECT_EQ(fun, manager.defaultFunGroup()) << "built once";
    EXPECT_EQ(fun->type, 3);
    EXPECT_EQ(fun->groupID, "2");
    EXPECT_EQ(fun->groupIcon, "icon_chat_input_emoji_bar_fun");
    EXPECT_EQ(names(fun->data),
              (QStringList{"剪刀石头布", "1点", "单身活动", "周末活动", "情侣约会", "谁做家务", "罚酒游戏", "大冒险游戏"}));
    for (qsizetype i = 0; i < fun->data->size(); ++i) {
        EXPECT_EQ(fun->data->at(i)->type, QNEmojiTypeFunSticker);
        EXPECT_EQ(fun->data->at(i)->groupID, "3");
        EXPECT_EQ(fun->data->at(i)->emojiID, QString::number(i + 1));
    }
    EXPECT_EQ(fun->data->at(3)->emojiPath(), lists.dir.filePath(QStringLiteral("周末活动.png")));
    EXPECT_TRUE(fun->data->at(0)->emojiPath().isEmpty()) << "no such picture in this bundle";

    const QNEmojiGroupPtr monkey = manager.autoMonkeyGroup();
    EXPECT_EQ(monkey, manager.autoMonkeyGroup());
    EXPECT_EQ(monkey->type, 2);
    EXPECT_EQ(monkey->groupIcon, "icon_chat_input_emoji_bar_monkey");
    EXPECT_FALSE(monkey->data.has_value() && !monkey->data->isEmpty());

    const QNEmojiGroupPtr collect = QNEmojiDataManager::configCollectEmojiGroup();
    EXPECT_NE(collect, QNEmojiDataManager::configCollectEmojiGroup()) << "a new group each time";
    EXPECT_EQ(collect->type, 4);
    EXPECT_EQ(collect->groupID, "3");
    EXPECT_EQ(collect->groupIcon, "icon_chat_input_emoji_bar_collect");
    ASSERT_EQ(collect->data->size(), 1);
    EXPECT_EQ(collect->data->first()->type, QNEmojiTypeCollectAdd);
    EXPECT_EQ(collect->data->first()->groupID, "0");

    // With no groups handed out, the collect update does nothing.
    int told = 0;
    manager.updateCollectEmoji();
    settle(manager);
    EXPECT_TRUE(manager.emojiGroupArray().isEmpty());
    // With the face group out, the last group (the face group) becomes a collect group.
    QNEmojiGroupList latest;
    manager.emojiGroupDataByUserID("7", 1, [&](const QNEmojiGroupList &g) {
        ++told;
        latest = g;
    });
    settle(manager);
    ASSERT_EQ(told, 1);
    manager.updateCollectEmoji();
    settle(manager);
    EXPECT_EQ(told, 2);
    ASSERT_EQ(latest.size(), 1);
    EXPECT_EQ(latest.first()->type, 4);
    EXPECT_EQ(manager.emojiGroupArray(), latest);

    // The private-circle read: the face group with the recent list read now.
    useInOrder({used("f2")});
    const QNEmojiGroupPtr face = manager.configPrivateCircleEmojiData();
    EXPECT_EQ(face->type, 0);
    EXPECT_EQ(names(face->recentData), (QStringList{"f2", "f1", "f3"}));

    manager.configMoreMenuViewDataSource(1, true);
    QStringList more;
    for (const auto &item : manager.moreMenuDataSource())
        more << QStringLiteral("%1 %2").arg(item->title).arg(item->type);
    EXPECT_EQ(more, (QStringList{"图片 0", "拍摄 2", "文件 1", "位置 3"}));
}

// The panel bound to the app's own groups while the recent list is read again and again in
// the background: every tap delivers the very item its cell shows, and the taps are recorded as
// uses, which the next reads pick up.
struct TapRecorder : QNEmojiMenuViewDelegate {
    QList<QNEmojiPtr> chosen;
    void emojiKeyboardDidSelectedEmojiItem(QNEmojiMenuView *, const QNEmojiPtr &emoji) override
    {
        chosen << emoji;
        KVEmojiDBHelper::insertOneEmoji(emoji);
    }
};

// A read that arrives while a finger rests on the page reloads it under the finger: the cell
// pressed may be handed another item, or hidden parts of it shown (a face cell reused for a
// character). The tap still comes, once, with the item under the finger when it lifts.
TEST_F(EmojiData, RecentUpdatesInALoopNeverChangeWhatABoundPageShowsOrDelivers)
{
    QNEmojiDataManager manager; // the app's bundle
    QNEmojiMenuView panel;
    TapRecorder recorder;
    panel.setDelegate(&recorder);
    panel.setFrame(QRectF(0, 0, 375, 240));
    panel.show();
    manager.emojiGroupDataByUserID("7", 1, [&](const QNEmojiGroupList &groups) { panel.setEmojiGroupData(groups); });
    settle(manager);
    ASSERT_TRUE(emojitest::facePage(&panel));
    int taps = 0;
    QPoint lastTap(-1, -1);
    for (int round = 0; round < 40; ++round) {
        // Several reads asked; some arrive while the page is scrolled and tapped.
        manager.updateRecentEmoji();
        manager.updateRecentEmoji();
        QNEmojiScrollFaceCell *page = emojitest::facePage(&panel);
        ASSERT_TRUE(page);
        platform::CollectionView *grid = page->collectionView();
        const double maxY = qMax(0.0, grid->contentSize().height() - grid->height());
        grid->setContentOffset(QPointF(0, (round % 5) * maxY / 4));
        if (round % 3 == 0)
            testsupport::drainEvents();
        // The cells wholly on screen and clear of the delete key.
        QList<QNEmojiBaseCell *> shown;
        for (QNEmojiBaseCell *c : emojitest::shownItems(grid)) {
            const QRectF inContent = grid->contentGeometry(c);
            if (grid->visibleContentRect().contains(inContent) &&
                !inContent.translated(-grid->contentOffset()).intersects(page->deleteButton()->frame()))
                shown << c;
        }
        ASSERT_FALSE(shown.isEmpty());
        QNEmojiBaseCell *cell = shown.at((round * 7) % shown.size());
        // Two presses on one spot in a row would make a double click: the next cell then.
        if (cell->mapToGlobal(cell->rect().center()) == lastTap)
            cell = shown.at((round * 7 + 1) % shown.size());
        lastTap = cell->mapToGlobal(cell->rect().center());
        ASSERT_TRUE(cell->emojiItem());
        const QPointF finger = cell->mapTo(grid, cell->rect().center());
        testsupport::press(grid, finger);
        // The reads that came while the press was handled may have reloaded the page: the item
        // is the one under the finger now, when it lifts.
        const std::optional<platform::IndexPath> under = grid->indexPathForItemAtPoint(finger + grid->contentOffset());
        ASSERT_TRUE(under) << "round " << round;
        auto *underCell = qobject_cast<QNEmojiBaseCell *>(grid->cellForItemAtIndexPath(*under));
        ASSERT_TRUE(underCell) << "round " << round;
        const QNEmojiPtr expected = underCell->emojiItem();
        ASSERT_TRUE(expected);
        testsupport::release(grid, finger);
        ++taps;
        ASSERT_EQ(recorder.chosen.size(), taps) << "round " << round << " cell at " << grid->contentGeometry(cell).top() << " offset "
                                                << grid->contentOffset().y() << " of " << grid->contentSize().height();
        EXPECT_EQ(recorder.chosen.last(), expected) << "round " << round;
    }
    settle(manager);
    // The face used most comes first once the reads have caught up.
    QNEmojiScrollFaceCell *page = emojitest::facePage(&panel);
    ASSERT_TRUE(page);
    const QNEmojiList recent = page->dataSource().value(0);
    ASSERT_FALSE(recent.isEmpty());
    const auto rows = KVEmojiDBHelper::selectRecentEmojis();
    ASSERT_TRUE(rows && !rows->isEmpty());
    EXPECT_EQ(recent.first()->emojiName, rows->first()->emojiName);
    panel.setDelegate(nullptr);
}

} // namespace
