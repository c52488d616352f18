#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/ui/Label.h>
#include <platform/ui/TableView.h>

#include <gtest/gtest.h>

#include <QPointer>

using namespace platform;

namespace {

// Fixed rows of 44 points; counts the cells it is asked for.
class CountedRows : public TableViewDataSource {
public:
    QStringList texts;
    int asked = 0;
    qint64 numberOfRowsInSection(TableView *, qint64) override { return texts.size(); }
    TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &ip) override
    {
        ++asked;
        TableViewCell *cell = table->dequeueReusableCellWithIdentifier("row", ip);
        cell->textLabel()->setText(texts[ip.row]);
        return cell;
    }
};

QStringList visibleTexts(const TableView &table)
{
    QStringList out;
    for (const IndexPath &ip : table.indexPathsForVisibleRows())
        out << table.cellForRowAtIndexPath(ip)->textLabel()->text();
    return out;
}

} // namespace

TEST(TableViewDeferredLayout, RowsPutAboveAndTheMoveThatKeepsThePlaceLayOutOnceWhereTheTableEnds)
{
    CountedRows rows;
    for (int i = 0; i < 100; ++i)
        rows.texts << QStringLiteral("row %1").arg(i);
    TableView table;
    table.registerClass<TableViewCell>("row");
    table.resize(320, 440);
    table.show();
    table.setDataSource(&rows);
    table.reloadData();
    table.setContentOffset(QPointF(0, 440));
    const QStringList before = visibleTexts(table);
    ASSERT_EQ(before.first(), "row 10");
    QList<QPointer<TableViewCell>> cells;
    for (const IndexPath &ip : table.indexPathsForVisibleRows())
        cells << table.cellForRowAtIndexPath(ip);

    // Twenty rows at the head, then the move by their height: the rows on screen stay, with
    // their cells, and no cell is asked for the rows passed over.
    rows.asked = 0;
    QList<IndexPath> head;
    for (int i = 0; i < 20; ++i) {
        rows.texts.insert(i, QStringLiteral("older %1").arg(i));
        head << IndexPath{0, i};
    }
    table.performWithoutIntermediateLayout([&] {
        table.insertRowsAtIndexPaths(head, TableView::RowAnimation::None);
        EXPECT_EQ(rows.asked, 0) << "no cells while held";
        table.setContentOffset(QPointF(0, 440 + 20 * 44));
    });
    EXPECT_EQ(rows.asked, 0);
    EXPECT_EQ(visibleTexts(table), before);
    const QList<IndexPath> visible = table.indexPathsForVisibleRows();
    ASSERT_EQ(visible.size(), cells.size());
    for (int i = 0; i < visible.size(); ++i) {
        EXPECT_EQ(table.cellForRowAtIndexPath(visible[i]), cells[i].data());
        EXPECT_DOUBLE_EQ(table.rectForRowAtIndexPath(visible[i]).top(), (30 + i) * 44);
    }

    // Without a move the held layout still runs at the end: the rows slide down by one.
    rows.texts.insert(0, QStringLiteral("oldest"));
    table.performWithoutIntermediateLayout([&] { table.insertRowsAtIndexPaths({{0, 0}}, TableView::RowAnimation::None); });
    EXPECT_EQ(rows.asked, 1);
    EXPECT_EQ(visibleTexts(table).first(), "row 9");
}
