#pragma once

#include "KVPhotoItem.h"
#include "KVPhotoPickerConfig.h"

#include <QList>
#include <QString>

// The picker's selection under a configuration: the picked items in the order picked, within
// the config's limits (maxNum items in all, videoMaxNum videos, video lengths from
// videoMinDuration to videoMaxDuration seconds; 0 for the longest means no limit). Main thread.
class KVPhotoPickerManager {
public:
    // Why an item was not picked.
    enum class SelectResult { Selected, TooMany, TooManyVideos, VideoTooShort, VideoTooLong, VideoUnreadable };

    explicit KVPhotoPickerManager(const KVPhotoPickerConfig &config = {}) : m_config(config) {}

    KVPhotoPickerConfig config() const { return m_config; }
    QList<KVPhotoItem> selectedList() const { return m_selected; }
    void removeAllSelected() { m_selected.clear(); }
    // Picks the item unless a limit forbids it (an item picked already stays picked).
    SelectResult trySelect(const KVPhotoItem &item);
    // trySelect, answering whether the item is picked now.
    bool addSelected(const KVPhotoItem &item) { return trySelect(item) == SelectResult::Selected; }
    void removeSelected(const KVPhotoItem &item);
    bool isSelected(const KVPhotoItem &item) const;
    // 1 for the first picked, 2 for the next...; 0 when not picked.
    qint64 selectedNumber(const QString &localIdentifier) const;
    qint64 selectedVideoCount() const;
    // No more items of the kind can be picked (the grid dims them).
    bool isFull() const;
    bool isVideoFull() const;
    bool isOriginal() const { return m_original; }
    void setOriginal(bool original) { m_original = original; }

    // What the user is told when an item is refused ("" for Selected).
    QString messageFor(SelectResult result) const;

private:
    KVPhotoPickerConfig m_config;
    QList<KVPhotoItem> m_selected;
    bool m_original = false;
};
