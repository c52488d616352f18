#pragma once

#include "QNEmojiGroup.h"
#include "QNEmojiPages.h"

#include <platform/ui/Button.h>
#include <platform/ui/CollectionView.h>
#include <platform/ui/View.h>

#include <QPointer>

#include <optional>

class QNEmojiMenuView;
class QNEmojiMenuBottomBar;

// What the emoji panel reports; every method is optional. Main thread.
class QNEmojiMenuViewDelegate {
public:
    virtual ~QNEmojiMenuViewDelegate() = default;
    // Never sent by the panel (kept for the delegate's other callers).
    virtual void emojiKeyboardDidTouchEmojiItem(QNEmojiMenuView *, const QNEmojiPtr &, const QRectF &) {}
    virtual void emojiKeyboardCancelTouchEmojiItem(QNEmojiMenuView *) {}
    // An item of a page was tapped: the page's own emoji.
    virtual void emojiKeyboardDidSelectedEmojiItem(QNEmojiMenuView * /*panel*/, const QNEmojiPtr & /*emoji*/) {}
    virtual void emojiKeyboardDidClickDeleteBtn() {}
    virtual void emojiKeyboardSendButtonDown() {}
    // Never sent by the panel.
    virtual void emojiKeyboardEmojiEditButtonDown() {}
    virtual void emojiKeyboardMyEmojiEditButtonDown() {}
    virtual void emojiKeyboardSelectedEmojiGroupType(QNEmojiMenuView *, qint64) {}
};

class QNEmojiMenuBottomBarDelegate {
public:
    virtual ~QNEmojiMenuBottomBarDelegate() = default;
    virtual void emojiMenuBottomBarDidSelectedGroup(QNEmojiMenuBottomBar *bar, const QNEmojiGroupPtr &group, qint64 index) = 0;
    virtual void emojiMenuBottomBarSendButtonDown(QNEmojiMenuBottomBar *bar) = 0;
};

// The bar under the pages: one tab per group (a strip that scrolls sideways) and the send key.
// Main thread.
class QNEmojiMenuBottomBar : public platform::View,
                             public platform::CollectionViewDataSource,
                             public platform::CollectionViewDelegate {
    Q_OBJECT
public:
    static constexpr double kTabWidth = 45;
    static constexpr double kTabHeight = 30;
    static constexpr double kFooterWidth = 90;

    explicit QNEmojiMenuBottomBar(QWidget *parent = nullptr);
    ~QNEmojiMenuBottomBar() override;

    QNEmojiMenuBottomBarDelegate *delegate() const { return m_delegate; }
    void setDelegate(QNEmojiMenuBottomBarDelegate *delegate) { m_delegate = delegate; }
    const QNEmojiGroupList &emojiGroupData() const { return m_groups; }
    // An equal array (same groups, same order) changes nothing; another reloads the tabs, and
    // the first non-empty one selects the first tab and tells the delegate. A remembered tab
    // beyond the new array falls back to the first, the delegate told.
    void setEmojiGroupData(const QNEmojiGroupList &groups);
    std::optional<platform::IndexPath> curIndexPath() const { return m_curIndexPath; }
    // Selects the tab; a tab other than the current one becomes current and the delegate is told.
    void setCurIndexPath(const platform::IndexPath &indexPath);
    // Selects the tab silently and scrolls it into view; an index out of range is ignored.
    void scrollToIndex(qint64 index);
    qint64 sendButtonStatus() const { return m_sendButtonStatus; }
    void setSendButtonStatus(qint64 status) { m_sendButtonStatus = status; }

    platform::CollectionView *collectionView() const { return m_collectionView; }
    platform::Button *sendButton() const { return m_sendButton; }

    qint64 numberOfItemsInSection(platform::CollectionView *, qint64) override { return m_groups.size(); }
    platform::CollectionViewCell *cellForItemAtIndexPath(platform::CollectionView *cv, const platform::IndexPath &ip) override;
    platform::CollectionReusableView *viewForSupplementaryElementOfKind(platform::CollectionView *cv, const QString &kind,
                                                                        const platform::IndexPath &ip) override;
    QSizeF referenceSizeForFooterInSection(platform::CollectionView *, qint64 section) override;
    void didSelectItemAtIndexPath(platform::CollectionView *, const platform::IndexPath &ip) override;

protected:
    void layoutSubviews() override;

private:
    qint64 m_sendButtonStatus = 0;
    QNEmojiGroupList m_groups;
    QNEmojiMenuBottomBarDelegate *m_delegate = nullptr;
    std::optional<platform::IndexPath> m_curIndexPath;
    platform::CollectionView *m_collectionView;
    platform::Button *m_sendButton;
};

