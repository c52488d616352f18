/*
 * Shows the emoji groups as a strip of full-width pages with a bar of tabs and a send button
 * below, and keeps the two in step. A tapped tab travels from the bar through its delegate to the
 * panel, which scrolls the pages; a swipe travels the other way through scrollToIndex, which does
 * not call the delegate, so the two never chase each other. Both sides hold the same group list
 * but index it differently: a tab is a row of section 0, a page is row 0 of the group's own
 * section. Touches inside the pages and the send button are passed on to the panel's delegate.
 */
#include "QNEmojiMenuView.h"

#include "KVColorImage.h"
#include "KVLocalizedHelper.h"
#include "QNEmojiCells.h"
#include "Theme.h"

#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

using namespace platform;

namespace {
const QString kTabFooterID = QStringLiteral("QNEmojiMenuBottomBarFooter");
}

// ---- QNEmojiMenuBottomBar ----

QNEmojiMenuBottomBar::QNEmojiMenuBottomBar(QWidget *parent)
    : View(parent), m_collectionView(new CollectionView(this)), m_sendButton(new Button(Button::Type::Custom, this))
{
    setBackgroundColor(chatBackgroundColor());
    m_collectionView->setScrollDirection(CollectionView::ScrollDirection::Horizontal);
    m_collectionView->setItemSize(QSizeF(kTabWidth, kTabHeight));
    m_collectionView->setMinimumLineSpacing(5);
    m_collectionView->setMinimumInteritemSpacing(0);
    m_collectionView->setContentInset(EdgeInsets{0, 10, 0, 10});
    m_collectionView->setBackgroundColor(Qt::transparent);
    m_collectionView->setScrollsToTop(false);
    // The identifier ties each dequeue to the factory given here, which is what lets
    // cellForItemAtIndexPath cast without a check.
    m_collectionView->registerClass([] { return new QNEmojiGroupCell; }, QNEmojiGroupCell::kIdentifier);
    m_collectionView->registerClassForSupplementaryViewOfKind([] { return new CollectionReusableView(kTabFooterID); },
                                                              CollectionView::kSectionFooter, kTabFooterID);
    m_collectionView->setDataSource(this);
    m_collectionView->setDelegate(this);

    m_sendButton->setTitle(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("发送")));
    m_sendButton->titleLabel()->setFont(systemFont(15));
    m_sendButton->setTitleColor(Qt::white);
    m_sendButton->setTitleColor(Qt::white, ControlState::Highlighted);
    m_sendButton->setBackgroundImage(kv_imageWithColor(buttonNormalBackgroundColor()));
    m_sendButton->setBackgroundImage(kv_imageWithColor(buttonHighlightedBackgroundColor()), ControlState::Highlighted);
    // Half the button's height of 30 set in layoutSubviews, giving round ends; clipping cuts the
    // square background picture to that shape.
    m_sendButton->setCornerRadius(15);
    m_sendButton->setClipsToBounds(true);
    m_sendButton->setBorderColor(Qt::transparent);
    m_sendButton->addAction(ControlEvent::TouchUpInside, [this](Control *) {
        if (m_delegate)
            m_delegate->emojiMenuBottomBarSendButtonDown(this);
    });
}

QNEmojiMenuBottomBar::~QNEmojiMenuBottomBar()
{
    // The collection view is a child widget, destroyed only after this destructor has finished, so
    // it must not keep pointers to an object that is already gone.
    m_collectionView->setDelegate(nullptr);
    m_collectionView->setDataSource(nullptr);
}

// Keeps the chosen tab across new groups while its row still exists. With tab 2 remembered and two
// groups arriving, 2 < 2 fails and the first tab is chosen. The comparison is by pointer, so a
// recent list replaced inside the same face group does not reload the tabs.
void QNEmojiMenuBottomBar::setEmojiGroupData(const QNEmojiGroupList &groups)
{
    if (groups == m_groups) // the same groups (shared objects) in the same order
        return;
    m_groups = groups;
    // The tab strip at its frame first (this bar may not have been shown yet): the tabs are
    // made once, for the strip's width.
    layoutIfNeeded();
    m_collectionView->reloadData();
    // The remembered tab is left alone when the bar empties, so later groups can return to it.
    if (m_groups.isEmpty())
        return;
    if (!m_curIndexPath) {
        setCurIndexPath(IndexPath{0, 0});
        return;
    }
    if (m_curIndexPath->row < m_groups.size()) {
        // Goes straight to the collection view, not through setCurIndexPath: the tab has not
        // changed, so the panel is not told and its pages stay where they are.
        m_collectionView->selectItemAtIndexPath(m_curIndexPath, false, CollectionView::ScrollPosition::None);
        return;
    }
    // The remembered tab is gone: back to the first, and the panel follows.
    m_curIndexPath.reset();
    setCurIndexPath(IndexPath{0, 0});
}

