/*
 * Keeps the picked items in one list and decides whether another may join it. Items are matched by
 * a key rather than by object, so two separately built items for the same asset count as one.
 * trySelect tests the limits in a fixed order and appends on success; an item's number is its
 * place in the list, so removing one renumbers those after it. The result it answers can be handed
 * to messageFor for the text to show.
 */
#include "KVPhotoPickerManager.h"
#include "KVPhotoPickerLocalized.h"

#include <platform/Bundle.h>

namespace {
// The file path stands in when there is no identifier. Picking, numbering and removing must use
// the same key, or a picked item could not be unpicked.
QString keyOf(const KVPhotoItem &item) { return item.localIdentifier.isEmpty() ? item.filepath : item.localIdentifier; }


// Whole seconds as the message shows them: minutes when they are whole minutes.
QString lengthText(double seconds)
{
    // The fraction is dropped: 59.9 shows as 59 seconds, 120 as 2 minutes, and 90 stays 90 seconds
    // because it is not a whole number of minutes.
    const qint64 whole = qint64(seconds);
    if (whole >= 60 && whole % 60 == 0)
        return kvPhotoPickerLocalized(QStringLiteral("%1分钟")).arg(whole / 60);
    return kvPhotoPickerLocalized(QStringLiteral("%1秒")).arg(whole);
}
} // namespace

bool KVPhotoPickerManager::isSelected(const KVPhotoItem &item) const
{
    return selectedNumber(keyOf(item)) > 0;
}

qint64 KVPhotoPickerManager::selectedNumber(const QString &localIdentifier) const
{
    for (qsizetype i = 0; i < m_selected.size(); ++i)
        if (keyOf(m_selected.at(i)) == localIdentifier)
            return i + 1;
    return 0;
}

qint64 KVPhotoPickerManager::selectedVideoCount() const
{
    return std::count_if(m_selected.begin(), m_selected.end(), [](const KVPhotoItem &s) { return s.type == 3; });
}

// A negative maxNum counts as 0, which makes the selection full from the start.
bool KVPhotoPickerManager::isFull() const { return m_selected.size() >= qMax<qint64>(0, m_config.maxNum); }

bool KVPhotoPickerManager::isVideoFull() const { return isFull() || selectedVideoCount() >= m_config.videoMaxNum; }

KVPhotoPickerManager::SelectResult KVPhotoPickerManager::trySelect(const KVPhotoItem &item)
{
    if (isSelected(item))
        return SelectResult::Selected;
    // Tested before the video limits, so a video refused by a full selection gets TooMany, not
    // TooManyVideos.
    if (isFull())
        return SelectResult::TooMany;
    if (item.type == 3) {
        if (selectedVideoCount() >= m_config.videoMaxNum)
            return SelectResult::TooManyVideos;
        // Must come before the minimum test, which would report a negative length as too short.
        if (item.videoDuration < 0)
            return SelectResult::VideoUnreadable;
        if (item.videoDuration < m_config.videoMinDuration)
            return SelectResult::VideoTooShort;
        if (m_config.videoMaxDuration > 0 && item.videoDuration > m_config.videoMaxDuration)
            return SelectResult::VideoTooLong;
    }
    m_selected.append(item);
    return SelectResult::Selected;
}

void KVPhotoPickerManager::removeSelected(const KVPhotoItem &item)
{
    const QString key = keyOf(item);
    m_selected.removeIf([&](const KVPhotoItem &s) { return keyOf(s) == key; });
}

QString KVPhotoPickerManager::messageFor(SelectResult result) const
{
    switch (result) {
    case SelectResult::Selected:
        return {};
    case SelectResult::TooMany:
        // Videos are mentioned only if the configuration lets some be picked.
        return (m_config.videoMaxNum > 0 ? kvPhotoPickerLocalized(QStringLiteral("最多只能选择%1个照片或视频"))
                                         : kvPhotoPickerLocalized(QStringLiteral("最多只能选择%1张照片")))
            .arg(qMax<qint64>(0, m_config.maxNum));
    case SelectResult::TooManyVideos:
        return kvPhotoPickerLocalized(QStringLiteral("最多只能选择%1个视频")).arg(m_config.videoMaxNum);
    case SelectResult::VideoTooShort:
        return kvPhotoPickerLocalized(QStringLiteral("不能选择短于%1的视频")).arg(lengthText(m_config.videoMinDuration));
    case SelectResult::VideoTooLong:
        return kvPhotoPickerLocalized(QStringLiteral("不能选择超过%1的视频")).arg(lengthText(m_config.videoMaxDuration));
    case SelectResult::VideoUnreadable:
        return kvPhotoPickerLocalized(QStringLiteral("无法读取该视频"));
    }
    return {};
}
