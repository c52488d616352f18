#include "ChatLayersFixture.h"

#include "QNBaseMessageCell.h"
#include "QNOtherBaseMessageCell.h"

#include <platform/ui/Animation.h>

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
    // Older pages, a day apart, come in while a finger drags the table towards them, as the
    // store's or the server's answer comes some turns of the loop after the request: under the
    // finger as it starts or halfway, twice in one drag, while the finger pulls the table past
    // its top, or once the finger has flicked and let go and the table glides on (past the top,
    // too). Each puts the table at the reading position last kept, moved down by the page's
    // height less 36: the position of the last scroll inside the top band, or of the first one
    // past the top (before the spinner header went in). Where that is where the table stands
    // as the page lands, the rows on screen stay where they are, 36 points lower.
    enum class Landing { Start, Middle, Twice, PastTop, Gliding };
    struct Case {
        const char *name;
        double length; // of each drag, down the screen
        Landing landing;
        int pageSize; // messages per older page
    };
    const Case cases[] = {
        {"100-point drags, the page as the drag starts", 100, Landing::Start, 20},
        {"250-point drags, the page as the drag starts", 250, Landing::Start, 20},
        {"350-point drags, the page as the drag starts", 350, Landing::Start, 20},
        {"500-point drags, the page as the drag starts", 500, Landing::Start, 20},
        {"250-point drags, the page halfway", 250, Landing::Middle, 20},
        {"350-point drags, the page halfway", 350, Landing::Middle, 20},
        {"500-point drags, the page halfway", 500, Landing::Middle, 20},
        {"350-point drags, two short pages in one drag", 350, Landing::Twice, 3},
        {"500-point drags, two short pages in one drag", 500, Landing::Twice, 3},
        {"350-point drags, the page while the finger pulls past the top", 350, Landing::PastTop, 20},
        {"500-point drags, the page while the finger pulls past the top", 500, Landing::PastTop, 20},
        {"350-point flicks, the page while the table glides", 350, Landing::Gliding, 20},
        {"500-point flicks, the page while the table glides", 500, Landing::Gliding, 20},
    };
    constexpr int kMoves = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The glide is animated on the clock.
        platform::Animation::setAnimationsEnabled(c.landing == Landing::Gliding);
        openScreen(page(20, 0));
        screen->setIsFirstLoadData(false);
        platform::TableView *t = table();
        // At the end of the conversation, its last row above the input bar.
        t->setContentOffset(
            QPointF(0, std::max(0.0, t->contentSize().height() - t->height() + t->contentInset().bottom)));
        QList<QList<KVMessageItemPtr>> older;
        for (int day = 1; day <= 4; ++day)
            older << page(c.pageSize, -day * 86400);
        bool requested = false;
        screen->onFreshMoreMessages = [&] { requested = true; };
        qsizetype arrived = 0;
        // The reading position the layer keeps, as the scrolls that keep it went by.
        QPointF keptOffset(0, -1e9);
        double keptHeight = 0;
        screen->beforeScroll = [&](platform::ScrollView *v) {
            if (v != t || screen->isNoMoreChatMsg())
                return;
            const double y = v->contentOffset().y();
            const bool band = y > 0 && y < 500 && !screen->isFirstLoadData();
            if (band || (y <= -1 && !screen->isMeetFreshRequire())) {
                keptOffset = v->contentOffset();
                keptHeight = v->contentSize().height();
            }
        };
        int landedWhereKept = 0;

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
        // Every row shown before and after moved by `expected` (none when no row stayed).
        const auto expectMoved = [&](const std::map<const KVMessageItem *, double> &before, double expected,
                                     const char *what) {
            const std::map<const KVMessageItem *, double> after = onScreen();
            int kept = 0;
            for (const auto &[row, top] : before) {
                const auto it = after.find(row);
                if (it == after.end())
                    continue;
                ++kept;
                // (A glide leaves fractions of a point.)
                EXPECT_NEAR(it->second - top, expected, 1e-6) << what;
            }
            return kept;
        };
        // A page given when asked for: true when one came.
        const auto landPage = [&] {
            if (!requested || arrived >= older.size())
                return false;
            requested = false;
            const std::map<const KVMessageItem *, double> before = onScreen();
            SCOPED_TRACE(QStringLiteral("landing at %1").arg(t->contentOffset().y()).toStdString());
            const bool whereKept = keptOffset == t->contentOffset() && keptHeight == t->contentSize().height();
            const QPointF kept = keptOffset;
            const double keptH = keptHeight;
            screen->messageArray() = older.at(arrived++) + screen->messageArray();
            screen->getMoreMsgDoneWithNeedRemeberContentOffset(false);
            EXPECT_NEAR(t->contentOffset().y(), kept.y() + t->contentSize().height() - keptH - 36, 1e-6);
            testsupport::drainEvents();
            if (whereKept) {
                ++landedWhereKept;
                expectMoved(before, 36, "a page landing where the position was kept");
            }
            return true;
        };
        // Within the content's ends, the rows follow the finger exactly.
        const auto inBounds = [&] {
            const double y = t->contentOffset().y();
            return y >= 0 && y <= t->maximumContentOffset().y();
        };

        std::set<const KVMessageItem *> seen;
        int steps = 0, mostPagesInADrag = 0, pagesInAGlide = 0;
        // Drags go on while a page is to come and the content has a drag's length above the screen.
        for (; steps < 100 && (arrived < older.size() || t->contentOffset().y() >= c.length); ++steps) {
            SCOPED_TRACE(steps);
            const std::map<const KVMessageItem *, double> before = onScreen();
            ASSERT_FALSE(before.empty());
            for (const auto &entry : before)
                seen.insert(entry.first);
            int pagesCame = 0;
            const int keptBefore = landedWhereKept;
            bool pastTop = false;
            const QPointF from(180, 150);
            testsupport::press(t, from);
            for (int i = 1; i <= kMoves; ++i) {
                SCOPED_TRACE(i);
                clock->advance(0.016);
                const bool wasDragging = t->isDragging() && inBounds();
                const std::map<const KVMessageItem *, double> prior = onScreen();
                testsupport::moveTouch(t, from + QPointF(0, c.length * i / kMoves));
                if (wasDragging && inBounds())
                    expectMoved(prior, c.length / kMoves, "a move of the finger");
                for (const auto &entry : onScreen())
                    seen.insert(entry.first);
                const bool land = (c.landing == Landing::Start && i == 1) || (c.landing == Landing::Middle && i == kMoves / 2)
                                  || (c.landing == Landing::Twice && i >= 2 && pagesCame < 2)
                                  || (c.landing == Landing::PastTop && t->contentOffset().y() < -20);
                if (land && landPage())
                    ++pagesCame;
                pastTop = pastTop || !inBounds();
            }
            mostPagesInADrag = std::max(mostPagesInADrag, pagesCame);
            if (c.landing == Landing::Gliding) {
                // Let go while moving: the table glides on, and the page lands in the glide.
                testsupport::release(t, from + QPointF(0, c.length));
                clock->advance(0.05);
                const bool gliding = t->isDecelerating();
                if (landPage()) {
                    EXPECT_TRUE(gliding);
                    ++pagesInAGlide;
                }
                clock->advance(3.0);
                testsupport::drainEvents();
                continue;
            }
            // The finger rests before it lifts: no glide.
            clock->advance(0.2);
            testsupport::release(t, from + QPointF(0, c.length));
            clock->advance(1.0);
            testsupport::drainEvents();
            // Every row that stayed on screen moved down by the drag's length (and by the 36
            // points the layer adds when it keeps the position for a page), unless the drag
            // went past the top (where the content follows the finger at half speed).
            if (!pastTop && landedWhereKept - keptBefore == pagesCame) {
                const int kept = expectMoved(before, c.length + 36 * pagesCame, "the whole drag");
                // A short drag leaves the rows at the top before it on screen.
                if (c.length + 36 * pagesCame < 300) {
                    EXPECT_GT(kept, 0);
                }
            }
        }
        for (const auto &entry : onScreen())
            seen.insert(entry.first);
        // The last bit above, shown without a drag.
        t->setContentOffset(QPointF(0, 0));
        for (const auto &entry : onScreen())
            seen.insert(entry.first);
        EXPECT_EQ(arrived, older.size());
        EXPECT_LT(steps, 100);
        if (c.landing == Landing::Twice) {
            EXPECT_EQ(mostPagesInADrag, 2);
        }
        if (c.landing == Landing::Gliding) {
            EXPECT_GT(pagesInAGlide, 0);
        }
        // Under a finger inside the band, every page lands where the position was kept.
        if (c.landing == Landing::Start || c.landing == Landing::Middle || c.landing == Landing::Twice) {
            EXPECT_EQ(landedWhereKept, arrived);
        }
        // Every message of every page showed on screen at some step.
        if (c.landing != Landing::Gliding) {
            for (const KVMessageItemPtr &m : screen->messageArray()) {
                if (m->categoryType() == KVMessageCategoryTypeDate)
                    continue;
                EXPECT_TRUE(seen.count(m.get())) << m->guid.toStdString();
            }
        }
        screen->onFreshMoreMessages = nullptr;
        screen->beforeScroll = nullptr;
        closeScreen();
        platform::Animation::setAnimationsEnabled(false);
    }
}
