#pragma once

#include "QNEmojiCells.h"
#include "QNEmojiMenuView.h"

#include <platform/ui/CollectionView.h>

#include <QList>

namespace emojitest {

// The face page on the panel's strip at that page (it must be on screen), or none.
inline QNEmojiScrollFaceCell *facePage(QNEmojiMenuView *panel, qint64 page = 0)
{
    panel->layoutIfNeeded();
    panel->collectionView()->layoutIfNeeded();
    return qobject_cast<QNEmojiScrollFaceCell *>(panel->collectionView()->cellForItemAtIndexPath({page, 0}));
}

// The item cells a page's grid shows now, in section and row order.
inline QList<QNEmojiBaseCell *> shownItems(platform::CollectionView *grid)
{
    grid->layoutIfNeeded();
    QList<QNEmojiBaseCell *> out;
    for (qint64 s = 0; s < grid->numberOfSections(); ++s)
        for (qint64 r = 0; r < grid->numberOfItemsInSection(s); ++r)
            if (auto *cell = qobject_cast<QNEmojiBaseCell *>(grid->cellForItemAtIndexPath({s, r})))
                out << cell;
    return out;
}

// The face page's items on screen (the recent faces first).
inline QList<QNEmojiBaseCell *> shownFaces(QNEmojiMenuView *panel)
{
    QNEmojiScrollFaceCell *page = facePage(panel);
    return page ? shownItems(page->collectionView()) : QList<QNEmojiBaseCell *>{};
}

} // namespace emojitest