// The path for taps and for the bar's own choice of the first tab. The strip's selection is set
// every time, but the delegate hears only of a real change, so tapping the current tab again does
// not scroll the pages. An unset m_curIndexPath equals no path, so the first choice always passes.
void QNEmojiMenuBottomBar::setCurIndexPath(const IndexPath &indexPath)
{
    m_collectionView->selectItemAtIndexPath(indexPath, false, CollectionView::ScrollPosition::None);
    if (m_curIndexPath == indexPath)
        return;
    // Stored before the delegate is called, so anything the delegate calls back compares against
    // the new tab.
    m_curIndexPath = indexPath;
    if (m_delegate && indexPath.row >= 0 && indexPath.row < m_groups.size())
        m_delegate->emojiMenuBottomBarDidSelectedGroup(this, m_groups.at(indexPath.row), indexPath.row);
}

// The path for swipes: the pages are already moving, so the delegate is not called. The tab is
// selected and, if it is a new one, brought into view with animation.
void QNEmojiMenuBottomBar::scrollToIndex(qint64 index)
{
    if (index < 0 || index >= m_groups.size())
        return;
    const IndexPath indexPath{0, index};
    m_collectionView->selectItemAtIndexPath(indexPath, false, CollectionView::ScrollPosition::None);
    if (m_curIndexPath == indexPath)
        return;
    m_curIndexPath = indexPath;
    m_collectionView->scrollToItemAtIndexPath(indexPath, CollectionView::ScrollPosition::None, true);
}

CollectionViewCell *QNEmojiMenuBottomBar::cellForItemAtIndexPath(CollectionView *cv, const IndexPath &ip)
{
    auto *cell = static_cast<QNEmojiGroupCell *>(cv->dequeueReusableCellWithReuseIdentifier(QNEmojiGroupCell::kIdentifier, ip));
    if (cell && ip.row >= 0 && ip.row < m_groups.size())
        cell->setEmojiGroup(m_groups.at(ip.row));
    return cell;
}

CollectionReusableView *QNEmojiMenuBottomBar::viewForSupplementaryElementOfKind(CollectionView *cv, const QString &kind,
                                                                                const IndexPath &ip)
{
    return cv->dequeueReusableSupplementaryViewOfKind(kind, kTabFooterID, ip);
}

// The tabs all stand in section 0: one group gives 1 - 1 = 0, which matches, while three give 2,
// which does not.
QSizeF QNEmojiMenuBottomBar::referenceSizeForFooterInSection(CollectionView *, qint64 section)
{
    // Room after a lone tab; with several the strip ends at the last one.
    return m_groups.size() - 1 == section ? QSizeF(kFooterWidth, kTabHeight) : QSizeF(0, 0);
}

void QNEmojiMenuBottomBar::didSelectItemAtIndexPath(CollectionView *, const IndexPath &ip) { setCurIndexPath(ip); }

void QNEmojiMenuBottomBar::layoutSubviews()
{
    const double w = width();
    // At a width of 375 the button runs from 307 to 365, leaving 10 at the right, and the strip
    // takes 0 to 307. Below a width of 68 the strip's width is held at zero instead of going
    // negative.
    m_sendButton->setFrame(QRectF(w - 10 - 58, 4, 58, 30));
    m_collectionView->setFrame(QRectF(0, 4, qMax(0.0, w - 10 - 58), kTabHeight));
}

// ---- QNEmojiMenuView ----

QNEmojiMenuView::QNEmojiMenuView(QWidget *parent)
    : View(parent), m_collectionView(new CollectionView(this)), m_bottomBar(new QNEmojiMenuBottomBar(this))
{
    setBackgroundColor(chatBackgroundColor());
    m_collectionView->setScrollDirection(CollectionView::ScrollDirection::Horizontal);
    m_collectionView->setPagingEnabled(true);
    m_collectionView->setBackgroundColor(Qt::transparent);
    m_collectionView->setScrollsToTop(false);
    m_collectionView->registerClass([] { return new QNEmojiScrollFaceCell; }, QNEmojiScrollFaceCell::kIdentifier);
    m_collectionView->registerClass([] { return new QNEmojiScrollImageCell; }, QNEmojiScrollImageCell::kIdentifier);
    m_collectionView->setDataSource(this);
    m_collectionView->setDelegate(this);
    m_bottomBar->setDelegate(this);
}

