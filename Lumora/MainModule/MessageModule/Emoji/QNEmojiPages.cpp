/*
 * Fills and drives the two kinds of emoji page, each a cell that serves as data source and
 * delegate of an inner grid. A group handed to a page is copied into m_dataSource, the page is
 * laid out and the grid reloaded; the grid's questions about items are then answered from that
 * copy. Taps go the other way: the grid gives an index path, the page looks it up in the copy and
 * passes the emoji to its own delegate, if one is set.
 */
#include "QNEmojiPages.h"

#include "KVColorImage.h"
#include "KVHexString.h"
#include "KVLocalizedHelper.h"
#include "QNEmojiCells.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/Label.h>
#include <platform/ui/Style.h>

#include <algorithm>

using namespace platform;

const QString QNEmojiScrollFaceCell::kIdentifier = QStringLiteral("QNEmojiScrollFaceCell");
const QString QNEmojiScrollImageCell::kIdentifier = QStringLiteral("QNEmojiScrollImageCell");

namespace {

// The width of the screen, read whenever a layout value is asked for.
double screenWidth() { return Device::current().screen().size.width(); }

// The grid is created as a child of the given widget; the pages keep a plain pointer and their
// destructors only detach from it.
CollectionView *makeGrid(QWidget *parent)
{
    auto *grid = new CollectionView(parent);
    grid->setBackgroundColor(Qt::transparent);
    grid->setPagingEnabled(false);
    grid->setScrollsToTop(false);
    return grid;
}

} // namespace

// ---- Face page ----

QNEmojiScrollFaceCell::QNEmojiScrollFaceCell()
    : CollectionViewCell(kIdentifier), m_collectionView(makeGrid(contentView())),
      m_deleteButton(new Button(Button::Type::Custom, contentView()))
{
    // Classes are registered before the page becomes the data source, so the grid's first request
    // for a cell, header or footer finds its identifier.
    m_collectionView->registerClass([] { return new QNEmojiFaceItemCell; }, QNEmojiFaceItemCell::kIdentifier);
    m_collectionView->registerClassForSupplementaryViewOfKind([] { return new QNEmojiFaceHeadView; }, CollectionView::kSectionHeader,
                                                              QNEmojiFaceHeadView::kIdentifier);
    m_collectionView->registerClassForSupplementaryViewOfKind([] { return new QNEmojiFaceFootView; }, CollectionView::kSectionFooter,
                                                              QNEmojiFaceFootView::kIdentifier);
    m_collectionView->setDataSource(this);
    m_collectionView->setDelegate(this);

    m_deleteButton->setImage(Bundle::main().imageNamed(QStringLiteral("icon_chatting_input_delete_normal")));
    m_deleteButton->setBackgroundImage(kv_imageWithColor(Qt::white));
    m_deleteButton->setBackgroundImage(kv_imageWithColor(colorWithHexString(QStringLiteral("F6F6F6"))), ControlState::Highlighted);
    m_deleteButton->titleLabel()->setFont(systemFont(15));
    m_deleteButton->setTitleColor(Qt::white, ControlState::Highlighted);
    // Half the key's height of 30, which gives fully round ends; clipping then cuts the background
    // pictures to that shape.
    m_deleteButton->setCornerRadius(15);
    m_deleteButton->setClipsToBounds(true);
    m_deleteButton->setBorderColor(Qt::transparent);
    // The delegate is looked up at each tap, so it can be set, changed or cleared after
    // construction; with none set the tap is dropped.
    m_deleteButton->addAction(ControlEvent::TouchUpInside, [this](Control *) {
        if (m_delegate)
            m_delegate->didClickDeleteBtn();
    });
    // The grid covers the whole page, so the key has to lie above it to be seen and tapped.
    m_deleteButton->raise();
}

QNEmojiScrollFaceCell::~QNEmojiScrollFaceCell()
{
    // The grid is not deleted here, so it is detached first; otherwise it could call back into a
    // page that is already being destroyed.
    m_collectionView->setDelegate(nullptr);
    m_collectionView->setDataSource(nullptr);
}

// Unlike the sticker page, this one does not compare with the group shown: passing the same group
// again copies its lists afresh. A null group leaves the page empty.
void QNEmojiScrollFaceCell::setEmojiGroup(const QNEmojiGroupPtr &group)
{
    m_group = group;
    m_dataSource.clear();
    if (group) {
        // The order here fixes the section numbers, and the headers choose their titles by number.
        // Hence the stop at the first missing list: skipping a missing data list would put
        // emojiData in section 1, under the title for all faces. A list that is present but empty
        // still takes its section.
        for (const std::optional<QNEmojiList> *list : {&group->recentData, &group->data, &group->emojiData}) {
            if (!list->has_value())
                break;
            m_dataSource.append(**list);
        }
    }
    // The grid at the page's size before it is filled, so it makes the cells that show once.
    layoutIfNeeded();
    m_collectionView->reloadData();
}

