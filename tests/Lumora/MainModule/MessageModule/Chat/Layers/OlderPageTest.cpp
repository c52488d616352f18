#include "ChatLayersFixture.h"

#include "QNBaseMessageCell.h"
#include "QNOtherBaseMessageCell.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

// The record a row's cell shows.
KVMessageItemPtr shownMessage(platform::TableViewCell *cell)
{
    if (auto *bubble = qobject_cast<QNBaseMessageCell *>(cell))
        return bubble->message();
    if (auto *other = qobject_cast<QNOtherBaseMessageCell *>(cell))
        return other->message();
    return nullptr;
}

} // namespace

class OlderPageTest : public ChatLayersTest {
protected:
    platform::TableView *table() const { return screen->messageTableView(); }

    // The reading position as a drag inside the top band leaves it (the snapshot a page keeps).
    void readAt(double y)
    {
        screen->setIsFirstLoadData(false);
        table()->setContentOffset(QPointF(0, y));
        ASSERT_DOUBLE_EQ(table()->contentOffset().y(), y);
    }

    // Every row as tall as the layer measures its record now, every cell on screen showing its
    // row's record.
    void expectTableShowsMessageArray()
    {
        const QList<KVMessageItemPtr> &rows = screen->messageArray();
        ASSERT_EQ(table()->numberOfRowsInSection(0), rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_DOUBLE_EQ(table()->rectForRowAtIndexPath({0, i}).height(),
                             screen->heightForRowAtIndexPath(table(), {0, i}));
        }
        const QList<platform::IndexPath> visible = table()->indexPathsForVisibleRows();
        ASSERT_FALSE(visible.isEmpty());
        for (const platform::IndexPath &ip : visible) {
            SCOPED_TRACE(ip.row);
            EXPECT_EQ(shownMessage(table()->cellForRowAtIndexPath(ip)), rows.at(ip.row));
        }
    }
};

TEST_F(OlderPageTest, AnOlderPageKeepsTheRowsOnScreenWithTheirCellsExactly36PointsLower)
{
    openScreen(page(60, 0));
    readAt(300);
    const double y = table()->contentOffset().y();
    const double before = table()->contentSize().height();
    // What is on screen: each record with its cell and where it shows.
    struct OnScreen {
        platform::TableViewCell *cell;
        double top;
    };
    std::map<const KVMessageItem *, OnScreen> shown;
    for (const platform::IndexPath &ip : table()->indexPathsForVisibleRows()) {
        shown[screen->messageArray().at(ip.row).get()] = {table()->cellForRowAtIndexPath(ip),
                                                          table()->rectForRowAtIndexPath(ip).top() - y};
    }
    ASSERT_GT(shown.size(), 3u);

    const QList<KVMessageItemPtr> older = page(20, -20 * 60 - 1000);
    double olderHeight = 0;
    screen->messageArray() = older + screen->messageArray();
    for (qsizetype i = 0; i < older.size(); ++i)
        olderHeight += screen->heightForRowAtIndexPath(table(), {0, i});
    screen->getMoreMsgDoneWithNeedRemeberContentOffset(false);

    EXPECT_DOUBLE_EQ(table()->contentSize().height(), before + olderHeight);
    EXPECT_DOUBLE_EQ(table()->contentOffset().y(), y + olderHeight - 36);
    expectTableShowsMessageArray();
    // The rows read before are still there, each by the same cell, 36 points lower.
    const double now = table()->contentOffset().y();
    for (const platform::IndexPath &ip : table()->indexPathsForVisibleRows()) {
        const auto it = shown.find(screen->messageArray().at(ip.row).get());
        if (it == shown.end())
            continue; // came on screen with the 36 points
        SCOPED_TRACE(ip.row);
        EXPECT_EQ(table()->cellForRowAtIndexPath(ip), it->second.cell);
        EXPECT_DOUBLE_EQ(table()->rectForRowAtIndexPath(ip).top() - now, it->second.top + 36);
        shown.erase(it);
    }
    EXPECT_LE(shown.size(), 1u) << "rows that left at the bottom";

    // A second page on top of the first works the same way.
    readAt(300);
    const double before2 = table()->contentSize().height();
    screen->messageArray() = page(20, -100000) + screen->messageArray();
    screen->getMoreMsgDoneWithNeedRemeberContentOffset(false);
    const double grown = table()->contentSize().height() - before2;
    ASSERT_GT(grown, 0);
    EXPECT_DOUBLE_EQ(table()->contentOffset().y(), 300 + grown - 36);
    expectTableShowsMessageArray();
}