QNEmojiMenuView::~QNEmojiMenuView()
{
    // The bar and the page strip are children too and outlive this destructor's body, so both let
    // go of the panel here.
    m_bottomBar->setDelegate(nullptr);
    m_collectionView->setDelegate(nullptr);
    m_collectionView->setDataSource(nullptr);
}

// Reloads the pages even for the same groups, because a face group keeps its identity while its
// recent list is replaced.
void QNEmojiMenuView::setEmojiGroupData(const QNEmojiGroupList &groups)
{
    m_groups = groups;
    // The page strip at its frame first (groups often come before the panel is first shown):
    // the pages are made and filled once, at their size.
    layoutIfNeeded();
    m_collectionView->reloadData();
    // Comes last because the bar may answer by choosing a tab, which scrolls the pages just
    // reloaded from m_groups.
    m_bottomBar->setEmojiGroupData(groups);
}

void QNEmojiMenuView::configEmojiDeleteBtnShow(bool show)
{
    // Reaches the face page last handed out; before there is one, the call does nothing.
    if (m_emojiCell)
        m_emojiCell->configDeleteBtnShow(show);
}

void QNEmojiMenuView::reset() { m_collectionView->setContentOffset(QPointF(0, 0), false); }

CollectionViewCell *QNEmojiMenuView::cellForItemAtIndexPath(CollectionView *cv, const IndexPath &ip)
{
    if (ip.section < 0 || ip.section >= m_groups.size())
        return nullptr;
    const QNEmojiGroupPtr &group = m_groups.at(ip.section);
    // Any type but 0 gets a sticker page; a null group falls through to the face page along with
    // type 0.
    if (group && group->type != 0) {
        auto *page = static_cast<QNEmojiScrollImageCell *>(cv->dequeueReusableCellWithReuseIdentifier(QNEmojiScrollImageCell::kIdentifier, ip));
        if (!page)
            return nullptr;
        page->setDelegate(this);
        // The mark left by a chosen tab is used up by the first sticker page made for that
        // section, so pages that come back by swiping are not sent to the top again.
        const bool top = m_shouldScrollToTopIndex == ip.section;
        if (top)
            m_shouldScrollToTopIndex = -1;
        page->configCollect(group, top);
        return page;
    }
    auto *page = static_cast<QNEmojiScrollFaceCell *>(cv->dequeueReusableCellWithReuseIdentifier(QNEmojiScrollFaceCell::kIdentifier, ip));
    if (!page)
        return nullptr;
    page->setDelegate(this);
    page->setEmojiGroup(group);
    m_emojiCell = page;
    return page;
}

// Each page is as large as the strip, so one paging step moves by exactly one group.
QSizeF QNEmojiMenuView::sizeForItemAtIndexPath(CollectionView *cv, const IndexPath &) { return cv->size(); }

void QNEmojiMenuView::scrollViewWillEndDragging(ScrollView *scrollView, QPointF, QPointF *targetContentOffset)
{
    if (scrollView != m_collectionView || !targetContentOffset || m_collectionView->width() <= 0)
        return;
    // The offset where the scroll will come to rest is used, so the tab changes as the finger
    // lifts. A target of 640 on a strip 320 wide gives tab 2.
    m_bottomBar->scrollToIndex(qint64(targetContentOffset->x() / m_collectionView->width()));
}

void QNEmojiMenuView::didClickEmojiFace(const QNEmojiPtr &emoji)
{
    if (m_delegate)
        m_delegate->emojiKeyboardDidSelectedEmojiItem(this, emoji);
}

void QNEmojiMenuView::didClickDeleteBtn()
{
    if (m_delegate)
        m_delegate->emojiKeyboardDidClickDeleteBtn();
}

void QNEmojiMenuView::emojiMenuBottomBarDidSelectedGroup(QNEmojiMenuBottomBar *, const QNEmojiGroupPtr &, qint64 index)
{
    // Set before scrolling, since the scroll can ask for the page and cellForItemAtIndexPath reads
    // the mark. The tab's row becomes the page's section.
    m_shouldScrollToTopIndex = index;
    m_collectionView->scrollToItemAtIndexPath(IndexPath{index, 0}, CollectionView::ScrollPosition::None, false);
}

void QNEmojiMenuView::emojiMenuBottomBarSendButtonDown(QNEmojiMenuBottomBar *)
{
    if (m_delegate)
        m_delegate->emojiKeyboardSendButtonDown();
}

void QNEmojiMenuView::layoutSubviews()
{
    // Only the width follows the view; the heights are fixed, with the bar directly under the
    // pages.
    const double w = width();
    m_collectionView->setFrame(QRectF(0, 0, w, kPageHeight));
    m_bottomBar->setFrame(QRectF(0, kPageHeight, w, kBarHeight));
}
