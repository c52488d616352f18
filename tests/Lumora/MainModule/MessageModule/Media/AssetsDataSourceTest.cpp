/*
 * Checks the list of assets behind a media view: lookup by index and by pointer, iteration,
 * deletion and insertion at the front. Assets are told apart by pointer, so bare objects serve as
 * data. Lookups outside the list give null or kNotFound, and deletion reports what is left instead
 * of whether it removed something.
 */
#include "QNAssetsDataSource.h"

#include <gtest/gtest.h>

TEST(AssetsDataSource, IndexesOutsideTheListGiveNoneAndDeletingTellsWhetherAssetsRemain)
{
    auto a = std::make_shared<QNAsset>(), b = std::make_shared<QNAsset>(), c = std::make_shared<QNAsset>();
    QList<std::shared_ptr<QNAsset>> list{a, b, c};
    QNAssetsDataSource source(list);
    list.clear(); // the source keeps its own copy
    EXPECT_EQ(source.numberOfAssets(), 3u);
    // The negative rows are cast to quint64 below, so -1 becomes 18446744073709551615 and must be
    // caught by the upper bound.
    const struct {
        qint64 index;
        QNAsset *expected;
    } cases[] = {{0, a.get()}, {2, c.get()}, {3, nullptr}, {-1, nullptr}, {-3, nullptr}};
    for (const auto &k : cases) {
        EXPECT_EQ(source.assetAtIndex(quint64(k.index)).get(), k.expected) << k.index;
        EXPECT_EQ(source[quint64(k.index)].get(), k.expected) << k.index;
    }
    EXPECT_EQ(source.indexOfAsset(b.get()), 1u);
    auto stranger = std::make_shared<QNAsset>();
    EXPECT_EQ(source.indexOfAsset(stranger.get()), QNAssetsDataSource::kNotFound);
    EXPECT_FALSE(source.containAasset(stranger.get()));
    QList<QNAsset *> walked;
    for (const auto &asset : source)
        walked << asset.get();
    EXPECT_EQ(walked, (QList<QNAsset *>{a.get(), b.get(), c.get()}));

    EXPECT_TRUE(source.deleteAssetAtIndex(7)) << "out of range: nothing removed, assets remain";
    EXPECT_EQ(source.numberOfAssets(), 3u);
    // Removing b from [a, b, c] moves c down to index 1. Removing a then leaves c alone, so the
    // next deletion returns false, as does one on the empty list.
    EXPECT_TRUE(source.deleteAssetAtIndex(1));
    EXPECT_EQ(source.assetAtIndex(1).get(), c.get());
    EXPECT_TRUE(source.deleteAssetAtIndex(0));
    EXPECT_FALSE(source.deleteAssetAtIndex(0));
    EXPECT_EQ(source.numberOfAssets(), 0u);
    EXPECT_FALSE(source.deleteAssetAtIndex(0));
    EXPECT_EQ(QNAssetsDataSource().numberOfAssets(), 0u);
}

TEST(AssetsDataSource, InsertedAssetsGoInFrontInTheirOrder)
{
    auto a = std::make_shared<QNAsset>(), b = std::make_shared<QNAsset>(), c = std::make_shared<QNAsset>();
    using List = QList<std::shared_ptr<QNAsset>>;
    // Insertion keeps the given order and does not filter duplicates: [a] into [a] gives two
    // entries.
    const struct {
        const char *name;
        List before, inserted, after;
    } rows[] = {
        {"[a, b] into [c]", {c}, {a, b}, {a, b, c}},
        {"into an empty source", {}, {b, a}, {b, a}},
        {"nothing", {a, c}, {}, {a, c}},
        {"one already there is there twice", {a}, {a}, {a, a}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QNAssetsDataSource source(row.before);
        source.insertAssets(row.inserted);
        List walked;
        for (const auto &asset : source)
            walked << asset;
        EXPECT_EQ(walked, row.after);
        EXPECT_EQ(source.numberOfAssets(), quint64(row.after.size()));
        // first() needs a non-empty list. With a duplicate, the lookup gives the earliest
        // position, 0.
        if (!row.after.isEmpty()) {
            EXPECT_EQ(source.indexOfAsset(row.after.first().get()), 0u);
        }
    }
}
