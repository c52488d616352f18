#pragma once

#include "KVPhotoItem.h"
#include "KVPhotoPickerConfig.h"

#include <QList>

// The picker's selection under a configuration: the picked items in the order picked, within
// the config's limits. Main thread.
class KVPhotoPickerManager {
public:
    explicit KVPhotoPickerManager(const KVPhotoPickerConfig &config = {}) : m_config(config) {}

    KVPhotoPickerConfig config() const { return m_config; }
    QList<KVPhotoItem> selectedList() const { return m_selected; }
    void removeAllSelected() { m_selected.clear(); }
    // Adds the item unless the maximum is reached or it is picked already; answers whether it
    // is picked now.
    bool addSelected(const KVPhotoItem &item);
    void removeSelected(const KVPhotoItem &item);
    bool isSelected(const KVPhotoItem &item) const;
    bool isOriginal() const { return m_original; }
    void setOriginal(bool original) { m_original = original; }

private:
    KVPhotoPickerConfig m_config;
    QList<KVPhotoItem> m_selected;
    bool m_original = false;
};