TEST_F(OlderPageTest, RowsChangedBehindTheTablesBackAreReloadedWithThePage)
{
    // A long text is taller than the short ones around it: a row kept with its old height shows.
    const QString longText = QString(400, QChar(u'长'));
    struct Case {
        const char *name;
        std::function<void(ChatLayersScreen &)> change;
    };
    const Case cases[] = {
        {"a row replaced by another record",
         [&](ChatLayersScreen &s) {
             KVMessageItemPtr replacement = message(45 * 60 + 1);
             replacement->content = longText;
             s.messageArray()[45] = replacement;
         }},
        {"a row appended at the end",
         [&](ChatLayersScreen &s) {
             KVMessageItemPtr last = message(61 * 60);
             last->content = longText;
             s.messageArray().append(last);
         }},
        {"a record changed while a delayed reload is due",
         [&](ChatLayersScreen &s) {
             s.messageArray()[45]->content = longText;
             s.reloadMyTabel();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openScreen(page(60, 0));
        readAt(300);
        const double y = table()->contentOffset().y();
        const double before = table()->contentSize().height();
        c.change(*screen);
        screen->messageArray() = page(20, -20 * 60 - 1000) + screen->messageArray();
        screen->getMoreMsgDoneWithNeedRemeberContentOffset(false);
        expectTableShowsMessageArray();
        EXPECT_DOUBLE_EQ(table()->contentOffset().y(), y + table()->contentSize().height() - before - 36);
        closeScreen();
    }
}

TEST_F(OlderPageTest, DraggingUpThroughSeveralPagesMovesTheContentByEachDragAndSkipsNoMessage)
{
    // Three older pages, a day apart, come in while a finger drags the table towards them, as
    // the store's answer comes a turn of the loop after the request.
    openScreen(page(20, 0));
    screen->setIsFirstLoadData(false);
    platform::TableView *t = table();
    // At the end of the conversation, its last row above the input bar.
    t->setContentOffset(QPointF(0, std::max(0.0, t->contentSize().height() - t->height() + t->contentInset().bottom)));
    QList<QList<KVMessageItemPtr>> older;
    for (int day = 1; day <= 3; ++day)
        older << page(20, -day * 86400);
    bool requested = false;
    screen->onFreshMoreMessages = [&] { requested = true; };
    qsizetype arrived = 0;

    // The rows wholly on screen, and where each shows.
    const auto onScreen = [&] {
        std::map<const KVMessageItem *, double> shown;
        const double y = t->contentOffset().y();
        const double bottom = y + t->height() - t->contentInset().bottom;
        for (const platform::IndexPath &ip : t->indexPathsForVisibleRows()) {
            const QRectF r = t->rectForRowAtIndexPath(ip);
            if (r.top() >= y && r.bottom() <= bottom)
                shown[screen->messageArray().at(ip.row).get()] = r.top() - y;
        }
        return shown;
    };
    std::set<const KVMessageItem *> seen;
    constexpr double kStep = 100;
    int steps = 0;
    // Drags go on while a page is to come and the content has a drag's length above the screen.
    for (; steps < 200 && (arrived < older.size() || t->contentOffset().y() >= kStep); ++steps) {
        SCOPED_TRACE(steps);
        const std::map<const KVMessageItem *, double> before = onScreen();
        ASSERT_FALSE(before.empty());
        for (const auto &entry : before)
            seen.insert(entry.first);
        bool pageCame = false;
        // The finger moves down the screen in five moves, resting before it lifts.
        const QPointF from(180, 150);
        testsupport::press(t, from);
        for (int i = 1; i <= 5; ++i) {
            clock->advance(0.016);
            testsupport::moveTouch(t, from + QPointF(0, kStep * i / 5));
            if (requested && arrived < older.size()) {
                // The page arrives at the head while the finger is down.
                requested = false;
                pageCame = true;
                screen->messageArray() = older.at(arrived++) + screen->messageArray();
                screen->getMoreMsgDoneWithNeedRemeberContentOffset(false);
            }
        }
        clock->advance(0.2);
        testsupport::release(t, from + QPointF(0, kStep));
        clock->advance(1.0);
        testsupport::drainEvents();

        // Every row that stayed on screen moved down by the drag's length (and by the 36
        // points the layer adds when it keeps the position for a page).
        const std::map<const KVMessageItem *, double> after = onScreen();
        const double expected = kStep + (pageCame ? 36 : 0);
        int kept = 0;
        for (const auto &[row, top] : before) {
            const auto it = after.find(row);
            if (it == after.end())
                continue;
            ++kept;
            EXPECT_DOUBLE_EQ(it->second - top, expected);
        }
        // The rows at the top before the drag are still on screen after it: nothing was skipped.
        EXPECT_GT(kept, 0);
    }
    for (const auto &entry : onScreen())
        seen.insert(entry.first);
    // The last bit above, shown without a drag.
    t->setContentOffset(QPointF(0, 0));
    for (const auto &entry : onScreen())
        seen.insert(entry.first);
    EXPECT_EQ(arrived, older.size());
    EXPECT_LT(steps, 200);
    // Every message of every page showed on screen at some step.
    for (const KVMessageItemPtr &m : screen->messageArray()) {
        if (m->categoryType() == KVMessageCategoryTypeDate)
            continue;
        EXPECT_TRUE(seen.count(m.get())) << m->guid.toStdString();
    }
}
