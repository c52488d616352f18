#include "KVPhotoPickerManager.h"

namespace {
bool samePhoto(const KVPhotoItem &a, const KVPhotoItem &b)
{
    const QString ka = a.localIdentifier.isEmpty() ? a.filepath : a.localIdentifier;
    const QString kb = b.localIdentifier.isEmpty() ? b.filepath : b.localIdentifier;
    return ka == kb;
}
} // namespace

bool KVPhotoPickerManager::isSelected(const KVPhotoItem &item) const
{
    return std::any_of(m_selected.begin(), m_selected.end(), [&](const KVPhotoItem &s) { return samePhoto(s, item); });
}

bool KVPhotoPickerManager::addSelected(const KVPhotoItem &item)
{
    if (isSelected(item))
        return true;
    const qint64 max = m_config.maxNum > 0 ? m_config.maxNum : 1;
    if (m_selected.size() >= max)
        return false;
    if (item.type == 3) {
        const auto videos = std::count_if(m_selected.begin(), m_selected.end(), [](const KVPhotoItem &s) { return s.type == 3; });
        if (videos >= m_config.videoMaxNum)
            return false;
    }
    m_selected.append(item);
    return true;
}

void KVPhotoPickerManager::removeSelected(const KVPhotoItem &item)
{
    m_selected.removeIf([&](const KVPhotoItem &s) { return samePhoto(s, item); });
}