void QNEmojiScrollFaceCell::configDeleteBtnShow(bool show) { m_deleteButton->setHidden(!show); }

void QNEmojiScrollFaceCell::reset()
{
    m_collectionView->setContentOffset(QPointF(0, 0), false);
}

qint64 QNEmojiScrollFaceCell::numberOfSectionsInCollectionView(CollectionView *) { return m_dataSource.size(); }

qint64 QNEmojiScrollFaceCell::numberOfItemsInSection(CollectionView *, qint64 section)
{
    return section >= 0 && section < m_dataSource.size() ? m_dataSource.at(section).size() : 0;
}

CollectionViewCell *QNEmojiScrollFaceCell::cellForItemAtIndexPath(CollectionView *cv, const IndexPath &ip)
{
    auto *cell = static_cast<QNEmojiFaceItemCell *>(cv->dequeueReusableCellWithReuseIdentifier(QNEmojiFaceItemCell::kIdentifier, ip));
    if (cell && ip.section >= 0 && ip.section < m_dataSource.size() && ip.row >= 0 && ip.row < m_dataSource.at(ip.section).size())
        cell->setEmojiItem(m_dataSource.at(ip.section).at(ip.row));
    return cell;
}

CollectionReusableView *QNEmojiScrollFaceCell::viewForSupplementaryElementOfKind(CollectionView *cv, const QString &kind,
                                                                                 const IndexPath &ip)
{
    if (kind == CollectionView::kSectionFooter)
        return cv->dequeueReusableSupplementaryViewOfKind(kind, QNEmojiFaceFootView::kIdentifier, ip);
    auto *head = static_cast<QNEmojiFaceHeadView *>(cv->dequeueReusableSupplementaryViewOfKind(kind, QNEmojiFaceHeadView::kIdentifier, ip));
    if (head) {
        // The titles are keys for the localizer, in the order setEmojiGroup appends the lists. The
        // clamp keeps the index inside the table.
        static const QString kTitles[] = {QStringLiteral("常用表情"), QStringLiteral("全部表情"), QStringLiteral("emoji表情")};
        head->setTitleS(KVLocalizedHelper::shared().localizedStringForKey(kTitles[std::clamp<qint64>(ip.section, 0, 2)]));
    }
    return head;
}

QSizeF QNEmojiScrollFaceCell::sizeForItemAtIndexPath(CollectionView *, const IndexPath &) { return QSizeF(kItemSide, kItemSide); }

EdgeInsets QNEmojiScrollFaceCell::insetForSectionAtIndex(CollectionView *, qint64)
{
    // Seven items of 45 take 315, so a screen of 320 has only 5 points left and no room for the
    // insets.
    return screenWidth() > 320 ? EdgeInsets{0, 9, 0, 9} : EdgeInsets{};
}

double QNEmojiScrollFaceCell::minimumInteritemSpacingForSectionAtIndex(CollectionView *, qint64)
{
    // Seven columns of 45 between insets of 9: what is left, shared, less a point for rounding.
    const double w = screenWidth();
    // On a screen of 375 this is (375 - 333) / 7 - 1 = 5. Seven columns with six gaps and the
    // insets then take 363, while an eighth would need 413, so the row stays at seven.
    return w > 320 ? (w - 315 - 18) / 7 - 1 : 0;
}

QSizeF QNEmojiScrollFaceCell::referenceSizeForHeaderInSection(CollectionView *, qint64) { return QSizeF(screenWidth(), kHeaderHeight); }

QSizeF QNEmojiScrollFaceCell::referenceSizeForFooterInSection(CollectionView *, qint64 section)
{
    // Only the last section has a footer. Its 44 points exceed the 40 that the delete key and its
    // margin occupy, so the last row can be scrolled clear of the key.
    return section + 1 == m_dataSource.size() ? QSizeF(screenWidth(), kFooterHeight) : QSizeF(0, 0);
}

void QNEmojiScrollFaceCell::didSelectItemAtIndexPath(CollectionView *, const IndexPath &ip)
{
    if (ip.section < 0 || ip.section >= m_dataSource.size() || ip.row < 0 || ip.row >= m_dataSource.at(ip.section).size())
        return;
    if (m_delegate)
        m_delegate->didClickEmojiFace(m_dataSource.at(ip.section).at(ip.row));
}

void QNEmojiScrollFaceCell::layoutSubviews()
{
    CollectionViewCell::layoutSubviews();
    const QSizeF size = contentView()->size();
    m_collectionView->setFrame(QRectF(QPointF(0, 0), size));
    // 58 by 30, kept 10 from the right and bottom edges: on a page of 375 by 203 its corner is at
    // (307, 163).
    m_deleteButton->setFrame(QRectF(size.width() - 10 - 58, size.height() - 10 - 30, 58, 30));
}

