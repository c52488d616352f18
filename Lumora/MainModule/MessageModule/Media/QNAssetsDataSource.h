#pragma once

#include "QNAsset.h"

#include <QList>

#include <limits>
#include <memory>

// The browser's ordered list of assets; it can be walked with a range-for. Main thread.
class QNAssetsDataSource {
public:
    static constexpr quint64 kNotFound = std::numeric_limits<quint64>::max();

    // A copy of the list is kept.
    explicit QNAssetsDataSource(const QList<std::shared_ptr<QNAsset>> &assets = {}) : m_assets(assets) {}

    quint64 numberOfAssets() const { return quint64(m_assets.size()); }
    // None when the index is not below the count (so a negative index read as unsigned, too).
    std::shared_ptr<QNAsset> assetAtIndex(quint64 index) const
    {
        return index < numberOfAssets() ? m_assets[qsizetype(index)] : nullptr;
    }
    std::shared_ptr<QNAsset> operator[](quint64 index) const { return assetAtIndex(index); }
    // The first index of the asset (by identity), kNotFound when absent.
    quint64 indexOfAsset(const QNAsset *asset) const
    {
        for (qsizetype i = 0; i < m_assets.size(); ++i)
            if (m_assets[i].get() == asset)
                return quint64(i);
        return kNotFound;
    }
    bool containAasset(const QNAsset *asset) const { return indexOfAsset(asset) != kNotFound; }
    // Puts the assets in front, in their order: the first given becomes index 0.
    void insertAssets(const QList<std::shared_ptr<QNAsset>> &assets) { m_assets = assets + m_assets; }
    // Removes the asset at the index when it is in range; true when assets remain.
    bool deleteAssetAtIndex(quint64 index)
    {
        if (index < numberOfAssets())
            m_assets.removeAt(qsizetype(index));
        return !m_assets.isEmpty();
    }

    auto begin() const { return m_assets.cbegin(); }
    auto end() const { return m_assets.cend(); }

private:
    QList<std::shared_ptr<QNAsset>> m_assets;
};