// The panel under the chat input when its emoji key is on: a strip of pages, one per group,
// paged sideways, and the bottom bar. It shows the groups it is given and reports taps to its
// delegate. Main thread.
class QNEmojiMenuView : public platform::View,
                        public platform::CollectionViewDataSource,
                        public platform::CollectionViewDelegate,
                        public QNEmojiScrollFaceCellDelegate,
                        public QNEmojiScrollImageCellDelegate,
                        public QNEmojiMenuBottomBarDelegate {
    Q_OBJECT
public:
    static constexpr double kPageHeight = 203;
    static constexpr double kBarHeight = 37;

    explicit QNEmojiMenuView(QWidget *parent = nullptr);
    ~QNEmojiMenuView() override;

    QNEmojiMenuViewDelegate *delegate() const { return m_delegate; }
    // Not owned; clear it before the delegate goes away.
    void setDelegate(QNEmojiMenuViewDelegate *delegate) { m_delegate = delegate; }

    const QNEmojiGroupList &emojiGroupData() const { return m_groups; }
    // Keeps the array (the groups are shared), reloads the pages, then hands it to the bar.
    void setEmojiGroupData(const QNEmojiGroupList &groups);
    // Shows or hides the delete key of the face page bound last. Before one was bound it does
    // nothing: a face page starts with its key shown.
    void configEmojiDeleteBtnShow(bool show);
    // Back to the first page.
    void reset();

    platform::CollectionView *collectionView() const { return m_collectionView; }
    QNEmojiMenuBottomBar *emojiMenuBottomBar() const { return m_bottomBar; }
    QNEmojiScrollFaceCell *emojiCell() const { return m_emojiCell; }
    platform::Button *sendButton() const { return m_bottomBar->sendButton(); }
    // The delete key of the face page bound last; null before one was.
    platform::Button *deleteButton() const { return m_emojiCell ? m_emojiCell->deleteButton() : nullptr; }

    // Pages.
    qint64 numberOfSectionsInCollectionView(platform::CollectionView *) override { return m_groups.size(); }
    qint64 numberOfItemsInSection(platform::CollectionView *, qint64) override { return 1; }
    platform::CollectionViewCell *cellForItemAtIndexPath(platform::CollectionView *cv, const platform::IndexPath &ip) override;
    QSizeF sizeForItemAtIndexPath(platform::CollectionView *cv, const platform::IndexPath &) override;
    platform::EdgeInsets insetForSectionAtIndex(platform::CollectionView *, qint64) override { return {}; }
    double minimumLineSpacingForSectionAtIndex(platform::CollectionView *, qint64) override { return 0; }
    double minimumInteritemSpacingForSectionAtIndex(platform::CollectionView *, qint64) override { return 0; }
    void scrollViewWillEndDragging(platform::ScrollView *scrollView, QPointF velocity, QPointF *targetContentOffset) override;

    // Pages' and bar's reports.
    void didClickEmojiFace(const QNEmojiPtr &emoji) override;
    void didClickDeleteBtn() override;
    void emojiMenuBottomBarDidSelectedGroup(QNEmojiMenuBottomBar *bar, const QNEmojiGroupPtr &group, qint64 index) override;
    void emojiMenuBottomBarSendButtonDown(QNEmojiMenuBottomBar *bar) override;

protected:
    void layoutSubviews() override;

private:
    qint64 m_shouldScrollToTopIndex = 0;
    QNEmojiGroupList m_groups;
    QNEmojiMenuViewDelegate *m_delegate = nullptr;
    platform::CollectionView *m_collectionView;
    QNEmojiMenuBottomBar *m_bottomBar;
    QPointer<QNEmojiScrollFaceCell> m_emojiCell;
};
