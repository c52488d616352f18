#include "ChatLayersFixture.h"

#include "QNBaseMessageCell.h"
#include "QNOtherBaseMessageCell.h"

#include <functional>
#include <map>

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
