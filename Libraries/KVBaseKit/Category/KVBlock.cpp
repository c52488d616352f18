/*
 * Attaches one block to a button through a child object that also remembers which events are
 * wired. The wired action looks the block up when an event fires, so replacing the block needs no
 * new wiring.
 */
#include "KVBlock.h"

#include <platform/ui/Button.h>

using namespace platform;

namespace {
const char kBlockKey[] = "kv_buttonEventsBlockKey";

// What the button keeps: the block and the events already wired to it.
class BlockHolder : public QObject {
public:
    // With the button as parent, Qt deletes the holder along with it. The object name is what
    // holder() searches by.
    explicit BlockHolder(Button *button) : QObject(button) { setObjectName(QLatin1String(kBlockKey)); }
    KVButtonEventsBlock block;
    ControlEvents wired;
};

BlockHolder *holder(const Button *button, bool create)
{
    if (!button)
        return nullptr;
    auto *h = button->findChild<BlockHolder *>(QLatin1String(kBlockKey), Qt::FindDirectChildrenOnly);
    if (!h && create)
        h = new BlockHolder(const_cast<Button *>(button));
    return h;
}
} // namespace

KVButtonEventsBlock kv_buttonEventsBlock(const Button *button)
{
    BlockHolder *h = holder(button, false);
    return h ? h->block : KVButtonEventsBlock();
}

void setKv_buttonEventsBlock(Button *button, KVButtonEventsBlock block)
{
    if (BlockHolder *h = holder(button, true))
        h->block = std::move(block);
}

void kv_addEventHandler(Button *button, KVButtonEventsBlock block, ControlEvents events)
{
    BlockHolder *h = holder(button, true);
    if (!h)
        return;
    h->block = std::move(block);
    // The same target and action for an event is registered only once.
    const ControlEvents fresh = events & ~h->wired;
    // With event A wired, a call for A and B adds an action for B alone; a call for A just
    // replaces the block.
    if (fresh) {
        h->wired |= fresh;
        button->addAction(fresh, [](Control *control) { kv_blcokButtonClicked(static_cast<Button *>(control)); });
    }
}

void kv_blcokButtonClicked(Button *button)
{
    // Runs a copy, so the block may replace itself during the call.
    if (KVButtonEventsBlock block = kv_buttonEventsBlock(button))
        block(button);
}