// ---- Sticker page ----

QNEmojiScrollImageCell::QNEmojiScrollImageCell() : CollectionViewCell(kIdentifier), m_collectionView(makeGrid(contentView()))
{
    // Both item classes are registered because one page can be given titled and plain groups in
    // turn.
    m_collectionView->registerClass([] { return new QNEmojiImageItemCell; }, QNEmojiImageItemCell::kIdentifier);
    m_collectionView->registerClass([] { return new QNEmojiImageTitleItemCell; }, QNEmojiImageTitleItemCell::kIdentifier);
    m_collectionView->setDataSource(this);
    m_collectionView->setDelegate(this);
}

QNEmojiScrollImageCell::~QNEmojiScrollImageCell()
{
    m_collectionView->setDelegate(nullptr);
    m_collectionView->setDataSource(nullptr);
}

// Decides the item class, item size, insets and line spacing together, so a type added here
// changes all four. Without a group the answer is false.
bool QNEmojiScrollImageCell::titled() const { return m_group && (m_group->type == 2 || m_group->type == 6); }

void QNEmojiScrollImageCell::configCollect(const QNEmojiGroupPtr &group, bool scrollToTop)
{
    // This return comes before the scroll, so scrollToTop has no effect for the group already
    // shown; reset() does it in that case.
    if (group == m_group)
        return;
    // Set before the layout and reload below, since titled() and the insets read the type from
    // m_group.
    m_group = group;
    if (scrollToTop)
        m_collectionView->setContentOffset(QPointF(0, 0), false);
    m_dataSource = group ? group->data.value_or(QNEmojiList{}) : QNEmojiList{};
    layoutIfNeeded();
    m_collectionView->reloadData();
}

void QNEmojiScrollImageCell::reset() { m_collectionView->setContentOffset(QPointF(0, 0), false); }

CollectionViewCell *QNEmojiScrollImageCell::cellForItemAtIndexPath(CollectionView *cv, const IndexPath &ip)
{
    const QNEmojiPtr emoji = ip.row >= 0 && ip.row < m_dataSource.size() ? m_dataSource.at(ip.row) : nullptr;
    if (titled()) {
        // The cast is unchecked: the identifier must be the one registered for this very class.
        auto *cell = static_cast<QNEmojiImageTitleItemCell *>(
            cv->dequeueReusableCellWithReuseIdentifier(QNEmojiImageTitleItemCell::kIdentifier, ip));
        if (cell && emoji)
            cell->setEmojiItem(emoji);
        return cell;
    }
    auto *cell = static_cast<QNEmojiImageItemCell *>(cv->dequeueReusableCellWithReuseIdentifier(QNEmojiImageItemCell::kIdentifier, ip));
    if (cell && emoji)
        cell->configEmoji(emoji);
    return cell;
}

QSizeF QNEmojiScrollImageCell::sizeForItemAtIndexPath(CollectionView *, const IndexPath &)
{
    // Four titled items fill a screen of 320 exactly, with no insets or gaps. At 375 they take 335
    // of the 363 between the insets, and a fifth would not fit.
    return titled() ? QSizeF(80, 67) : QSizeF(68, 68);
}

EdgeInsets QNEmojiScrollImageCell::insetForSectionAtIndex(CollectionView *, qint64)
{
    if (titled())
        return screenWidth() > 320 ? EdgeInsets{0, 6, 10, 6} : EdgeInsets{0, 0, 10, 0};
    // Types 3 and 4 differ from the other untitled groups only in having 20 instead of 10 above
    // and below.
    if (m_group && (m_group->type == 3 || m_group->type == 4))
        return EdgeInsets{20, 15, 20, 15};
    return EdgeInsets{10, 15, 10, 15};
}

double QNEmojiScrollImageCell::minimumLineSpacingForSectionAtIndex(CollectionView *, qint64) { return titled() ? 0 : 15; }

double QNEmojiScrollImageCell::minimumInteritemSpacingForSectionAtIndex(CollectionView *, qint64)
{
    return screenWidth() > 320 ? 5 : 0;
}

void QNEmojiScrollImageCell::didSelectItemAtIndexPath(CollectionView *, const IndexPath &ip)
{
    // The row is checked against the page's copy, so an index beyond it reports nothing.
    if (ip.row < 0 || ip.row >= m_dataSource.size())
        return;
    if (m_delegate)
        m_delegate->didClickEmojiFace(m_dataSource.at(ip.row));
}

void QNEmojiScrollImageCell::layoutSubviews()
{
    CollectionViewCell::layoutSubviews();
    m_collectionView->setFrame(QRectF(QPointF(0, 0), QSizeF(contentView()->size())));
}
