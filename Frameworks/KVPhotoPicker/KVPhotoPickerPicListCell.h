#pragma once

#include <platform/ui/CollectionView.h>

#include <QColor>
#include <QImage>
#include <QPointer>

#include <functional>

namespace platform {
class ImageView;
class Label;
} // namespace platform

// A tile of the picker's grid: the thumbnail, the tick at the top right (a hollow ring, or a
// filled disc with the number in the order picked), a video's length at the bottom, and a
// pale veil when no more items of its kind can be picked. Tapping the tick runs onTickTapped;
// a tap elsewhere is the grid's (the preview). Main thread.
class KVPhotoPickerPicListCell : public platform::CollectionViewCell {
    Q_OBJECT
public:
    explicit KVPhotoPickerPicListCell(const QString &reuseIdentifier = {}, QWidget *parent = nullptr);

    void setThumbnail(const QImage &image);
    // Empty hides the length.
    void setDurationText(const QString &text);
    // 0: not picked.
    void setSelectedNumber(qint64 number, const QColor &numberColor);
    void setDimmed(bool dimmed);

    QString localIdentifier() const { return m_localIdentifier; }
    void setLocalIdentifier(const QString &identifier) { m_localIdentifier = identifier; }
    qint64 selectedNumber() const { return m_number; }
    bool isDimmed() const;
    QString durationText() const;
    platform::ImageView *thumbnailView() const { return m_thumbnail; }
    platform::View *tickView() const { return m_tick; }
    platform::Label *numberLabel() const { return m_numberLabel; }

    std::function<void(KVPhotoPickerPicListCell *cell)> onTickTapped;

    void prepareForReuse() override;

protected:
    void layoutSubviews() override;

private:
    QString m_localIdentifier;
    qint64 m_number = 0;
    platform::ImageView *m_thumbnail;
    platform::View *m_durationBar;
    platform::Label *m_durationLabel;
    platform::View *m_veil;
    platform::View *m_tick;       // the touch area of the tick (44 x 44 at the corner)
    platform::View *m_tickMark;   // the ring or the disc
    platform::Label *m_numberLabel;
};
