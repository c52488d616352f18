#pragma once

#include "QNEmojiGroup.h"

#include <platform/ui/Button.h>
#include <platform/ui/CollectionView.h>

// The pages of the emoji panel, one per group: the face page and the sticker page. Each shows
// its own copy of the group's lists, so nothing changes under its grid until it is given a
// group again. Main thread.

class QNEmojiScrollFaceCellDelegate {
public:
    virtual ~QNEmojiScrollFaceCellDelegate() = default;
    virtual void didClickEmojiFace(const QNEmojiPtr &emoji) = 0;
    virtual void didClickDeleteBtn() = 0;
};

class QNEmojiScrollImageCellDelegate {
public:
    virtual ~QNEmojiScrollImageCellDelegate() = default;
    virtual void didClickEmojiFace(const QNEmojiPtr &emoji) = 0;
};

// The face group: a grid of seven columns scrolling down in three sections (recent faces, all
// faces, emoji characters) and a delete key over its lower right corner.
class QNEmojiScrollFaceCell : public platform::CollectionViewCell,
                              public platform::CollectionViewDataSource,
                              public platform::CollectionViewDelegate {
    Q_OBJECT
public:
    static const QString kIdentifier;
    static constexpr double kItemSide = 45;
    static constexpr double kHeaderHeight = 26;
    static constexpr double kFooterHeight = 44;

    QNEmojiScrollFaceCell();
    ~QNEmojiScrollFaceCell() override;

    QNEmojiGroupPtr emojiGroup() const { return m_group; }
    // Copies the group's lists (recent, faces, characters; up to the first missing one) and reloads.
    void setEmojiGroup(const QNEmojiGroupPtr &group);
    QNEmojiScrollFaceCellDelegate *delegate() const { return m_delegate; }
    void setDelegate(QNEmojiScrollFaceCellDelegate *delegate) { m_delegate = delegate; }
    void configDeleteBtnShow(bool show);
    // Back to the top of the grid.
    void reset();

    platform::CollectionView *collectionView() const { return m_collectionView; }
    platform::Button *deleteButton() const { return m_deleteButton; }
    const QList<QNEmojiList> &dataSource() const { return m_dataSource; }

    // Grid.
    qint64 numberOfSectionsInCollectionView(platform::CollectionView *) override;
    qint64 numberOfItemsInSection(platform::CollectionView *, qint64 section) override;
    platform::CollectionViewCell *cellForItemAtIndexPath(platform::CollectionView *cv, const platform::IndexPath &ip) override;
    platform::CollectionReusableView *viewForSupplementaryElementOfKind(platform::CollectionView *cv, const QString &kind,
                                                                        const platform::IndexPath &ip) override;
    QSizeF sizeForItemAtIndexPath(platform::CollectionView *, const platform::IndexPath &) override;
    platform::EdgeInsets insetForSectionAtIndex(platform::CollectionView *, qint64) override;
    double minimumLineSpacingForSectionAtIndex(platform::CollectionView *, qint64) override { return 0; }
    double minimumInteritemSpacingForSectionAtIndex(platform::CollectionView *, qint64) override;
    QSizeF referenceSizeForHeaderInSection(platform::CollectionView *, qint64) override;
    QSizeF referenceSizeForFooterInSection(platform::CollectionView *, qint64 section) override;
    void didSelectItemAtIndexPath(platform::CollectionView *, const platform::IndexPath &ip) override;

protected:
    void layoutSubviews() override;

private:
    QNEmojiGroupPtr m_group;
    QNEmojiScrollFaceCellDelegate *m_delegate = nullptr;
    platform::CollectionView *m_collectionView;
    platform::Button *m_deleteButton;
    QList<QNEmojiList> m_dataSource;
};

// Any other group: one section of pictures, laid out by the group's type.
class QNEmojiScrollImageCell : public platform::CollectionViewCell,
                               public platform::CollectionViewDataSource,
                               public platform::CollectionViewDelegate {
    Q_OBJECT
public:
    static const QString kIdentifier;

    QNEmojiScrollImageCell();
    ~QNEmojiScrollImageCell() override;

    QNEmojiGroupPtr emojiGroup() const { return m_group; }
    QNEmojiScrollImageCellDelegate *delegate() const { return m_delegate; }
    void setDelegate(QNEmojiScrollImageCellDelegate *delegate) { m_delegate = delegate; }
    // Nothing when the group is the one shown (by identity); else copies its items, back at the
    // top first when asked.
    void configCollect(const QNEmojiGroupPtr &group, bool scrollToTop);
    void reset();

    platform::CollectionView *collectionView() const { return m_collectionView; }
    const QNEmojiList &dataSource() const { return m_dataSource; }

    qint64 numberOfItemsInSection(platform::CollectionView *, qint64) override { return m_dataSource.size(); }
    platform::CollectionViewCell *cellForItemAtIndexPath(platform::CollectionView *cv, const platform::IndexPath &ip) override;
    QSizeF sizeForItemAtIndexPath(platform::CollectionView *, const platform::IndexPath &) override;
    platform::EdgeInsets insetForSectionAtIndex(platform::CollectionView *, qint64) override;
    double minimumLineSpacingForSectionAtIndex(platform::CollectionView *, qint64) override;
    double minimumInteritemSpacingForSectionAtIndex(platform::CollectionView *, qint64) override;
    void didSelectItemAtIndexPath(platform::CollectionView *, const platform::IndexPath &ip) override;

protected:
    void layoutSubviews() override;

private:
    bool titled() const;
    QNEmojiGroupPtr m_group;
    QNEmojiScrollImageCellDelegate *m_delegate = nullptr;
    platform::CollectionView *m_collectionView;
    QNEmojiList m_dataSource;
};
